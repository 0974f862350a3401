/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player reads playlists that anything may have written, as they come
 * off the disk in pieces. Whatever the bytes and wherever the pieces break,
 * the entries are the same; each is one trimmed line of bounded length that
 * is no comment; a file of those bytes reads to as many entries; and the
 * player's list of songs gives each back as it was added, up to a NUL.
 *
 * The first byte chooses the reader (its low bit: pls) and whether a line
 * too long to be an entry goes in (its next bit, at a place the second byte
 * gives); the third gives the size of the pieces.
 */
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "input/Playlist.h"
#include "input/SongList.h"


namespace {

std::string
Folder()
{
	static std::string folder = [] {
		char path[] = "/tmp/tunerider-fuzz-XXXXXX";
		if (mkdtemp(path) == nullptr)
			abort();
		return std::string(path);
	}();
	return folder;
}


std::vector<std::string>
Parse(bool pls, const std::string& text, size_t piece, int64* overlong)
{
	std::vector<std::string> entries;
	PlaylistParser parser(pls, [&](const std::string& entry) { entries.push_back(entry); });
	for (size_t at = 0; at < text.size(); at += piece)
		parser.Take(text.data() + at, std::min(piece, text.size() - at));
	parser.End();
	*overlong = parser.Overlong();
	return entries;
}

} // namespace


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 3)
		return 0;
	bool pls = (data[0] & 1) != 0;
	std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
	if ((data[0] & 2) != 0)
		text.insert(text.size() * data[1] / 256, kLongestPlaylistLine + 1, 'x');

	int64 overlong;
	std::vector<std::string> whole = Parse(pls, text, text.size() + 1, &overlong);
	int64 overlongInPieces;
	std::vector<std::string> inPieces = Parse(pls, text, 1 + data[2] % 97, &overlongInPieces);
	if (whole != inPieces || overlong != overlongInPieces)
		abort();
	if ((data[0] & 2) != 0 && overlong == 0)
		abort();

	size_t lines = 1;
	for (char c : text)
		lines += c == '\n';
	if (whole.size() + (size_t)overlong > lines)
		abort();
	for (const std::string& entry : whole) {
		if (entry.empty() || entry.size() > kLongestPlaylistLine
			|| entry.find('\n') != std::string::npos || entry.back() == '\r'
			|| entry.front() == ' ' || entry.front() == '\t' || entry.back() == ' '
			|| entry.back() == '\t'
			|| (!pls && entry[0] == '#')) {
			abort();
		}
	}

	SongList list;
	for (size_t i = 0; i < whole.size(); i++) {
		if (!list.Add(whole[i], (uint8)(i % 3), (int32)(i % 5)))
			abort();
	}
	list.Finish();
	if (list.Count() != (int32)whole.size())
		abort();
	for (size_t i = 0; i < whole.size(); i++) {
		std::string entry;
		int32 track;
		if (list.Get((int32)i, &entry, &track) != i % 3 || track != (int32)(i % 5)
			|| entry != whole[i].substr(0, whole[i].find('\0')))
			abort();
	}

	std::string path = Folder() + (pls ? "/fuzzed.pls" : "/fuzzed.m3u");
	{
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out << text;
	}
	std::vector<std::string> read;
	std::string problem;
	if (!ReadPlaylist(path, &read, &problem) || read.size() != whole.size())
		abort();
	return 0;
}
