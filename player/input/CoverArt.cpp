/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/CoverArt.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/WriteAll.h"
#include "input/AudioSource.h"


namespace {

// The song heard, those read ahead of it, and the one before, whose picture
// a widget may still be fetching as the song changes.
const size_t kKeptPictures = 4;


const char*
Extension(const std::string& type)
{
	if (type == "image/png")
		return "png";
	if (type == "image/gif")
		return "gif";
	if (type == "image/webp")
		return "webp";
	if (type == "image/bmp")
		return "bmp";
	return "jpg";
}


// How fitting a name is for a folder's cover, 0 for not at all: cover.jpg
// and cover.png before folder.*, a picture's extension in any case.
int
CoverRank(const char* name)
{
	const char* dot = strrchr(name, '.');
	if (dot == nullptr)
		return 0;
	std::string stem(name, dot - name);
	int rank = 0;
	if (strcasecmp(stem.c_str(), "cover") == 0)
		rank = 4;
	else if (strcasecmp(stem.c_str(), "folder") == 0)
		rank = 2;
	else
		return 0;
	const char* extension = dot + 1;
	if (strcasecmp(extension, "jpg") == 0 || strcasecmp(extension, "jpeg") == 0
		|| strcasecmp(extension, "png") == 0) {
		return rank;
	}
	if (strcasecmp(extension, "gif") == 0 || strcasecmp(extension, "webp") == 0
		|| strcasecmp(extension, "bmp") == 0) {
		return rank - 1;
	}
	return 0;
}

} // namespace


std::string
FolderCover(const std::string& folder)
{
	DIR* directory = opendir(folder.c_str());
	if (directory == nullptr)
		return "";
	std::string best;
	int bestRank = 0;
	while (dirent* entry = readdir(directory)) {
		int rank = CoverRank(entry->d_name);
		// Ties go to the first name in byte order, the same every run.
		if (rank > bestRank || (rank == bestRank && rank > 0 && entry->d_name < best)) {
			std::string path = folder + "/" + entry->d_name;
			struct stat status;
			if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
				continue;
			best = entry->d_name;
			bestRank = rank;
		}
	}
	closedir(directory);
	return best.empty() ? "" : folder + "/" + best;
}


CoverArt::CoverArt() :
	fFolderTried(false),
	fCount(0)
{
}


CoverArt::~CoverArt()
{
	for (const std::string& file : fFiles)
		unlink(file.c_str());
	if (!fFolder.empty())
		rmdir(fFolder.c_str());
}


void
CoverArt::Find(AudioSource& source)
{
	if (source.Path().empty() || source.Path().find("://") != std::string::npos)
		return;
	std::string written = _Written(source);
	if (!written.empty()) {
		source.SetArtPath(written);
		return;
	}
	size_t slash = source.Path().find_last_of('/');
	std::string folder = slash == std::string::npos ? "." : source.Path().substr(0, slash);
	std::string cover = FolderCover(folder);
	if (!cover.empty())
		source.SetArtPath(cover);
}


std::string
CoverArt::_Written(const AudioSource& source)
{
	if (source.Picture().empty())
		return "";
	if (!fFolderTried) {
		fFolderTried = true;
		const char* runtime = getenv("XDG_RUNTIME_DIR");
		if (runtime != nullptr && runtime[0] == '/') {
			std::string folder = std::string(runtime) + "/tunerider-" + std::to_string(getpid());
			if (mkdir(folder.c_str(), 0700) == 0)
				fFolder = folder;
		}
	}
	if (fFolder.empty())
		return "";
	// A name of its own for each, as a widget may keep a picture by its URL.
	std::string path =
		fFolder + "/cover-" + std::to_string(++fCount) + "." + Extension(source.PictureType());
	int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
	if (file < 0)
		return "";
	bool whole = WriteAll(file, source.Picture().data(), source.Picture().size()) == 0;
	close(file);
	if (!whole) {
		unlink(path.c_str());
		return "";
	}
	fFiles.push_back(path);
	while (fFiles.size() > kKeptPictures) {
		unlink(fFiles.front().c_str());
		fFiles.pop_front();
	}
	return path;
}
