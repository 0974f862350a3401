/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "SettingsStore.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <Errors.h>
#include <Message.h>


namespace {

status_t
ErrorFor(int error)
{
	return error == ENOMEM ? B_NO_MEMORY : B_ERROR;
}


bool
WriteAll(int fd, const char* data, size_t size)
{
	while (size > 0) {
		ssize_t written = write(fd, data, size);
		if (written < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		data += written;
		size -= written;
	}
	return true;
}


// Creates folder and the folders above it that are missing.
bool
MakeFolders(const std::string& folder)
{
	for (size_t slash = 1; slash != std::string::npos; slash = folder.find('/', slash + 1)) {
		std::string part = folder.substr(0, slash);
		if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
			return false;
	}
	return mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}


bool
Exists(const std::string& path)
{
	struct stat info;
	return lstat(path.c_str(), &info) == 0;
}

} // namespace


status_t
ParseSettings(const char* data, size_t size, BMessage* settings)
{
	settings->MakeEmpty();
	if (size > kMaxSettingsFileSize)
		return B_BAD_DATA;
	if (settings->Unflatten(data, static_cast<ssize_t>(size)) != B_OK) {
		settings->MakeEmpty();
		return B_BAD_DATA;
	}
	return B_OK;
}


bool
IsSettingsName(const char* name)
{
	if (name == nullptr || name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
		return false;
	for (const char* c = name; *c != '\0'; c++) {
		if (*c == '/' || static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
			return false;
	}
	return true;
}


SettingsStore::SettingsStore(const std::string& folder)
	:
	fFolder(folder)
{
}


std::string
SettingsStore::PathFor(const char* name) const
{
	return fFolder + "/" + name;
}


status_t
SettingsStore::Read(const char* name, BMessage* settings, std::string* problem) const
{
	settings->MakeEmpty();
	if (!IsSettingsName(name)) {
		*problem = "not a settings name";
		return B_BAD_VALUE;
	}
	std::string path = PathFor(name);
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0 && errno == ENOENT)
		return B_OK;

	std::string why;
	std::vector<char> data;
	if (fd < 0)
		why = strerror(errno);
	else {
		struct stat info;
		if (fstat(fd, &info) != 0)
			why = strerror(errno);
		else if (!S_ISREG(info.st_mode))
			why = "not a regular file";
		else if (static_cast<size_t>(info.st_size) > kMaxSettingsFileSize)
			why = "larger than a settings file can be";
		else {
			data.resize(info.st_size);
			size_t got = 0;
			while (got < data.size()) {
				ssize_t count = read(fd, data.data() + got, data.size() - got);
				if (count < 0 && errno == EINTR)
					continue;
				if (count <= 0) {
					why = count < 0 ? strerror(errno) : "shorter than it claimed";
					break;
				}
				got += count;
			}
		}
		close(fd);
	}
	if (why.empty()) {
		if (ParseSettings(data.data(), data.size(), settings) == B_OK)
			return B_OK;
		why = "not a flattened settings message";
	}

	std::string movedTo;
	if (_MoveAside(path, &movedTo) == B_OK)
		*problem = "cannot be read (" + why + "); moved aside as " + movedTo;
	else {
		*problem = "cannot be read (" + why + ") nor moved aside (" + strerror(errno)
			+ "); left in place";
	}
	return B_BAD_DATA;
}


status_t
SettingsStore::_MoveAside(const std::string& path, std::string* movedTo) const
{
	std::string target = path + ".corrupt";
	for (int attempt = 1; Exists(target); attempt++) {
		if (attempt > 999) {
			errno = EEXIST;
			return B_ERROR;
		}
		target = path + ".corrupt." + std::to_string(attempt);
	}
	if (rename(path.c_str(), target.c_str()) != 0)
		return ErrorFor(errno);
	*movedTo = target;
	return B_OK;
}


status_t
SettingsStore::Write(const char* name, const BMessage& settings, std::string* problem) const
{
	if (!IsSettingsName(name)) {
		*problem = "not a settings name";
		return B_BAD_VALUE;
	}
	ssize_t size = settings.FlattenedSize();
	if (size < 0) {
		*problem = "settings cannot be flattened";
		return B_BAD_VALUE;
	}
	std::vector<char> data(size);
	if (settings.Flatten(data.data(), size) != B_OK) {
		*problem = "settings cannot be flattened";
		return B_BAD_VALUE;
	}
	if (!MakeFolders(fFolder)) {
		*problem = fFolder + ": " + strerror(errno);
		return ErrorFor(errno);
	}

	// A temporary file in the same folder, synced before it replaces the old
	// one, so that the rename is the only moment the name changes content.
	std::string path = PathFor(name);
	std::string temporary = fFolder + "/." + name + ".XXXXXX";
	int fd = mkostemp(&temporary[0], O_CLOEXEC);
	if (fd < 0) {
		*problem = strerror(errno);
		return ErrorFor(errno);
	}
	bool written = WriteAll(fd, data.data(), data.size()) && fchmod(fd, 0644) == 0
		&& fsync(fd) == 0;
	int error = errno;
	if (close(fd) != 0 && written) {
		written = false;
		error = errno;
	}
	if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
		if (written)
			error = errno;
		unlink(temporary.c_str());
		*problem = strerror(error);
		return ErrorFor(error);
	}

	int folder = open(fFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (folder >= 0) {
		fsync(folder);
		close(folder);
	}
	return B_OK;
}


status_t
SettingsStore::Remove(const char* name, std::string* problem) const
{
	if (!IsSettingsName(name)) {
		*problem = "not a settings name";
		return B_BAD_VALUE;
	}
	if (unlink(PathFor(name).c_str()) != 0 && errno != ENOENT) {
		*problem = strerror(errno);
		return ErrorFor(errno);
	}
	return B_OK;
}


std::string
DefaultSettingsFolder()
{
	const char* config = getenv("XDG_CONFIG_HOME");
	if (config != nullptr && config[0] == '/')
		return std::string(config) + "/tunerider";
	// Relative paths are ignored, as the XDG rules say: they would name a
	// different folder from each working folder.
	const char* home = getenv("HOME");
	if (home != nullptr && home[0] == '/')
		return std::string(home) + "/.config/tunerider";
	return std::string();
}
