/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "Pacer.h"

#include <errno.h>
#include <time.h>

#include "Clock.h"

namespace {

// A read from a pipe that holds a block takes microseconds; one that took
// this long waited for its writer.
const int64 kWaited = 1000000LL;

// Time the process spent stopped by job control; lock-free, so that the
// signal handler that measures a stop can add to it.
std::atomic<int64> sLeftOut(0);
static_assert(std::atomic<int64>::is_always_lock_free, "LeaveOut() runs in a signal handler");

} // namespace


Pacer::Pacer(bool realtime, int64 liveLead)
	:
	fRealtime(realtime),
	fLiveLead(liveLead),
	fStart(0),
	fReadStarted(-1)
{
}


Pacer::~Pacer()
{
}


void
Pacer::Start()
{
	fStart = _Now();
}


void
Pacer::Reading()
{
	if (fRealtime && fLiveLead > 0)
		fReadStarted = _Now();
}


bool
Pacer::WaitUntil(int64 frames, int32 rate, const std::atomic<bool>& stop)
{
	if (!fRealtime || rate <= 0)
		return !stop.load();
	int64 deadline = fStart + FramesToNanoseconds(frames, rate);
	int64 now = _Now();
	bool waited = fReadStarted >= 0 && now - fReadStarted >= kWaited;
	fReadStarted = -1;
	if (now >= deadline || (waited && deadline - now <= FramesToNanoseconds(fLiveLead, rate)))
		return !stop.load();
	// A stop signal interrupts the sleep; any other wake-up sleeps on.
	while (!stop.load()) {
		int result = _SleepUntil(deadline);
		if (result != EINTR)
			return !stop.load();
	}
	return false;
}


void
Pacer::LeaveOut(int64 nanoseconds)
{
	if (nanoseconds > 0)
		sLeftOut.fetch_add(nanoseconds);
}


int64
Pacer::_Now() const
{
	return MonotonicNanoseconds() - sLeftOut.load();
}


int
Pacer::_SleepUntil(int64 nanoseconds)
{
	// A stop during the sleep interrupts it, and the next sleep moves on by
	// the time the stop took.
	nanoseconds += sLeftOut.load();
	timespec deadline;
	deadline.tv_sec = nanoseconds / kNanosecondsPerSecond;
	deadline.tv_nsec = nanoseconds % kNanosecondsPerSecond;
	return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
}
