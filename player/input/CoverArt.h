/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Where the desktop's media widgets find a song's cover: the picture its
 * file carries, written into a folder of the player's own under
 * $XDG_RUNTIME_DIR (made with the first, removed with what it holds at the
 * end), else a cover.* or folder.* picture beside the song.
 */
#ifndef COVER_ART_H
#define COVER_ART_H

#include <SupportDefs.h>

#include <deque>
#include <string>

class AudioSource;


class CoverArt {
public:
	CoverArt();
	~CoverArt();

	// Sets source's ArtPath() to its cover, when it has one. Not on
	// the audio path: writes a file.
	void Find(AudioSource& source);

	// The folder of the written pictures, empty until the first.
	const std::string& Folder() const { return fFolder; }

private:
	std::string _Written(const AudioSource& source);

	std::string fFolder;
	bool fFolderTried;
	uint32 fCount;
	// The pictures written, the newest last; the oldest go once the
	// songs they were for are long gone.
	std::deque<std::string> fFiles;
};

// The cover.* or folder.* picture in folder (of any case), empty for none.
std::string FolderCover(const std::string& folder);

#endif // COVER_ART_H
