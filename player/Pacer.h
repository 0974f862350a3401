/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef PACER_H
#define PACER_H

#include <SupportDefs.h>

#include <atomic>
#include <time.h>


// Holds blocks back to playback pace, or lets them through at once. Deadlines
// are absolute, from when the song started, so time spent on the blocks does
// not add up to drift.
class Pacer {
public:
								Pacer(bool realtime);

			void				Start();
			// Waits until frames frames at rate have played since Start(), or
			// until stop is set. Returns false when stopped.
			bool				WaitUntil(int64 frames, int32 rate,
									const std::atomic<bool>& stop);
			// Seconds since Start().
			double				Elapsed() const;

private:
			bool				fRealtime;
			timespec			fStart;
};

#endif // PACER_H
