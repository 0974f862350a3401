/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Silence as a sound output: nothing is played, and what is heard comes from
 * the monotonic clock, or from what was written when nobody keeps time. The
 * player plays through it exactly as through a sound server, so pausing,
 * stopping, the last block and the song's end are the same code with sound
 * and without.
 */
#ifndef CLOCK_OUTPUT_H
#define CLOCK_OUTPUT_H

#include <atomic>

#include "output/SoundOutput.h"


struct ClockOutputOptions {
	// False to hear each frame as soon as it is written: as fast as the
	// source reads.
	bool				realtime = true;
	// Frames read ahead of what is heard; more are asked for only once all
	// but the last refillBelow of them were heard, so that a deep read-ahead
	// comes in batches rather than a block at every wake-up.
	int64				depth = 1024;
	int64				refillBelow = 1024;
	// A source that itself comes at playback pace (a pipe from a writer that
	// plays in real time) already made the player wait for its block: such a
	// block is heard at once when it is due within liveLead frames, rather
	// than waking the player a second time for it. Deadlines stay where they
	// were, so a source that runs ahead is still held to playback pace.
	int64				liveLead = 0;
};


// Called from the player's thread but Wake(). Allocates nothing after it is
// made.
class ClockOutput : public SoundOutput {
public:
								ClockOutput();
	virtual						~ClockOutput() override;

			// Takes effect with the next Open().
			void				SetOptions(const ClockOutputOptions& options);

	virtual	bool				Open(const std::string& songName, int32 rate, int32 channels,
									bool live, std::string* problem) override;
	virtual	void				Close() override;

	virtual	bool				Write(const short* samples, int32 frames) override;
	virtual	void				GetState(SoundState* state) override;
			// What GetState() gives, one by one.
			int64				Writable();
			int64				BufferFrames() const;
			int64				Heard();
			bool				Drained();

	virtual	void				Pause(bool paused) override;
	virtual	void				Drain() override {}

	virtual	int64				Flush() override;
	virtual	void				SetVolume(double volume, bool muted) override;
			double				Volume() const { return fVolume; }
			bool				Muted() const { return fMuted; }

	// News or not, the clock only ever sleeps.
	virtual	void				Wait(int64 nanoseconds, bool newsMayWait) override;
			void				Sleep(int64 nanoseconds) { _Sleep(nanoseconds); }
	virtual	void				Wake() override;

	// Leaves time the process spent stopped (Ctrl-Z, then fg) out of the
	// clock, so that playing goes on from where it was instead of catching
	// up in a burst. Safe in a signal handler.
	static	void				LeaveOut(int64 nanoseconds);

protected:
	// The clock in nanoseconds (monotonic, less the time a stop took), and a
	// sleep of up to nanoseconds that Wake() and signals end early.
	virtual	int64				_Now() const;
	virtual	void				_Sleep(int64 nanoseconds);

private:
			uint32*				_WakeUpsWord();

			ClockOutputOptions	fOptions;
			ClockOutputOptions	fNextOptions;
			// Counts the calls to Wake(): a sleep ends when it moves from
			// what the player last saw, a call made before the sleep began
			// included. The sleep waits on the word itself (a futex), which
			// costs the kernel less a block than a poll of a descriptor.
			std::atomic<uint32>	fWakeUps;
			uint32				fWakeUpsSeen;
			int32				fRate;
			int64				fWritten;
			// When the song's first frame was heard, or -1 before it was
			// written; when a pause began, or -1.
			int64				fStart;
			int64				fPausedAt;
			// Heard early: the start of a live block that came when due.
			int64				fHeardEarly;
			// When the player last asked whether it may write: the time until
			// the write is the time its read took.
			int64				fAskedAt;
			// Refilling: from when what is queued falls to refillBelow until
			// it is up to depth again, so that a batch is read in one go.
			bool				fFilling;
			// Nothing is played, but the number is the stream's all the same.
			double				fVolume;
			bool				fMuted;
};

#endif // CLOCK_OUTPUT_H
