/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/Playlist.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <utility>

#include "input/CueSheet.h"
#include "input/NetworkStream.h"
#include "input/SongList.h"


namespace {

// Playlists that name playlists, and folders below folders, end somewhere:
// a link back up would otherwise go round for ever.
const int32 kDeepest = 32;

// A list of a few million entries is some hundred megabytes; what is larger
// is no list a user made, and would only be held in memory.
const off_t kLargestPlaylist = 512 << 20;

// A station's list is a few lines; what is far longer is no list.
const size_t kLongestNetworkList = 1 << 20;

// What libsndfile decodes, as its files are named, and the sound files
// FFmpeg decodes (AAC and ALAC in MP4, WMA, WavPack, Monkey's Audio, AC-3,
// Matroska's sound). Videos play when named, but a folder's are no songs.
const char* const kSoundExtensions[] = {"wav", "wave", "flac", "ogg", "oga", "opus", "mp3",
	"aif", "aiff", "aifc", "au", "snd", "caf", "w64", "rf64", "voc", "sf", "paf", "svx",
	"nist", "sph", "mat", "pvf", "xi", "htk", "sds", "avr", "wve", "mpc", "mpeg", "m4a", "m4b",
	"aac", "wma", "wv", "ape", "ac3", "mka", "mp2", "tta"};


std::string
Extension(const std::string& path)
{
	size_t slash = path.rfind('/');
	size_t dot = path.rfind('.');
	if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
		return std::string();
	std::string extension = path.substr(dot + 1);
	for (char& c : extension)
		c = (char)tolower((unsigned char)c);
	return extension;
}


std::string
FolderOf(const std::string& path)
{
	size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return std::string();
	return path.substr(0, slash + 1);
}


int
HexValue(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	c = (char)tolower((unsigned char)c);
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return -1;
}


// A playlist's entry as a path: file:// URLs decoded, a relative path taken
// from the playlist's folder.
std::string
EntryPath(std::string entry, const std::string& folder)
{
	if (entry.compare(0, 7, "file://") == 0) {
		std::string decoded;
		size_t start = entry.find('/', 7);
		for (size_t i = start == std::string::npos ? entry.size() : start; i < entry.size();
			i++) {
			if (entry[i] == '%' && i + 2 < entry.size() && HexValue(entry[i + 1]) >= 0
				&& HexValue(entry[i + 2]) >= 0) {
				decoded += (char)(HexValue(entry[i + 1]) * 16 + HexValue(entry[i + 2]));
				i += 2;
			} else
				decoded += entry[i];
		}
		return decoded;
	}
	if (!entry.empty() && entry[0] != '/' && entry.find("://") == std::string::npos)
		return folder + entry;
	return entry;
}


std::string
Trimmed(std::string line)
{
	while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '
		|| line.back() == '\t'))
		line.pop_back();
	size_t first = 0;
	while (first < line.size() && (line[first] == ' ' || line[first] == '\t'))
		first++;
	return line.substr(first);
}


// A playlist opened for reading, or why it cannot be: only a regular file
// of bounded size is one. Opened without waiting, so that a FIFO is refused by
// its type rather than hanging the player.
int
OpenPlaylist(const std::string& path, struct stat* status, std::string* problem)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (fd < 0) {
		*problem = strerror(errno);
		return -1;
	}
	if (fstat(fd, status) != 0)
		*problem = strerror(errno);
	else if (S_ISDIR(status->st_mode))
		*problem = "is a folder";
	else if (!S_ISREG(status->st_mode))
		*problem = "is not a regular file";
	else if (status->st_size > kLargestPlaylist)
		*problem = "is larger than " + std::to_string(kLargestPlaylist >> 20)
			+ " MB, too large for a playlist";
	else
		return fd;
	close(fd);
	return -1;
}


// The entries of the playlist open on fd, each taken as it is read, to the
// end or until stopping says so; paths as the playlist's folder makes them.
bool
ReadPlaylistFrom(int fd, const std::string& path, const PlaylistParser::EntryTaker& take,
	int64* overlong, std::string* problem, const StopTest& stopping)
{
	std::string folder = FolderOf(path);
	PlaylistParser parser(Extension(path) == "pls",
		[&](const std::string& entry) { take(EntryPath(entry, folder)); });
	// On the heap: lists that name lists read one inside the other.
	std::vector<char> buffer(65536);
	while (!stopping()) {
		ssize_t got = read(fd, buffer.data(), buffer.size());
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0) {
			*problem = strerror(errno);
			return false;
		}
		if (got == 0)
			break;
		parser.Take(buffer.data(), (size_t)got);
	}
	parser.End();
	*overlong = parser.Overlong();
	return true;
}


class Builder {
public:
	Builder(SongList* list, const PlaylistReporter& fail, const PlaylistReporter& note,
		const StopTest& stopping)
		:
		fList(list),
		fFail(fail),
		fNote(note),
		fStopping(stopping),
		fFull(false)
	{
	}

	void Add(const std::string& path, bool named, int32 depth)
	{
		if (fFull || fStopping())
			return;
		// Standard input is named on the command line; in a list "-" is a
		// file of that name.
		if (path == "-" && named) {
			_Take(path, kSongNamed | kSongStandardInput);
			return;
		}
		if (IsNetworkAddress(path)) {
			// A station's own list names its streams. A .m3u8 over the
			// network is a live stream's own index (HLS), which the decoder
			// plays as it is.
			std::string extension = Extension(path.substr(0, path.find_first_of("?#")));
			if (extension == "pls" || extension == "m3u")
				_AddNetworkPlaylist(path, extension == "pls", depth);
			else
				_Take(path, named ? kSongNamed : 0);
			return;
		}
		struct stat status;
		// What is not there is played as a file, and reported as one when
		// its turn comes.
		if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
			_AddFolder(path, status, named, depth);
			return;
		}
		if (IsPlaylistFile(path) && stat(path.c_str(), &status) == 0) {
			_AddPlaylist(path, depth);
			return;
		}
		if (IsCueSheetFile(path) && stat(path.c_str(), &status) == 0) {
			_AddCueSheet(path, named);
			return;
		}
		_Take(path, named ? kSongNamed : 0);
	}

private:
	typedef std::pair<dev_t, ino_t> Identity;

	void _AddFolder(const std::string& path, const struct stat& status, bool named, int32 depth)
	{
		if (depth >= kDeepest
			|| !fVisited.insert(std::make_pair(status.st_dev, status.st_ino)).second)
			return;
		DIR* folder = opendir(path.c_str());
		if (folder == nullptr) {
			fFail(path, strerror(errno));
			return;
		}
		std::vector<std::string> names;
		while (dirent* entry = readdir(folder)) {
			// Hidden files are a system's or an editor's, no songs.
			if (entry->d_name[0] != '.')
				names.push_back(entry->d_name);
		}
		closedir(folder);
		std::sort(names.begin(), names.end(), NaturalLess);
		std::string prefix = path.back() == '/' ? path : path + "/";
		int32 before = fList->Count();
		// An album's CUE sheet plays its tracks in the place of its file.
		std::set<std::string> inSheets;
		std::map<std::string, CueSheet> sheets;
		for (const std::string& name : names) {
			if (!IsCueSheetFile(name))
				continue;
			CueSheet& sheet = sheets[name];
			_ReadCueSheet(prefix + name, &sheet);
			for (const CueTrack& track : sheet.tracks)
				inSheets.insert(track.file);
		}
		for (const std::string& name : names) {
			if (fFull || fStopping())
				return;
			std::string child = prefix + name;
			auto sheet = sheets.find(name);
			if (sheet != sheets.end()) {
				_AddTracks(child, false, sheet->second);
				continue;
			}
			struct stat childStatus;
			if (stat(child.c_str(), &childStatus) != 0)
				continue;
			if (S_ISDIR(childStatus.st_mode))
				_AddFolder(child, childStatus, false, depth + 1);
			else if (S_ISREG(childStatus.st_mode) && IsSoundFileName(name)
				&& inSheets.count(child) == 0)
				_Take(child, 0);
		}
		if (named && fList->Count() == before)
			fFail(path, "is a folder with no sound files");
	}

	void _AddPlaylist(const std::string& path, int32 depth)
	{
		if (depth >= kDeepest)
			return;
		struct stat status;
		std::string problem;
		int fd = OpenPlaylist(path, &status, &problem);
		if (fd < 0) {
			fFail(path, problem);
			return;
		}
		// A list that names itself, or a list that names it, by whatever
		// path: the file, not its name, tells.
		Identity identity(status.st_dev, status.st_ino);
		if (fOpen.count(identity) != 0) {
			close(fd);
			if (fSkipped.insert(identity).second)
				fNote(path, "is a playlist within itself; left out there");
			return;
		}
		// Each entry is added as it is read, a list it names read in turn
		// meanwhile: the first song need not wait for the last.
		fOpen.insert(identity);
		int64 overlong = 0;
		bool read = ReadPlaylistFrom(
			fd, path, [&](const std::string& entry) { Add(entry, false, depth + 1); },
			&overlong, &problem, fStopping);
		fOpen.erase(identity);
		close(fd);
		if (!read)
			fFail(path, problem);
		if (overlong > 0) {
			fNote(path, "has " + std::to_string(overlong) + " line"
				+ (overlong == 1 ? "" : "s") + " longer than "
				+ std::to_string(kLongestPlaylistLine >> 10) + " KB, no entry; left out");
		}
	}

	void _AddNetworkPlaylist(const std::string& url, bool pls, int32 depth)
	{
		if (depth >= kDeepest)
			return;
		std::string text;
		std::string problem;
		if (!FetchNetworkText(url, kLongestNetworkList, &text, &problem, fStopping)) {
			fFail(url, problem);
			return;
		}
		// Its entries are streams, by their own address or one beside the
		// list's; a file of this machine is none of a server's business.
		std::vector<std::string> entries;
		std::string folder = FolderOf(url);
		int64 local = 0;
		PlaylistParser parser(pls, [&](const std::string& entry) {
			std::string path = EntryPath(entry, folder);
			if (IsNetworkAddress(path))
				entries.push_back(path);
			else
				local++;
		});
		parser.Take(text.data(), text.size());
		parser.End();
		if (local > 0) {
			fNote(url,
				"names " + std::to_string(local) + " file" + (local == 1 ? "" : "s")
					+ " of this machine, no stream; left out");
		}
		for (const std::string& entry : entries)
			Add(entry, false, depth + 1);
	}

	// A sheet that cannot be read, or names a file that is not there, is
	// reported once; the tracks whose file is there play.
	void _ReadCueSheet(const std::string& path, CueSheet* sheet)
	{
		std::string problem;
		std::string missing;
		if (!ReadCueSheet(path, sheet, &problem, &missing)) {
			sheet->tracks.clear();
			fFail(path, problem);
		} else if (!missing.empty())
			fFail(path, "names " + missing + ", which is not there");
	}

	void _AddCueSheet(const std::string& path, bool named)
	{
		CueSheet sheet;
		_ReadCueSheet(path, &sheet);
		_AddTracks(path, named, sheet);
	}

	void _AddTracks(const std::string& path, bool named, const CueSheet& sheet)
	{
		for (size_t i = 0; i < sheet.tracks.size(); i++) {
			if (!sheet.tracks[i].file.empty())
				_Take(path, named ? kSongNamed : 0, (int32)i + 1);
		}
	}

	void _Take(const std::string& path, uint8 flags, int32 track = 0)
	{
		if (fList->Add(path, flags, track))
			return;
		fFull = true;
		fNote(path, "and what follows it are left out: the list holds all it can ("
			+ std::to_string(fList->Count()) + " songs)");
	}

	SongList* fList;
	PlaylistReporter fFail;
	PlaylistReporter fNote;
	StopTest fStopping;
	bool fFull;
	std::set<Identity> fVisited;
	std::set<Identity> fOpen;
	std::set<Identity> fSkipped;
};

} // namespace


bool
IsPlaylistFile(const std::string& path)
{
	std::string extension = Extension(path);
	return extension == "m3u" || extension == "m3u8" || extension == "pls";
}


bool
IsNetworkAddress(const std::string& path)
{
	return strncasecmp(path.c_str(), "http://", 7) == 0
		|| strncasecmp(path.c_str(), "https://", 8) == 0;
}


bool
IsSoundFileName(const std::string& name)
{
	std::string extension = Extension(name);
	for (const char* known : kSoundExtensions) {
		if (extension == known)
			return true;
	}
	return false;
}


bool
NaturalLess(const std::string& a, const std::string& b)
{
	size_t i = 0;
	size_t j = 0;
	while (i < a.size() && j < b.size()) {
		if (isdigit((unsigned char)a[i]) && isdigit((unsigned char)b[j])) {
			size_t aStart = i;
			size_t bStart = j;
			while (aStart < a.size() && a[aStart] == '0')
				aStart++;
			while (bStart < b.size() && b[bStart] == '0')
				bStart++;
			size_t aEnd = aStart;
			size_t bEnd = bStart;
			while (aEnd < a.size() && isdigit((unsigned char)a[aEnd]))
				aEnd++;
			while (bEnd < b.size() && isdigit((unsigned char)b[bEnd]))
				bEnd++;
			// With leading zeros skipped, the longer run is the larger number, and equal lengths
			// compare digit by digit; nothing is converted, so long runs cannot overflow. For
			// "track 07" and "track 10" the runs are "7" and "10", one digit against two, so 07
			// comes first.
			if (aEnd - aStart != bEnd - bStart)
				return aEnd - aStart < bEnd - bStart;
			int order = a.compare(aStart, aEnd - aStart, b, bStart, bEnd - bStart);
			if (order != 0)
				return order < 0;
			i = aEnd;
			j = bEnd;
			continue;
		}
		int ca = tolower((unsigned char)a[i]);
		int cb = tolower((unsigned char)b[j]);
		if (ca != cb)
			return ca < cb;
		i++;
		j++;
	}
	// At least one name has ended here, and the one with less left comes first. Names that differ
	// only in case or leading zeros, such as "A1" and "a01", fall to the plain comparison, so that
	// distinct names never count as equal.
	if (a.size() - i != b.size() - j)
		return a.size() - i < b.size() - j;
	return a < b;
}


PlaylistParser::PlaylistParser(bool pls, const EntryTaker& take)
	:
	fTake(take),
	fPls(pls),
	fFirst(true),
	fSkipping(false),
	fOverlong(0)
{
}


void
PlaylistParser::Take(const char* bytes, size_t size)
{
	const char* end = bytes + size;
	while (bytes < end) {
		const char* lineEnd = (const char*)memchr(bytes, '\n', end - bytes);
		const char* stop = lineEnd != nullptr ? lineEnd : end;
		if (fSkipping) {
			// The rest of a line too long to be an entry.
		} else if (fPending.empty() && lineEnd != nullptr
			&& (size_t)(stop - bytes) <= kLongestPlaylistLine) {
			_Line(bytes, stop - bytes);
		} else if (fPending.size() + (stop - bytes) > kLongestPlaylistLine) {
			fPending.clear();
			fSkipping = true;
			fFirst = false;
			fOverlong++;
		} else {
			fPending.append(bytes, stop - bytes);
			if (lineEnd != nullptr) {
				_Line(fPending.data(), fPending.size());
				fPending.clear();
			}
		}
		if (lineEnd == nullptr)
			break;
		fSkipping = false;
		bytes = lineEnd + 1;
	}
}


void
PlaylistParser::End()
{
	if (!fPending.empty() && !fSkipping)
		_Line(fPending.data(), fPending.size());
	fPending.clear();
	fSkipping = false;
	for (const auto& entry : fNumbered)
		fTake(entry.second);
	fNumbered.clear();
}


void
PlaylistParser::_Line(const char* line, size_t length)
{
	// An editor's byte order mark before the first line.
	if (fFirst && length >= 3 && memcmp(line, "\xef\xbb\xbf", 3) == 0) {
		line += 3;
		length -= 3;
	}
	fFirst = false;
	while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == ' '
		|| line[length - 1] == '\t'))
		length--;
	while (length > 0 && (line[0] == ' ' || line[0] == '\t')) {
		line++;
		length--;
	}
	if (length == 0)
		return;
	if (fPls) {
		if (length < 4 || strncasecmp(line, "File", 4) != 0)
			return;
		std::string text(line, length);
		size_t equals = text.find('=');
		if (equals == std::string::npos)
			return;
		char* numberEnd = nullptr;
		long number = strtol(text.c_str() + 4, &numberEnd, 10);
		if (numberEnd != text.c_str() + equals)
			return;
		std::string entry = Trimmed(text.substr(equals + 1));
		if (!entry.empty())
			fNumbered[number] = entry;
		return;
	}
	// #EXTM3U, #EXTINF and the other comments.
	if (line[0] == '#')
		return;
	fTake(std::string(line, length));
}


bool
ReadPlaylist(const std::string& path, std::vector<std::string>* entries, std::string* problem)
{
	struct stat status;
	int fd = OpenPlaylist(path, &status, problem);
	if (fd < 0)
		return false;
	int64 overlong = 0;
	bool read = ReadPlaylistFrom(
		fd, path, [entries](const std::string& entry) { entries->push_back(entry); }, &overlong,
		problem, [] { return false; });
	close(fd);
	return read;
}


void
FillSongList(const std::vector<std::string>& arguments, SongList* list,
	const PlaylistReporter& fail, const PlaylistReporter& note, const StopTest& stopping)
{
	Builder builder(list, fail, note, stopping);
	for (const std::string& argument : arguments)
		builder.Add(argument, true, 0);
	list->Finish();
}


PlayOrder::PlayOrder(int32 count, bool shuffle, bool loop, uint32 seed)
	:
	fCount(count),
	fPlace(0),
	fShuffle(false),
	fLoop(loop),
	fSeed(seed),
	fList(nullptr),
	fStop(nullptr),
	fComplete(true)
{
	if (shuffle && count > 0) {
		fShuffle = true;
		fOrder.resize(count);
		for (int32 i = 0; i < count; i++)
			fOrder[i] = i;
		_Shuffle(0);
	}
}


int32
PlayOrder::Current() const
{
	if (fCount == 0)
		return -1;
	return fShuffle ? fOrder[fPlace] : fPlace;
}


void
PlayOrder::Follow(const SongList* list, const std::atomic<bool>* stop)
{
	fList = list;
	fStop = stop;
	_Take();
}


bool
PlayOrder::HasNext() const
{
	return fCount > 0 && (fLoop || fPlace + 1 < fCount || !fComplete);
}


bool
PlayOrder::HasPrevious() const
{
	return fCount > 0 && (fLoop || fPlace > 0);
}


bool
PlayOrder::Next()
{
	_Take();
	if (fPlace + 1 >= fCount && !fComplete) {
		fList->WaitForMore(fCount, fStop);
		_Take();
		if (fPlace + 1 >= fCount && !fComplete)
			return false;
	}
	if (!HasNext())
		return false;
	if (++fPlace >= fCount) {
		fPlace = 0;
		// Each time round a shuffled list plays in a new order.
		if (fShuffle)
			_Shuffle(0);
	}
	return true;
}


bool
PlayOrder::Previous()
{
	_Take();
	if (!HasPrevious())
		return false;
	fPlace = fPlace > 0 ? fPlace - 1 : fCount - 1;
	return true;
}


void
PlayOrder::MoveTo(int32 place)
{
	if (place >= 0 && place < fCount)
		fPlace = place;
}


// The list's own order is no table: a million entries in order take no
// memory here.
void
PlayOrder::SetShuffle(bool shuffle)
{
	_Take();
	if (shuffle == fShuffle || fCount == 0)
		return;
	int32 current = Current();
	fShuffle = shuffle;
	if (shuffle) {
		fOrder.resize(fCount);
		for (int32 i = 0; i < fCount; i++)
			fOrder[i] = i;
		std::swap(fOrder[0], fOrder[fPlace]);
		fPlace = 0;
		_Shuffle(1);
		return;
	}
	std::vector<int32>().swap(fOrder);
	fPlace = current;
}


// What the list added since is put in: in its order, or each at a random
// place of what is still to play, which keeps that part of a shuffled order
// as likely as any other once the list is read.
void
PlayOrder::_Take()
{
	if (fList == nullptr)
		return;
	bool finished = fList->Finished();
	int32 count = fList->Count();
	if (count > fCount && fShuffle) {
		std::mt19937 random(fSeed);
		fSeed = random();
		fOrder.reserve(count);
		for (int32 entry = fCount; entry < count; entry++) {
			fOrder.push_back(entry);
			int32 last = (int32)fOrder.size() - 1;
			int32 first = fPlace + 1;
			if (last > first) {
				int32 place = first + (int32)(random() % (uint32)(last - first + 1));
				std::swap(fOrder[last], fOrder[place]);
			}
		}
	}
	if (count > fCount)
		fCount = count;
	fComplete = finished;
}


void
PlayOrder::_Shuffle(int32 first)
{
	std::mt19937 random(fSeed);
	fSeed = random();
	for (int32 i = fCount - 1; i > first; i--) {
		int32 j = first + (int32)(random() % (uint32)(i - first + 1));
		std::swap(fOrder[i], fOrder[j]);
	}
}
