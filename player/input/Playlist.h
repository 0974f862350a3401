/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * What the player plays, as the user names it: sound files, folders of them
 * and playlists, made into one list of songs, and the order the songs of
 * that list play in.
 */
#ifndef PLAYLIST_H
#define PLAYLIST_H

#include <SupportDefs.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>


class SongList;

typedef std::function<void(const std::string& name, const std::string& reason)>
	PlaylistReporter;
// Whether to stop what is under way.
typedef std::function<bool()> StopTest;

// Adds to list the songs arguments name, in turn, as it finds them: a file
// as it is, a network address as it is, a folder's sound files (every folder
// below it too, in natural order), a playlist's entries (.m3u, .m3u8, .pls)
// as they are read, a CUE sheet's tracks; in a folder a CUE sheet's tracks
// stand for the file they are in. What cannot be read is reported to fail,
// once, and left out; a playlist met again within itself is told to note and
// left out there. Finishes the list at the end, or as soon as stopping says
// so. For a thread of its own: the player plays the list's first songs
// meanwhile.
void FillSongList(const std::vector<std::string>& arguments, SongList* list,
	const PlaylistReporter& fail, const PlaylistReporter& note, const StopTest& stopping);

// The entries of a playlist file, paths relative to the playlist's folder made
// from it; false with problem when the playlist cannot be read or is no
// regular file of a playlist's size.
bool ReadPlaylist(const std::string& path, std::vector<std::string>* entries,
	std::string* problem);

// The longest line of a playlist that may be an entry: a path or a URL is
// far shorter.
static const size_t kLongestPlaylistLine = 65536;

// A playlist's text, in pieces of any size as it is read, made into its
// entries as written: m3u's lines but comments, pls's FileN values in the
// order of N (and so only at End()). Line ends may be CR LF; a byte order
// mark and the blanks around an entry are no part of it. A line longer than
// kLongestPlaylistLine is no entry: Overlong() counts them.
class PlaylistParser {
public:
	typedef std::function<void(const std::string& entry)> EntryTaker;

								PlaylistParser(bool pls, const EntryTaker& take);

			void				Take(const char* bytes, size_t size);
			// The text ended: its last line need not end in a line end.
			void				End();
			int64				Overlong() const { return fOverlong; }

private:
			void				_Line(const char* line, size_t length);

			EntryTaker			fTake;
			bool				fPls;
			bool				fFirst;
			bool				fSkipping;
			int64				fOverlong;
			std::string			fPending;
			std::map<long, std::string> fNumbered;
};

// Whether path names a playlist by its extension, and a sound file one of a
// folder would be taken for.
bool IsPlaylistFile(const std::string& path);
bool IsSoundFileName(const std::string& name);

// Whether path is a network address the player opens as a stream: http://
// or https://, the scheme in any case.
bool IsNetworkAddress(const std::string& path);

// "2 x" before "10 x": runs of digits compare by their value.
bool NaturalLess(const std::string& a, const std::string& b);


// Which song of a list plays, and which after it: in the list's order or
// shuffled, once or again and again; over a list still being read, what it
// adds is taken in as the order moves. Used on one thread.
class PlayOrder {
public:
								PlayOrder(int32 count = 0, bool shuffle = false,
									bool loop = false, uint32 seed = 0);

			// From now on, the entries list adds after the first count
			// join the order; at the end of those known, Next() waits for
			// the next or for the list's end, or until stop is set.
			void				Follow(const SongList* list, const std::atomic<bool>* stop);

			// The entries known so far.
			int32				Count() const { return fCount; }
			// The entry that plays, and its place in the order, from 0.
			int32				Current() const;
			int32				Place() const { return fPlace; }

			// Moves to the next or the earlier song; false, without moving, at
			// either end of a list that does not loop.
			bool				Next();
			bool				Previous();
			bool				HasNext() const;
			bool				HasPrevious() const;
			// Goes to a place in the order.
			void				MoveTo(int32 place);

			// The current song stays, first of a new shuffled order, or where
			// it is in the list's order.
			void				SetShuffle(bool shuffle);
			void				SetLoop(bool loop) { fLoop = loop; }
			bool				Shuffled() const { return fShuffle; }
			bool				Loops() const { return fLoop; }

private:
			void				_Take();
			void				_Shuffle(int32 first);

			int32				fCount;
			// Only while shuffled.
			std::vector<int32>	fOrder;
			int32				fPlace;
			bool				fShuffle;
			bool				fLoop;
			uint32				fSeed;
			const SongList*		fList;
			const std::atomic<bool>* fStop;
			bool				fComplete;
};

#endif // PLAYLIST_H
