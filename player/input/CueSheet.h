/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A CUE sheet: an album in one sound file (or a few), and where in it each
 * of its tracks starts, with their titles and performers. Each track plays
 * as a song of its own, read from its start to where the next one starts.
 */
#ifndef CUE_SHEET_H
#define CUE_SHEET_H

#include <SupportDefs.h>

#include <memory>
#include <string>
#include <vector>

#include "input/AudioSource.h"


// CUE sheets count in frames of a compact disc, 75 a second.
static const int32 kCueFramesPerSecond = 75;

struct CueTrack {
	// The sound file, found from the sheet's folder.
	std::string file;
	// Where it starts in file and where the next track of the same file
	// starts, in CUE frames; end is -1 for the file's end.
	int64 start = 0;
	int64 end = -1;
	std::string title;
	std::string performer;
};

struct CueSheet {
	std::string title;
	std::string performer;
	std::vector<CueTrack> tracks;
};

bool IsCueSheetFile(const std::string& path);

// The sheet at path; false with problem, a user's line, when it cannot be
// read or holds no track. A FILE that is not there is looked for under its
// name with another sound file's extension (a sheet of a WAV whose album was
// made a FLAC since); tracks of a file not found either are left out, and
// missing names the first such file.
bool ReadCueSheet(
	const std::string& path, CueSheet* sheet, std::string* problem, std::string* missing = nullptr);

// Track number track (from 1) of the sheet at path as a song: its title,
// its performer or else the album's, the album's title, and the file's
// frames from its start to the next track's, scaled by the file's ReplayGain
// of mode. Null with error when it cannot be played.
std::unique_ptr<AudioSource> OpenCueTrack(const std::string& path, int32 track, std::string* error,
	replay_gain_mode mode = REPLAY_GAIN_TRACK);

#endif // CUE_SHEET_H
