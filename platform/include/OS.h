/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _OS_H
#define _OS_H

#include <SupportDefs.h>


// Microseconds since the system booted, from a clock that never goes back.
bigtime_t system_time();

// Stops the program where a programmer's mistake was found, saying what it
// was. With no debugger to drop into, the message goes to standard error and
// the program aborts.
void debugger(const char* message);

#endif // _OS_H
