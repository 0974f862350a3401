/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "playback/BlockQueue.h"

#include <string.h>

#include "analysis/SpectrumAnalyzer.h"
#include "input/AudioSource.h"


namespace {

// The most the player keeps written but unheard. A sink whose own latency
// comes on top of the stream's buffer (a network or Bluetooth sink) holds
// more than the buffer says; beyond this, blocks are handed before they
// are heard rather than the sound starved.
const int32 kMostQueuedSeconds = 30;

const size_t kAnalysed = SpectrumAnalyzer::kMagnitudeCount;

} // namespace


BlockQueue::BlockQueue(int32 blockFrames)
	:
	fBlockFrames(blockFrames),
	fFirst(0),
	fCount(0)
{
}


void
BlockQueue::Prepare(int64 bufferFrames)
{
	// Room for what the output holds twice over: a sink's own delay may come
	// on top of the stream's buffer, and the queue must never be what
	// starves the sound.
	size_t blocks = (size_t)(2 * ((bufferFrames + fBlockFrames - 1) / fBlockFrames) + 4);
	if (fBlocks.size() < blocks) {
		fBlocks.resize(blocks);
		fSamples.resize(blocks * fBlockFrames * 2);
		fReplayed.resize(blocks * kReplayMagnitudes);
		fAnalyses.resize(blocks * kAnalysed);
	}
	fFirst = 0;
	fCount = 0;
}


// Happens while a song learns how much its sink holds, never once it plays
// steadily.
bool
BlockQueue::Grow(int32 rate)
{
	size_t most = (size_t)kMostQueuedSeconds * rate / fBlockFrames + 4;
	size_t size = fBlocks.size();
	if (size >= most)
		return false;
	size_t grown = size * 2 < most ? size * 2 : most;
	std::vector<Block> blocks(grown);
	std::vector<short> samples(grown * fBlockFrames * 2);
	std::vector<uint16> replayed(grown * kReplayMagnitudes);
	std::vector<uint16> analyses(grown * kAnalysed);
	for (size_t i = 0; i < fCount; i++) {
		size_t slot = Slot(i);
		blocks[i] = fBlocks[slot];
		memcpy(samples.data() + i * fBlockFrames * 2, Samples(slot),
			(size_t)fBlockFrames * 2 * sizeof(short));
		memcpy(replayed.data() + i * kReplayMagnitudes, Replayed(slot),
			kReplayMagnitudes * sizeof(uint16));
		memcpy(analyses.data() + i * kAnalysed, Analysis(slot), kAnalysed * sizeof(uint16));
	}
	fBlocks.swap(blocks);
	fSamples.swap(samples);
	fReplayed.swap(replayed);
	fAnalyses.swap(analyses);
	fFirst = 0;
	return true;
}


void
BlockQueue::DropFirst()
{
	fFirst = (fFirst + 1) % fBlocks.size();
	fCount--;
}


short*
BlockQueue::Samples(size_t slot)
{
	return fSamples.data() + slot * fBlockFrames * 2;
}


uint16*
BlockQueue::Replayed(size_t slot)
{
	return fReplayed.data() + slot * kReplayMagnitudes;
}


uint16*
BlockQueue::Analysis(size_t slot)
{
	return fAnalyses.data() + slot * kAnalysed;
}
