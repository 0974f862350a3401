/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/DecodingThread.h"

#include <limits.h>
#include <linux/futex.h>
#include <pthread.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>


namespace {

// 1.5 s at 44.1 kHz: the reader finds the next blocks decoded whenever it
// comes, and the thread decodes a run of blocks at a time.
const int32 kRingFrames = 262144;
// What the thread decodes at a time, and how much it has decoded before it
// wakes a reader that waits: a wake-up every eight blocks of 1024, not every
// block, when the reader is the faster.
const int32 kPieceFrames = 4096;
const int32 kReaderWakeFrames = 65536;


void
Wait(std::atomic<uint32>& turn, uint32 seen)
{
	syscall(
		SYS_futex, reinterpret_cast<uint32*>(&turn), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}


void
Wake(std::atomic<uint32>& turn)
{
	turn.fetch_add(1);
	syscall(SYS_futex, reinterpret_cast<uint32*>(&turn), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
		nullptr, 0);
}

} // namespace


DecodingThread::DecodingThread(std::unique_ptr<StreamDecoder> decoder) :
	fDecoder(std::move(decoder)),
	fChannels(fDecoder->Channels()),
	fRing(new short[(size_t)kRingFrames * fChannels]),
	fWritten(0),
	fRead(0),
	fEnd(0),
	fReaderTurn(0),
	fReaderWaits(false),
	fDecoderTurn(0),
	fDecoderWaits(false),
	fSeekAsked(false),
	fSeekFrame(0),
	fSeekDone(1),
	fQuit(false)
{
	static_assert(sizeof(std::atomic<uint32>) == sizeof(uint32), "a futex is 32 bits");
	fThread = std::thread(&DecodingThread::_Run, this);
}


DecodingThread::~DecodingThread()
{
	fQuit.store(true);
	_WakeDecoder();
	fThread.join();
}


int32
DecodingThread::Read(short* samples, int32 frames)
{
	int32 done = 0;
	while (done < frames) {
		uint64 read = fRead.load(std::memory_order_relaxed);
		uint64 available = fWritten.load() - read;
		if (available == 0) {
			int32 end = fEnd.load();
			if (end != 0 && fWritten.load() == read) {
				if (done > 0 || end > 0)
					break;
				return -1;
			}
			uint32 turn = fReaderTurn.load();
			fReaderWaits.store(true);
			if (fWritten.load() == read && fEnd.load() == 0)
				Wait(fReaderTurn, turn);
			fReaderWaits.store(false);
			continue;
		}
		int32 at = (int32)(read % kRingFrames);
		int32 count = frames - done;
		if ((uint64)count > available)
			count = (int32)available;
		if (count > kRingFrames - at)
			count = kRingFrames - at;
		memcpy(samples + (size_t)done * fChannels, fRing.get() + (size_t)at * fChannels,
			(size_t)count * fChannels * sizeof(short));
		fRead.store(read + count);
		done += count;
	}
	// The thread waits for half the ring to be free, so that it decodes many
	// pieces on one wake-up.
	if (fDecoderWaits.load() && fWritten.load() - fRead.load() <= kRingFrames / 2)
		_WakeDecoder();
	return done;
}


bool
DecodingThread::Seek(int64 frame)
{
	fSeekFrame.store(frame);
	fSeekDone.store(-1);
	fSeekAsked.store(true);
	_WakeDecoder();
	for (;;) {
		uint32 turn = fReaderTurn.load();
		if (fSeekDone.load() >= 0)
			break;
		fReaderWaits.store(true);
		if (fSeekDone.load() < 0)
			Wait(fReaderTurn, turn);
		fReaderWaits.store(false);
	}
	return fSeekDone.load() == 1;
}


bool
DecodingThread::_Full() const
{
	return kRingFrames - (int64)(fWritten.load() - fRead.load()) < kPieceFrames;
}


void
DecodingThread::_WakeReader(bool always)
{
	if (fReaderWaits.load()
		&& (always || fWritten.load() - fRead.load() >= (uint64)kReaderWakeFrames)) {
		Wake(fReaderTurn);
	}
}


void
DecodingThread::_WakeDecoder()
{
	Wake(fDecoderTurn);
}


void
DecodingThread::_Run()
{
	pthread_setname_np(pthread_self(), "decoder");
	while (!fQuit.load()) {
		if (fSeekAsked.exchange(false)) {
			bool moved = fDecoder->Seek(fSeekFrame.load());
			// The reader waits in Seek(): what was decoded ahead of it goes.
			fWritten.store(fRead.load());
			fError.clear();
			fEnd.store(0);
			fSeekDone.store(moved ? 1 : 0);
			_WakeReader(true);
			continue;
		}
		if (fEnd.load() != 0 || _Full()) {
			uint32 turn = fDecoderTurn.load();
			fDecoderWaits.store(true);
			if ((fEnd.load() != 0 || _Full()) && !fSeekAsked.load() && !fQuit.load())
				Wait(fDecoderTurn, turn);
			fDecoderWaits.store(false);
			continue;
		}
		uint64 written = fWritten.load(std::memory_order_relaxed);
		int32 at = (int32)(written % kRingFrames);
		int32 room = kRingFrames - (int32)(written - fRead.load());
		int32 frames = room < kPieceFrames ? room : kPieceFrames;
		if (frames > kRingFrames - at)
			frames = kRingFrames - at;
		int32 got = fDecoder->Read(fRing.get() + (size_t)at * fChannels, frames);
		if (got > 0) {
			fWritten.store(written + got);
			_WakeReader(false);
			continue;
		}
		if (got < 0)
			fError = fDecoder->Error();
		fEnd.store(got < 0 ? -1 : 1);
		_WakeReader(true);
	}
}
