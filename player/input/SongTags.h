/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A song file's tags, read by TagLib whatever the file's format: its names,
 * its ReplayGain and its cover picture.
 */
#ifndef SONG_TAGS_H
#define SONG_TAGS_H

#include <SupportDefs.h>

#include <string>


struct SongTags {
	std::string title;
	std::string artist;
	std::string album;
	// 0 for none.
	int32 track = 0;
	// In dB, and the peaks at a full scale of 1; NaN where not tagged.
	double trackGain;
	double trackPeak;
	double albumGain;
	double albumPeak;
	// The embedded picture's bytes and MIME type, the front cover where the
	// file says which is which; empty for none.
	std::string picture;
	std::string pictureType;

	SongTags();
};

// False, with tags as they were, for a file TagLib does not take.
bool ReadSongTags(const std::string& path, SongTags* tags);

// A tag's text as ReplayGain writes it ("-6.48 dB", "0.988553"): NaN for
// none or for text that is no number.
double ReplayGainValue(const std::string& text);

#endif // SONG_TAGS_H
