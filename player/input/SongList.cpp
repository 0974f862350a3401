/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/SongList.h"

#include <string.h>

#include <algorithm>
#include <chrono>


namespace {

// An entry's record: its flags, how much of its text is the same as the
// first of its group's (a varint), the rest of its text, and a NUL. The
// records are laid one after the other in chunks that never move, and found
// by their place in all the chunks, 32 bits an entry.
const uint32 kChunkBytes = 1 << 20;
const uint32 kChunks = 4096;
const int32 kIndexBlock = 1 << 16;
const int32 kIndexBlocks = 1 << 15;
// Sorted paths share their folders: a group of 16 shares them with its first.
const int32 kGroup = 16;
// What a reader waits at most before it looks at its stop again: signals set
// it without telling.
const auto kStopLook = std::chrono::milliseconds(50);


size_t
VarintSize(size_t value)
{
	size_t size = 1;
	for (; value >= 0x80; value >>= 7)
		size++;
	return size;
}

} // namespace


SongList::SongList()
	:
	fChunks(new std::unique_ptr<char[]>[kChunks]),
	fIndex(new std::unique_ptr<uint32[]>[kIndexBlocks]),
	fChunkCount(0),
	fUsed(kChunkBytes),
	fCount(0),
	fFinished(false),
	fWaiting(false)
{
}


SongList::~SongList()
{
}


bool
SongList::Add(const std::string& path, uint8 flags)
{
	int32 index = fCount.load(std::memory_order_relaxed);
	if (index == INT32_MAX)
		return false;
	// A path ends at a NUL for whatever opens it; so here.
	size_t length = strnlen(path.c_str(), path.size());
	size_t shared = 0;
	if (index % kGroup != 0) {
		size_t most = std::min(length, fHead.size());
		while (shared < most && fHead[shared] == path[shared])
			shared++;
	}
	size_t size = 1 + VarintSize(shared) + (length - shared) + 1;
	if (fUsed + size > kChunkBytes) {
		if (fChunkCount == kChunks)
			return false;
		// A record longer than a chunk has one of its own.
		fChunks[fChunkCount++].reset(new char[std::max<size_t>(size, kChunkBytes)]);
		fUsed = 0;
	}
	if (index % kIndexBlock == 0)
		fIndex[index / kIndexBlock].reset(new uint32[kIndexBlock]);

	char* record = fChunks[fChunkCount - 1].get() + fUsed;
	fIndex[index / kIndexBlock][index % kIndexBlock] = (fChunkCount - 1) * kChunkBytes + fUsed;
	fUsed = size > kChunkBytes ? kChunkBytes : fUsed + (uint32)size;
	*record++ = (char)flags;
	for (size_t value = shared;; value >>= 7) {
		*record++ = (char)((value & 0x7f) | (value >= 0x80 ? 0x80 : 0));
		if (value < 0x80)
			break;
	}
	memcpy(record, path.data() + shared, length - shared);
	record[length - shared] = '\0';
	if (index % kGroup == 0)
		fHead.assign(path, 0, length);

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


char*
SongList::_Record(int32 index) const
{
	uint32 at = fIndex[index / kIndexBlock][index % kIndexBlock];
	return fChunks[at / kChunkBytes].get() + at % kChunkBytes;
}


uint8
SongList::Get(int32 index, std::string* path) const
{
	const char* record = _Record(index);
	uint8 flags = (uint8)record[0];
	size_t shared = 0;
	int shift = 0;
	const char* at = record + 1;
	for (;; shift += 7) {
		uint8 byte = (uint8)*at++;
		shared |= (size_t)(byte & 0x7f) << shift;
		if ((byte & 0x80) == 0)
			break;
	}
	path->clear();
	if (shared > 0) {
		// The group's first has no shared part: its text follows its
		// flags and a zero.
		path->assign(_Record(index - index % kGroup) + 2, shared);
	}
	path->append(at);
	return flags;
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
