/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <OS.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>


bigtime_t
system_time()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return bigtime_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}


void
debugger(const char* message)
{
	fprintf(stderr, "debugger: %s\n", message != nullptr ? message : "");
	fflush(stderr);
	abort();
}
