/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/SongList.h"

#include <string.h>

#include <algorithm>
#include <chrono>


namespace {

// An entry's record: its flags, how much of its text is the same as the
// first of its group's (a varint), its track (a varint, only for a flag of
// its own), the rest of its text, and a NUL. The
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
const uint8 kHasTrack = 0x80;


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
SongList::Add(const std::string& path, uint8 flags, int32 track)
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
	if (track > 0)
		flags |= kHasTrack;
	size_t size = 1 + VarintSize(shared) + (track > 0 ? VarintSize(track) : 0)
		+ (length - shared) + 1;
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
	record = PutVarint(record, shared);
	if (track > 0)
		record = PutVarint(record, track);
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


const char*
SongList::_Text(int32 index, size_t* shared, int32* track) const
{
	uint32 at = fIndex[index / kIndexBlock][index % kIndexBlock];
	const char* record = fChunks[at / kChunkBytes].get() + at % kChunkBytes;
	const char* text = GetVarint(record + 1, shared);
	size_t value = 0;
	if (((uint8)record[0] & kHasTrack) != 0)
		text = GetVarint(text, &value);
	if (track != nullptr)
		*track = (int32)value;
	return text;
}


uint8
SongList::Get(int32 index, std::string* path, int32* track) const
{
	size_t shared;
	const char* text = _Text(index, &shared, track);
	path->clear();
	if (shared > 0) {
		size_t none;
		path->assign(_Text(index - index % kGroup, &none, nullptr), shared);
	}
	path->append(text);
	uint32 at = fIndex[index / kIndexBlock][index % kIndexBlock];
	return (uint8)fChunks[at / kChunkBytes][at % kChunkBytes] & ~kHasTrack;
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
