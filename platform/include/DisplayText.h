/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _DISPLAY_TEXT_H
#define _DISPLAY_TEXT_H

#include <SupportDefs.h>

#include <string>


// What the platform's text system shows for a byte string, as valid, shortest
// form UTF-8 that a terminal or an SVG file takes as it is.
//
// Sequences are read by their bit pattern: a lead byte 110xxxxx, 1110xxxx or
// 11110xxx with its continuation bytes gives the code point its bits carry, even
// where a shorter form exists (E0 84 B1 is U+0131). Control characters show as
// their visible pictures (U+2400 to U+241F, DEL as U+2421); C1 codes, surrogates,
// code points past U+10FFFF and bytes that start no complete sequence show as
// U+FFFD, one for each byte that cannot be read. Format characters that
// reorder or hide the text after them (bidi marks, embeddings, overrides and
// isolates, U+206A to U+206F, interlinear annotations) are left out. So escape
// sequences, bells, reordering and invalid bytes in a song name never reach a
// display raw.
//
// The result is cut to at most maxBytes at a character boundary.
std::string DisplayText(const char* text, size_t maxBytes = std::string::npos);

// The same for a byte range that may hold zero bytes.
std::string DisplayText(const char* text, size_t length, size_t maxBytes);

// The same into shown, replacing what it held: storage the caller keeps, which
// grows only for a text longer than any before.
void DisplayText(const char* text, size_t length, size_t maxBytes, std::string* shown);

// The same for text another program lays out and shows (a remote's metadata
// on the session bus, which must be valid UTF-8): control characters are left
// out rather than drawn as pictures, so that a tab or a line end in a tag
// breaks no line of that program's.
std::string PlainText(const std::string& text);

#endif // _DISPLAY_TEXT_H
