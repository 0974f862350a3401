/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The blocks a stream was written and has not played yet, each with its
 * samples, its replayed spectrum and its analysis, in a ring made once a
 * stream and grown only while a song learns how much its sink holds: the
 * audio path takes and gives blocks without allocating.
 */
#ifndef BLOCK_QUEUE_H
#define BLOCK_QUEUE_H

#include <SupportDefs.h>

#include <vector>


class BlockQueue {
public:
	struct Block {
		int32			frames;
		int64			start;		// the stream's frame it starts at
		int64			songFrame;	// its song's frame it starts at
		int32			song;		// its song's slot
		bool			replayed;	// has a replayed spectrum
		bool			analysed;	// was analysed as it was read
	};

	explicit					BlockQueue(int32 blockFrames);

			// Empty, with room for what a stream that holds bufferFrames
			// keeps written and unheard; allocates only when that is more
			// than before.
			void				Prepare(int64 bufferFrames);
			// Doubles the room, up to what the player keeps at most for a
			// stream at rate; false when it is there already.
			bool				Grow(int32 rate);
			void				Clear() { fCount = 0; }

			size_t				Count() const { return fCount; }
			bool				Full() const { return fCount == fBlocks.size(); }
			// The slot of the oldest block, and of the one written after the
			// i-th after it.
			size_t				First() const { return fFirst; }
			size_t				Slot(size_t i) const { return (fFirst + i) % fBlocks.size(); }
			// The slot the next block is read into, and its adding once read.
			size_t				Next() const { return Slot(fCount); }
			void				Add() { fCount++; }
			void				DropFirst();

			Block&				At(size_t slot) { return fBlocks[slot]; }
			short*				Samples(size_t slot);
			uint16*				Replayed(size_t slot);
			uint16*				Analysis(size_t slot);

private:
			int32				fBlockFrames;
			std::vector<short>	fSamples;
			std::vector<uint16>	fReplayed;
			std::vector<uint16>	fAnalyses;
			std::vector<Block>	fBlocks;
			size_t				fFirst;
			size_t				fCount;
};

#endif // BLOCK_QUEUE_H
