/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _TYPE_CONSTANTS_H
#define _TYPE_CONSTANTS_H

enum {
	B_ANY_TYPE = 'ANYT',
	B_BOOL_TYPE = 'BOOL',
	B_FLOAT_TYPE = 'FLOT',
	B_INT32_TYPE = 'LONG',
	B_INT64_TYPE = 'LLNG',
	B_POINTER_TYPE = 'PNTR',
	B_POINT_TYPE = 'BPNT',
	B_STRING_TYPE = 'CSTR',
};

#endif // _TYPE_CONSTANTS_H
