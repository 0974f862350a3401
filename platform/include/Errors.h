/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _ERRORS_H
#define _ERRORS_H

#include <limits.h>

// Error codes are negative, counted up from the most negative 32-bit value.
#define B_GENERAL_ERROR_BASE INT_MIN
#define B_APP_ERROR_BASE (B_GENERAL_ERROR_BASE + 0x2000)
#define B_STORAGE_ERROR_BASE (B_GENERAL_ERROR_BASE + 0x6000)

enum {
	B_OK = 0,
	B_ERROR = -1,

	B_NO_MEMORY = B_GENERAL_ERROR_BASE + 0,
	B_BAD_VALUE = B_GENERAL_ERROR_BASE + 5,
	B_NAME_NOT_FOUND = B_GENERAL_ERROR_BASE + 11,
	B_BAD_INDEX = B_GENERAL_ERROR_BASE + 14,
	B_BAD_TYPE = B_GENERAL_ERROR_BASE + 15,
	B_TIMED_OUT = B_GENERAL_ERROR_BASE + 9,

	B_BAD_REPLY = B_APP_ERROR_BASE + 0,
	B_BAD_HANDLER = B_APP_ERROR_BASE + 5,
	B_MISMATCHED_VALUES = B_APP_ERROR_BASE + 10,

	B_BAD_DATA = B_GENERAL_ERROR_BASE + 16,
};

#endif // _ERRORS_H
