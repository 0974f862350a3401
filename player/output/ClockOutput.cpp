/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "output/ClockOutput.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "base/Clock.h"


namespace {

// A read from a pipe that holds a block takes microseconds; one that took
// this long waited for its writer.
const int64 kWaited = 1000000LL;

// Time the process spent stopped by job control; lock-free, so that the
// signal handler that measures a stop can add to it.
std::atomic<int64> sLeftOut(0);
static_assert(std::atomic<int64>::is_always_lock_free, "LeaveOut() runs in a signal handler");


int64
NanosecondsToFrames(int64 nanoseconds, int32 rate)
{
	return nanoseconds / kNanosecondsPerSecond * rate
		+ nanoseconds % kNanosecondsPerSecond * rate / kNanosecondsPerSecond;
}

} // namespace


ClockOutput::ClockOutput()
	:
	fWakeUps(0),
	fWakeUpsSeen(0),
	fRate(44100),
	fWritten(0),
	fStart(-1),
	fPausedAt(-1),
	fHeardEarly(0),
	fAskedAt(-1),
	fFilling(false),
	fVolume(1.0),
	fMuted(false)
{
}


ClockOutput::~ClockOutput()
{
}


void
ClockOutput::SetOptions(const ClockOutputOptions& options)
{
	fNextOptions = options;
}


bool
ClockOutput::Open(const std::string&, int32 rate, int32, bool, std::string*)
{
	fOptions = fNextOptions;
	if (fOptions.depth < 1)
		fOptions.depth = 1;
	fRate = rate > 0 ? rate : 1;
	Close();
	return true;
}


void
ClockOutput::Close()
{
	fWritten = 0;
	fStart = -1;
	fPausedAt = -1;
	fHeardEarly = 0;
	fAskedAt = -1;
	fFilling = false;
}


int64
ClockOutput::Writable()
{
	int64 queued = fWritten - Heard();
	// The refill ends only once the output holds its whole depth, to within
	// what is heard while the batch is read: a batch is read on one
	// wake-up, not a block on each.
	if (queued <= fOptions.refillBelow)
		fFilling = true;
	else if (queued > fOptions.depth - fOptions.refillBelow)
		fFilling = false;
	if (!fFilling)
		return 0;
	// The player reads the block now: the time until it is written is the
	// time the read took.
	if (fOptions.realtime && fOptions.liveLead > 0)
		fAskedAt = _Now();
	return fOptions.depth - queued;
}


int64
ClockOutput::BufferFrames() const
{
	return fOptions.depth;
}


void
ClockOutput::GetState(SoundState* state)
{
	state->heard = Heard();
	state->writable = Writable();
	state->buffer = BufferFrames();
	state->drained = Drained();
	state->failed = false;
	state->problem = "";
}


bool
ClockOutput::Write(const short*, int32 frames)
{
	if (fOptions.realtime) {
		int64 now = _Now();
		if (fStart < 0)
			fStart = fPausedAt >= 0 ? fPausedAt : now;
		bool waited = fAskedAt >= 0 && now - fAskedAt >= kWaited;
		if (waited && fOptions.liveLead > 0
			&& FramesToNanoseconds(fWritten, fRate) - (now - fStart)
				<= FramesToNanoseconds(fOptions.liveLead, fRate)) {
			fHeardEarly = fWritten;
		}
	}
	fWritten += frames;
	fAskedAt = -1;
	return true;
}


int64
ClockOutput::Heard()
{
	if (!fOptions.realtime)
		return fWritten;
	if (fStart < 0)
		return 0;
	int64 now = fPausedAt >= 0 ? fPausedAt : _Now();
	int64 heard = now > fStart ? NanosecondsToFrames(now - fStart, fRate) : 0;
	if (heard < fHeardEarly)
		heard = fHeardEarly;
	return heard < fWritten ? heard : fWritten;
}


void
ClockOutput::Pause(bool paused)
{
	if (paused == (fPausedAt >= 0))
		return;
	if (paused) {
		fPausedAt = _Now();
		return;
	}
	if (fStart >= 0)
		fStart += _Now() - fPausedAt;
	fPausedAt = -1;
}


// Nothing waits to be heard but what the clock has not reached: the clock
// starts afresh from what was heard, so that the next write is heard at once.
int64
ClockOutput::Flush()
{
	int64 heard = Heard();
	fWritten = heard;
	fHeardEarly = heard;
	fAskedAt = -1;
	if (fOptions.realtime && fStart >= 0) {
		int64 now = fPausedAt >= 0 ? fPausedAt : _Now();
		fStart = now - FramesToNanoseconds(heard, fRate);
	}
	return heard;
}


void
ClockOutput::SetVolume(double volume, bool muted)
{
	fVolume = volume;
	fMuted = muted;
}


bool
ClockOutput::Drained()
{
	return Heard() >= fWritten;
}


void
ClockOutput::Wait(int64 nanoseconds, bool)
{
	_Sleep(nanoseconds);
}


void
ClockOutput::Wake()
{
	fWakeUps.fetch_add(1);
	syscall(SYS_futex, _WakeUpsWord(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}


void
ClockOutput::LeaveOut(int64 nanoseconds)
{
	if (nanoseconds > 0)
		sLeftOut.fetch_add(nanoseconds);
}


int64
ClockOutput::_Now() const
{
	return MonotonicNanoseconds() - sLeftOut.load();
}


void
ClockOutput::_Sleep(int64 nanoseconds)
{
	if (nanoseconds < 0)
		nanoseconds = 0;
	// A stop by job control during the sleep is left out of the clock, which
	// the next look at it then sees.
	timespec timeout = {(time_t)(nanoseconds / kNanosecondsPerSecond),
		(long)(nanoseconds % kNanosecondsPerSecond)};
	// A Wake() between the look at the count and the wait makes the wait
	// return at once, as the word no longer holds what it was told to wait
	// on. A signal ends the sleep early, which is what it should do.
	uint32 wakeUps = fWakeUps.load();
	if (wakeUps == fWakeUpsSeen) {
		syscall(SYS_futex, _WakeUpsWord(), FUTEX_WAIT_PRIVATE, wakeUps, &timeout, nullptr, 0);
		wakeUps = fWakeUps.load();
	}
	fWakeUpsSeen = wakeUps;
}


uint32*
ClockOutput::_WakeUpsWord()
{
	static_assert(sizeof(fWakeUps) == sizeof(uint32) && std::atomic<uint32>::is_always_lock_free,
		"the futex is the atomic's own word");
	return reinterpret_cast<uint32*>(&fWakeUps);
}
