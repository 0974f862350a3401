/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Copies of what an add-on's pointers lead to, taken without trusting them:
 * memory that is not there makes a copy fail rather than the player crash.
 */
#ifndef ADD_ON_MEMORY_H
#define ADD_ON_MEMORY_H

#include <stddef.h>

#include <string>


// Copies length bytes at address into buffer; false when any of them cannot
// be read.
bool CopyFromAddOn(const void* address, void* buffer, size_t length);

// The zero-terminated text at address, without its zero; false with the reason
// when it cannot be read or does not end within maxBytes.
bool CopyTextFromAddOn(
	const char* address, size_t maxBytes, std::string* text, std::string* reason);

#endif // ADD_ON_MEMORY_H
