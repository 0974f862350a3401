/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/SongList.h"

#include <string.h>

#include <algorithm>
#include <chrono>


namespace {

// An entry's record: its flags, how much of its text is the same as the
// entry's before it (a varint), its track (a varint, only for a flag of its
// own), the rest of its text, and a NUL. The records are laid one after the
// other in chunks that never move; only the first of each group of 32 is
// found by its place, the others by reading on from it.
const uint32 kChunkBytes = 1 << 20;
const uint32 kChunks = 4096;
const int32 kGroup = 32;
const int32 kGroupBlock = 1 << 16;
const int32 kGroupBlocks = INT32_MAX / kGroup / kGroupBlock + 1;
// What a reader waits at most before it looks at its stop again: signals set
// it without telling.
const auto kStopLook = std::chrono::milliseconds(50);
const uint8 kHasTrack = 0x80;
// In place of a record that did not fit: the next is in the next chunk.
const uint8 kNextChunk = 0xff;


size_t
VarintSize(size_t value)
{
	size_t size = 1;
	for (; value >= 0x80; value >>= 7)
		size++;
	return size;
}


char*
PutVarint(char* at, size_t value)
{
	for (;; value >>= 7) {
		*at++ = (char)((value & 0x7f) | (value >= 0x80 ? 0x80 : 0));
		if (value < 0x80)
			return at;
	}
}


const char*
GetVarint(const char* at, size_t* value)
{
	*value = 0;
	for (int shift = 0;; shift += 7) {
		uint8 byte = (uint8)*at++;
		*value |= (size_t)(byte & 0x7f) << shift;
		if ((byte & 0x80) == 0)
			return at;
	}
}

} // namespace


SongList::SongList()
	:
	fChunks(new std::unique_ptr<char[]>[kChunks]),
	fChunkSizes(new uint32[kChunks]),
	fGroups(new std::unique_ptr<uint32[]>[kGroupBlocks]),
	fChunkCount(0),
	fUsed(0),
	fCount(0),
	fFinished(false),
	fWaiting(false)
{
}


SongList::~SongList()
{
}


bool
SongList::Add(const std::string& path, uint8 flags, int32 track)
{
	int32 index = fCount.load(std::memory_order_relaxed);
	if (index == INT32_MAX)
		return false;
	// A path ends at a NUL for whatever opens it; so here.
	size_t length = strnlen(path.c_str(), path.size());
	bool first = index % kGroup == 0;
	size_t shared = 0;
	if (!first) {
		size_t most = std::min(length, fPrevious.size());
		while (shared < most && fPrevious[shared] == path[shared])
			shared++;
	}
	if (track > 0)
		flags |= kHasTrack;
	size_t size = 1 + VarintSize(shared) + (track > 0 ? VarintSize(track) : 0)
		+ (length - shared) + 1;
	if (fChunkCount == 0 || fUsed + size > fChunkSizes[fChunkCount - 1]) {
		if (fChunkCount == kChunks)
			return false;
		if (fChunkCount > 0 && fUsed < fChunkSizes[fChunkCount - 1])
			fChunks[fChunkCount - 1][fUsed] = (char)kNextChunk;
		// A record longer than a chunk has one of its own.
		size_t capacity = std::max<size_t>(size, kChunkBytes);
		fChunks[fChunkCount].reset(new char[capacity]);
		fChunkSizes[fChunkCount] = (uint32)capacity;
		fChunkCount++;
		fUsed = 0;
	}
	if (first) {
		int32 group = index / kGroup;
		if (group % kGroupBlock == 0)
			fGroups[group / kGroupBlock].reset(new uint32[kGroupBlock]);
		fGroups[group / kGroupBlock][group % kGroupBlock] = (fChunkCount - 1) * kChunkBytes + fUsed;
	}

	char* record = fChunks[fChunkCount - 1].get() + fUsed;
	fUsed += (uint32)size;
	*record++ = (char)flags;
	record = PutVarint(record, shared);
	if (track > 0)
		record = PutVarint(record, track);
	memcpy(record, path.data() + shared, length - shared);
	record[length - shared] = '\0';
	fPrevious.assign(path, 0, length);

	fCount.store(index + 1, std::memory_order_seq_cst);
	if (fWaiting.load(std::memory_order_seq_cst)) {
		std::lock_guard<std::mutex> lock(fLock);
		fMore.notify_all();
	}
	return true;
}


void
SongList::Finish()
{
	fFinished.store(true, std::memory_order_seq_cst);
	std::lock_guard<std::mutex> lock(fLock);
	fMore.notify_all();
}


int32
SongList::Count() const
{
	return fCount.load(std::memory_order_acquire);
}


bool
SongList::Finished() const
{
	return fFinished.load(std::memory_order_acquire);
}


uint8
SongList::Get(int32 index, std::string* path, int32* track) const
{
	int32 group = index / kGroup;
	uint32 at = fGroups[group / kGroupBlock][group % kGroupBlock];
	uint32 chunk = at / kChunkBytes;
	uint32 offset = at % kChunkBytes;
	path->clear();
	for (int32 entry = group * kGroup;; entry++) {
		const char* record = fChunks[chunk].get() + offset;
		uint8 flags = (uint8)record[0];
		size_t shared;
		const char* text = GetVarint(record + 1, &shared);
		size_t value = 0;
		if ((flags & kHasTrack) != 0)
			text = GetVarint(text, &value);
		size_t length = strlen(text);
		path->resize(shared);
		path->append(text, length);
		if (entry == index) {
			if (track != nullptr)
				*track = (int32)value;
			return flags & ~kHasTrack;
		}
		offset = (uint32)(text + length + 1 - fChunks[chunk].get());
		if (offset == fChunkSizes[chunk] || (uint8)fChunks[chunk][offset] == kNextChunk) {
			chunk++;
			offset = 0;
		}
	}
}


void
SongList::WaitForMore(int32 count, const std::atomic<bool>* stop, int64 nanoseconds) const
{
	auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(nanoseconds);
	std::unique_lock<std::mutex> lock(fLock);
	fWaiting.store(true, std::memory_order_seq_cst);
	while (Count() <= count && !Finished() && (stop == nullptr || !stop->load())) {
		auto next = std::chrono::steady_clock::now() + kStopLook;
		if (nanoseconds >= 0) {
			if (std::chrono::steady_clock::now() >= until)
				break;
			next = std::min(next, until);
		}
		fMore.wait_until(lock, next);
	}
	fWaiting.store(false, std::memory_order_seq_cst);
}
