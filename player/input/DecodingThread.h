/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A StreamDecoder run on a thread of its own, ahead of its reader, into a
 * ring of decoded frames: FFmpeg allocates for every packet it reads and
 * every frame it decodes, and that stays off the reader's thread, which
 * only copies out of the ring, waiting without a lock when it is empty.
 */
#ifndef DECODING_THREAD_H
#define DECODING_THREAD_H

#include <SupportDefs.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "input/StreamDecoder.h"


class DecodingThread {
public:
	// Starts decoding; the decoder's format and tags are read before, as
	// the thread reads through it from then on.
	DecodingThread(std::unique_ptr<StreamDecoder> decoder);
	~DecodingThread();

	// As StreamDecoder::Read(), from what the thread decoded: the
	// frames asked for but at the end. Allocates nothing.
	int32 Read(short* samples, int32 frames);
	// Waits for the thread to move there; what it had decoded ahead
	// goes.
	bool Seek(int64 frame);
	// Once Read() returned -1.
	const std::string& Error() const { return fError; }

private:
	void _Run();
	bool _Full() const;
	void _WakeReader(bool always);
	void _WakeDecoder();

	std::unique_ptr<StreamDecoder> fDecoder;
	int32 fChannels;
	std::unique_ptr<short[]> fRing;
	// Frames written and read since the start, each by its one side.
	std::atomic<uint64> fWritten;
	std::atomic<uint64> fRead;
	// 0 while decoding, 1 at the end, -1 after an error.
	std::atomic<int32> fEnd;
	std::string fError;

	// Bumped to wake the side that waits on it (a futex each), and
	// whether that side waits.
	std::atomic<uint32> fReaderTurn;
	std::atomic<bool> fReaderWaits;
	std::atomic<uint32> fDecoderTurn;
	std::atomic<bool> fDecoderWaits;

	std::atomic<bool> fSeekAsked;
	std::atomic<int64> fSeekFrame;
	// -1 while a seek is under way, else 1 when it went, 0 when not.
	std::atomic<int32> fSeekDone;
	std::atomic<bool> fQuit;
	std::thread fThread;
};

#endif // DECODING_THREAD_H
