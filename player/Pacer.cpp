/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "Pacer.h"

#include <errno.h>


Pacer::Pacer(bool realtime)
	:
	fRealtime(realtime),
	fStart{}
{
}


void
Pacer::Start()
{
	clock_gettime(CLOCK_MONOTONIC, &fStart);
}


bool
Pacer::WaitUntil(int64 frames, int32 rate, const std::atomic<bool>& stop)
{
	if (!fRealtime || rate <= 0)
		return !stop.load();
	int64 nanoseconds = frames * 1000000000LL / rate;
	timespec deadline = fStart;
	deadline.tv_sec += nanoseconds / 1000000000LL;
	deadline.tv_nsec += nanoseconds % 1000000000LL;
	if (deadline.tv_nsec >= 1000000000L) {
		deadline.tv_sec++;
		deadline.tv_nsec -= 1000000000L;
	}
	// A stop signal interrupts the sleep; any other wake-up sleeps on.
	while (!stop.load()) {
		int result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
		if (result == 0)
			return !stop.load();
		if (result != EINTR)
			return !stop.load();
	}
	return false;
}


double
Pacer::Elapsed() const
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (now.tv_sec - fStart.tv_sec) + (now.tv_nsec - fStart.tv_nsec) / 1e9;
}
