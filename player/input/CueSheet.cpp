/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/CueSheet.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include <libcue.h>

#include "input/Playlist.h"


namespace {

// libcue's parser keeps its state in globals.
std::mutex sParsing;

// A sheet larger than this is no CUE sheet: a hundred tracks take a few
// kilobytes.
const size_t kLargestSheet = 1 << 20;


std::string
FolderOf(const std::string& path)
{
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}


bool
IsFile(const std::string& path)
{
	struct stat status;
	return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}


// The sound file a FILE line names, from the sheet's folder; the same name
// with another sound file's extension when it is not there; empty when
// neither is.
std::string
FindSoundFile(const std::string& folder, const std::string& named)
{
	std::string path = !named.empty() && named[0] == '/' ? named : folder + named;
	if (IsFile(path))
		return path;
	std::string base = BaseName(named);
	size_t slash = path.rfind('/');
	std::string where = slash == std::string::npos ? "." : path.substr(0, slash + 1);
	DIR* listing = opendir(where.c_str());
	if (listing == nullptr)
		return std::string();
	std::vector<std::string> found;
	while (dirent* entry = readdir(listing)) {
		std::string name = entry->d_name;
		if (name.size() > base.size() + 1 && name.compare(0, base.size(), base) == 0
			&& name[base.size()] == '.' && name.find('.', base.size() + 1) == std::string::npos
			&& IsSoundFileName(name))
			found.push_back(name);
	}
	closedir(listing);
	if (found.empty())
		return std::string();
	// The same choice every time.
	std::sort(found.begin(), found.end());
	return (slash == std::string::npos ? std::string() : where) + found.front();
}


std::string
Text(enum Pti field, Cdtext* text)
{
	const char* value = text != nullptr ? cdtext_get(field, text) : nullptr;
	return value != nullptr ? value : "";
}


bool
NamesATrack(const std::string& text)
{
	std::istringstream lines(text);
	std::string word;
	while (lines >> word) {
		if (strcasecmp(word.c_str(), "TRACK") == 0)
			return true;
	}
	return false;
}


// libcue says what it finds wrong on standard error, in its parser's own
// words and with line numbers that run on from sheet to sheet: the sheet's
// problem is told once, in the player's words, instead. Nothing of the
// player writes to the standard error stream's FILE; its lines go to the
// descriptor.
Cd*
Parse(const std::string& text)
{
	std::lock_guard<std::mutex> lock(sParsing);
	FILE* quiet = fopen("/dev/null", "w");
	FILE* saved = stderr;
	if (quiet != nullptr)
		stderr = quiet;
	Cd* cd = cue_parse_string(text.c_str());
	stderr = saved;
	if (quiet != nullptr)
		fclose(quiet);
	return cd;
}


// A track of a sheet, read as a song of its own from the whole file's
// source: reads stop at the track's end, and seeks are from its start.
class CueTrackSource : public AudioSource {
public:
	CueTrackSource(std::unique_ptr<AudioSource> file, int64 start, int64 end) :
		fFile(std::move(file)),
		fStart(start),
		fEnd(end),
		fAt(0)
	{
		fSampleRate = fFile->SampleRate();
		fChannels = fFile->Channels();
		fPath = fFile->Path();
		int64 fileEnd = fFile->TotalFrames();
		if (fEnd < 0 || (fileEnd >= 0 && fEnd > fileEnd))
			fEnd = fileEnd;
		fTotalFrames = fEnd >= 0 ? fEnd - fStart : -1;
	}

	void SetNames(const std::string& title, const std::string& artist, const std::string& album)
	{
		fSongName = title;
		fArtist = artist;
		fAlbum = album;
	}

	int32 Read(short* samples, int32 frames) override
	{
		if (fTotalFrames >= 0 && fTotalFrames - fAt < frames)
			frames = (int32)(fTotalFrames - fAt);
		if (frames <= 0)
			return 0;
		int32 got = fFile->Read(samples, frames);
		if (got < 0)
			fError = fFile->Error();
		else
			fAt += got;
		return got;
	}

	void SetReadAhead(bool far) override { fFile->SetReadAhead(far); }
	bool CanSeek() const override { return fFile->CanSeek(); }

	bool Seek(int64 frame) override
	{
		if (frame < 0)
			frame = 0;
		if (fTotalFrames >= 0 && frame > fTotalFrames)
			frame = fTotalFrames;
		if (!fFile->Seek(fStart + frame))
			return false;
		fAt = frame;
		fError.clear();
		return true;
	}

private:
	std::unique_ptr<AudioSource> fFile;
	int64 fStart;
	int64 fEnd;
	int64 fAt;
};

} // namespace


bool
IsCueSheetFile(const std::string& path)
{
	size_t slash = path.rfind('/');
	size_t dot = path.rfind('.');
	return dot != std::string::npos && (slash == std::string::npos || dot > slash)
		&& strcasecmp(path.c_str() + dot + 1, "cue") == 0;
}


bool
ReadCueSheet(const std::string& path, CueSheet* sheet, std::string* problem, std::string* missing)
{
	std::ifstream file(path, std::ios::binary);
	if (!file) {
		*problem = strerror(errno);
		return false;
	}
	std::string text;
	char piece[65536];
	while (file.read(piece, sizeof(piece)) || file.gcount() > 0) {
		text.append(piece, (size_t)file.gcount());
		if (text.size() > kLargestSheet) {
			*problem = "is too large for a CUE sheet";
			return false;
		}
	}
	if (file.bad()) {
		*problem = "cannot be read";
		return false;
	}
	// An editor's byte order mark; and a NUL would end the text early.
	if (text.compare(0, 3, "\xef\xbb\xbf") == 0)
		text.erase(0, 3);
	if (text.find('\0') != std::string::npos) {
		*problem = "is not a CUE sheet";
		return false;
	}
	if (!NamesATrack(text)) {
		*problem = "is a CUE sheet with no tracks";
		return false;
	}
	Cd* cd = Parse(text);
	if (cd == nullptr || cd_get_ntrack(cd) < 1) {
		if (cd != nullptr)
			cd_delete(cd);
		*problem = "is a damaged CUE sheet";
		return false;
	}
	std::string folder = FolderOf(path);
	sheet->title = Text(PTI_TITLE, cd_get_cdtext(cd));
	sheet->performer = Text(PTI_PERFORMER, cd_get_cdtext(cd));
	sheet->tracks.clear();
	int32 count = cd_get_ntrack(cd);
	std::string lastNamed;
	std::string lastFound;
	for (int32 number = 1; number <= count; number++) {
		Track* track = cd_get_track(cd, number);
		const char* named = track != nullptr ? track_get_filename(track) : nullptr;
		if (named == nullptr)
			continue;
		if (named != lastNamed) {
			lastNamed = named;
			lastFound = FindSoundFile(folder, named);
			if (lastFound.empty() && missing != nullptr && missing->empty())
				*missing = named;
		}
		CueTrack entry;
		entry.file = lastFound;
		// Where its first index says it starts: the gap before it, index 0,
		// ends the track before, as one file plays on.
		long start = track_get_index(track, 1);
		entry.start = start >= 0 ? start : track_get_start(track);
		entry.title = Text(PTI_TITLE, track_get_cdtext(track));
		entry.performer = Text(PTI_PERFORMER, track_get_cdtext(track));
		if (!sheet->tracks.empty() && sheet->tracks.back().file == entry.file
			&& !entry.file.empty())
			sheet->tracks.back().end = entry.start;
		sheet->tracks.push_back(entry);
	}
	cd_delete(cd);
	// A track whose file is not there stays in its place, unplayable, so that
	// the numbers still name the sheet's tracks.
	bool any = false;
	for (const CueTrack& track : sheet->tracks)
		any = any || !track.file.empty();
	if (!any) {
		*problem = sheet->tracks.empty() ? "is a CUE sheet with no tracks"
										 : "names " + lastNamed + ", which is not there";
		return false;
	}
	return true;
}


std::unique_ptr<AudioSource>
OpenCueTrack(const std::string& path, int32 track, std::string* error, replay_gain_mode mode)
{
	CueSheet sheet;
	if (!ReadCueSheet(path, &sheet, error))
		return nullptr;
	if (track < 1 || track > (int32)sheet.tracks.size()) {
		*error = "has no track " + std::to_string(track);
		return nullptr;
	}
	const CueTrack& chosen = sheet.tracks[track - 1];
	if (chosen.file.empty()) {
		*error = "track " + std::to_string(track) + "'s sound file is not there";
		return nullptr;
	}
	std::string problem;
	std::unique_ptr<AudioSource> file = OpenSoundFile(chosen.file, &problem, mode);
	if (!file) {
		*error = chosen.file + ": " + problem;
		return nullptr;
	}
	int64 rate = file->SampleRate();
	int64 start = chosen.start * rate / kCueFramesPerSecond;
	int64 end = chosen.end >= 0 ? chosen.end * rate / kCueFramesPerSecond : -1;
	if (file->TotalFrames() >= 0 && start >= file->TotalFrames()) {
		*error = "track " + std::to_string(track) + " starts past the end of " + chosen.file;
		return nullptr;
	}
	if (start > 0 && !file->Seek(start)) {
		*error = "track " + std::to_string(track) + ": " + chosen.file
			+ " cannot be read from where the track starts";
		return nullptr;
	}
	std::unique_ptr<CueTrackSource> source(new CueTrackSource(std::move(file), start, end));
	std::string title = chosen.title;
	if (title.empty()) {
		char number[24];
		snprintf(number, sizeof(number), "Track %02d", (int)track);
		title = number;
	}
	source->SetNames(
		title, chosen.performer.empty() ? sheet.performer : chosen.performer, sheet.title);
	return std::unique_ptr<AudioSource>(source.release());
}
