/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _OS_H
#define _OS_H

#include <SupportDefs.h>


// Microseconds since the system booted, from a clock that never goes back.
bigtime_t system_time();

#endif // _OS_H
