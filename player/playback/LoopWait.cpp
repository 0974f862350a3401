/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "playback/LoopWait.h"

#include "output/SoundOutput.h"


namespace {

// The longest the player waits for news from the output and the keys.
const int64 kLongestWait = 20000000LL;
// The longest it sleeps to a block's time, the server's news left waiting:
// longer than a block of the default size, short enough for a quit key.
const int64 kLongestSleep = 50000000LL;

} // namespace


LoopWait::LoopWait(SoundOutput* output)
	:
	fOutput(output),
	fWakeUps(0),
	fSeen(0)
{
}


// Counted before it is sent, so that the loop, taking another output, sees
// a wake-up sent to the one before.
void
LoopWait::Wake()
{
	fWakeUps.fetch_add(1);
	fOutput.load()->Wake();
}


void
LoopWait::ToBlock(SoundOutput* output, int64 toBlock, int64 halfBuffer)
{
	int64 sleep = toBlock;
	if (halfBuffer > 0 && halfBuffer < sleep)
		sleep = halfBuffer;
	_On(output, sleep < kLongestSleep ? sleep : kLongestSleep, true);
}


void
LoopWait::ForNews(SoundOutput* output, int64 left)
{
	_On(output, left > 0 && left < kLongestWait ? left : kLongestWait, false);
}


// A wake-up counted since the last wait began may have gone to the output
// before, after its wait, or while this one was taken: it is handed on, as
// it may carry a request the loop has not seen. At worst the wait after an
// output's change ends at once for nothing.
void
LoopWait::_On(SoundOutput* output, int64 nanoseconds, bool newsMayWait)
{
	if (output != fOutput.load(std::memory_order_relaxed)) {
		fOutput.store(output);
		if (fWakeUps.load() != fSeen)
			output->Wake();
	}
	fSeen = fWakeUps.load();
	output->Wait(nanoseconds, newsMayWait);
}
