/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef PACER_H
#define PACER_H

#include <SupportDefs.h>

#include <atomic>


// Holds blocks back to playback pace, or lets them through at once. Deadlines
// are absolute, from when the song started, so time spent on the blocks does
// not add up to drift.
//
// A source that itself delivers at playback pace (a pipe from a writer that
// plays in real time) already makes the player wait for each block. Holding
// such a block back again until its deadline would wake the player a second
// time for it, so a block whose reading had to wait goes at once when it is
// due within liveLead frames; blocks that were there at once are held back as
// usual, which keeps a source that runs ahead at playback pace.
class Pacer {
public:
								Pacer(bool realtime, int64 liveLead = 0);
	virtual						~Pacer();

			void				Start();
			// Whether blocks wait for their time at all.
			bool				Realtime() const { return fRealtime; }
			// Called just before the block to be waited for is read.
			void				Reading();
			// Waits until frames frames at rate have played since Start(), or
			// until stop is set. Returns false when stopped. Makes no system call
			// when the deadline has passed.
			bool				WaitUntil(int64 frames, int32 rate,
									const std::atomic<bool>& stop);
			// Moves every deadline later, by the time playback was paused.
			void				Postpone(int64 nanoseconds) { fStart += nanoseconds; }

	// Leaves time the process spent stopped (Ctrl-Z, then fg) out of the
	// playback clock, so that playing goes on from where it was instead of
	// catching up in a burst. Safe in a signal handler.
	static	void				LeaveOut(int64 nanoseconds);

protected:
	// The playback clock in nanoseconds (monotonic, less the time a stop
	// took), and a sleep until a time on it that returns 0 or an errno value.
	virtual	int64				_Now() const;
	virtual	int					_SleepUntil(int64 nanoseconds);

private:
			bool				fRealtime;
			int64				fLiveLead;
			int64				fStart;
			int64				fReadStarted;
};

#endif // PACER_H
