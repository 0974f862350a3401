/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The songs of a run, as they are found: one thread adds them while the
 * player already plays the first, and the player reads them with no lock.
 * A million paths of a collection are held in a few dozen megabytes: each
 * shares what it can of its text with the one before it.
 */
#ifndef SONG_LIST_H
#define SONG_LIST_H

#include <SupportDefs.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>


enum {
	// Named on the command line itself, rather than found in a folder or a
	// playlist: a failure to play it fails the run.
	kSongNamed = 1,
	// Raw PCM on standard input: "-" on the command line.
	kSongStandardInput = 2
};


class SongList {
public:
								SongList();
								~SongList();

			// The adding side, one thread. path may be a file's or a
			// network address; track, from 1, a CUE sheet's track, 0 for a
			// whole file. Add() is false, adding nothing, once the list holds
			// all it can.
			bool				Add(const std::string& path, uint8 flags, int32 track = 0);
			// Nothing more comes; anyone waiting goes on.
			void				Finish();

			// The reading side. Entries below Count() are there for good;
			// once Finished(), Count() is all there are.
			int32				Count() const;
			bool				Finished() const;
			// The entry's text, track (may be null) and flags; index below
			// Count(). Not on the audio path: may allocate.
			uint8				Get(int32 index, std::string* path,
									int32* track = nullptr) const;
			// Waits until there are more than count entries, the list is
			// finished, stop is set, or (when not negative) nanoseconds
			// passed. For one thread at a time.
			void				WaitForMore(int32 count, const std::atomic<bool>* stop,
									int64 nanoseconds = -1) const;

private:
			std::unique_ptr<std::unique_ptr<char[]>[]> fChunks;
			std::unique_ptr<uint32[]> fChunkSizes;
			std::unique_ptr<std::unique_ptr<uint32[]>[]> fGroups;
			// The adder's own: where the next record goes, and the text of
			// the entry added last.
			uint32				fChunkCount;
			uint32				fUsed;
			std::string			fPrevious;
			std::atomic<int32>	fCount;
			std::atomic<bool>	fFinished;
	mutable	std::atomic<bool>	fWaiting;
	mutable	std::mutex			fLock;
	mutable	std::condition_variable fMore;
};

#endif // SONG_LIST_H
