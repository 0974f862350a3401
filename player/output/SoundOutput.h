/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Where the player's sound goes: one stream per song on a sound server. The
 * player writes blocks ahead of the speaker and asks how far playback has
 * come, so that each block reaches the add-on when it is heard.
 */
#ifndef SOUND_OUTPUT_H
#define SOUND_OUTPUT_H

#include <SupportDefs.h>

#include <string>

#include "base/LatencyOffsets.h"


// What an output says of itself, at once and allocating nothing.
struct SoundState {
	// Frames of the stream heard so far, from the server's timing.
	int64				heard = 0;
	// Frames the stream takes now without growing its latency.
	int64				writable = 0;
	// Frames the stream holds when full: its latency.
	int64				buffer = 0;
	// After Drain(): the last frame written was heard.
	bool				drained = false;
	// The server went away or the stream broke, and then what happened.
	bool				failed = false;
	const char*			problem = "";
};


// An output is what it does with the sound; when to read, write and wait is
// the player's. Everything is called from the player's thread but Wake().
// Nothing after Open() allocates or takes a lock of the player's.
class SoundOutput {
public:
	virtual						~SoundOutput() {}

			// Starts a stream named songName of channels interleaved signed
			// 16-bit channels at rate, for a live source (one that comes as it
			// is played, and is late by what the stream holds) or a song read
			// ahead. A server that went away is connected to afresh first,
			// waiting no longer than a moment for it. False with problem when
			// there is none; GetState() then tells whether the server itself
			// is gone.
	virtual	bool				Open(const std::string& songName, int32 rate, int32 channels,
									bool live, std::string* problem) = 0;
			// Ends the stream, dropping whatever was not heard yet.
	virtual	void				Close() = 0;

	virtual	bool				Write(const short* samples, int32 frames) = 0;
	virtual	void				GetState(SoundState* state) = 0;

			// Stops and resumes the sound where it is; the heard position
			// stands still meanwhile.
	virtual	void				Pause(bool paused) = 0;
			// Plays everything written, even less than the stream waits for
			// before it starts; drained once the last frame was heard.
	virtual	void				Drain() = 0;
			// Drops what was written and not heard yet, as a seek must, so
			// that what is written next is heard next. Returns the frame, as
			// heard counts, that the next frame written is heard at.
	virtual	int64				Flush() = 0;

			// The loudness of the player's own stream, 0 to 1, and its mute;
			// kept for the streams opened later too.
	virtual	void				SetVolume(double volume, bool muted) = 0;

			// Waits until Wake() is called, a signal comes, or nanoseconds
			// have passed; and until the server has news, unless newsMayWait:
			// the news it sent meanwhile is then taken in at the end, so that
			// its requests and its timing cost no wake-up of their own.
	virtual	void				Wait(int64 nanoseconds, bool newsMayWait) = 0;
			// Ends a Wait() from any thread.
	virtual	void				Wake() = 0;
};

// What a stream asks of the server. Each 0 leaves it to the server.
struct StreamSizes {
	// The stream's buffer, as a latency in microseconds.
	int64				latency = 0;
	// How much the server asks for at a time, in frames.
	int32				requestFrames = 0;
};

struct SoundOptions {
	// The sink to play on; the server's default when empty.
	std::string			device;
	// For a song read ahead, and for a live source.
	StreamSizes			song;
	StreamSizes			live;
	// Added to the latency the server tells (negative for a sink that says
	// it is later than it is).
	LatencyOffsets offsets;
};


#endif // SOUND_OUTPUT_H
