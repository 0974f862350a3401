/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's time: CLOCK_MONOTONIC, which no change of the wall clock
 * moves, so that pacing, timeouts and rate limits hold when the user or NTP
 * sets the date.
 */
#ifndef CLOCK_H
#define CLOCK_H

#include <time.h>

#include <SupportDefs.h>

const int64 kNanosecondsPerSecond = 1000000000LL;


inline int64
MonotonicNanoseconds()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (int64)now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
}


inline double
MonotonicSeconds()
{
	return MonotonicNanoseconds() / 1e9;
}


// In two parts, so that no length of song overflows.
inline int64
FramesToNanoseconds(int64 frames, int32 rate)
{
	return frames / rate * kNanosecondsPerSecond + frames % rate * kNanosecondsPerSecond / rate;
}

#endif // CLOCK_H
