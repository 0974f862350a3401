/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * When the loop waits between two turns, for how long, and what ends the
 * wait early. The output lends its own wait, as PulseAudio's mainloop must
 * run on the thread that writes; the wake-up from other threads reaches the
 * output the loop waits on, even while it takes another.
 */
#ifndef LOOP_WAIT_H
#define LOOP_WAIT_H

#include <SupportDefs.h>

#include <atomic>

class SoundOutput;


class LoopWait {
public:
	// output is the one the loop waits on until it waits on another.
	explicit					LoopWait(SoundOutput* output);

			// From any thread and from a signal handler: ends the wait under
			// way, or the next one.
			void				Wake();

			// With a block to hand in toBlock nanoseconds: sleeps to its
			// time and takes the output's news then, so that one wake-up
			// hands the block and writes what the server asked for. Never
			// longer than halfBuffer (when above 0), when the server would
			// ask at the latest, nor than a quit key may wait to be seen.
			void				ToBlock(SoundOutput* output, int64 toBlock, int64 halfBuffer);
			// With none to hand: until the output has news, or for a stream
			// whose end is being played, until the left nanoseconds of it
			// (when above 0) are heard.
			void				ForNews(SoundOutput* output, int64 left);

private:
			void				_On(SoundOutput* output, int64 nanoseconds, bool newsMayWait);

			std::atomic<SoundOutput*> fOutput;
			std::atomic<uint32>	fWakeUps;
			// fWakeUps as the last wait began.
			uint32				fSeen;
};

#endif // LOOP_WAIT_H
