/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "base/WriteAll.h"
#include "settings/SettingsStore.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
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


// Creates folder, and the one above it where that is missing too (the
// .config of a home that has none yet), but nothing further up: a home
// folder that is not there (HOME=/nonexistent, a service's user) is a
// mistake to report, not a folder to make, root or not.
bool
MakeFolders(const std::string& folder)
{
	if (mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST)
		return true;
	size_t slash = folder.find_last_of('/');
	if (errno != ENOENT || slash == std::string::npos || slash == 0)
		return false;
	std::string above = folder.substr(0, slash);
	if (mkdir(above.c_str(), 0755) != 0 && errno != EEXIST)
		return false;
	return mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}


bool
Exists(const std::string& path)
{
	struct stat info;
	return lstat(path.c_str(), &info) == 0;
}


// Held while a run changes the folder; a run that dies lets go with it.
const char* const kLockName = ".lock";
// A run that holds the lock longer than this is stuck; better to report than
// to hang with it.
const int kLockTries = 200;
const useconds_t kLockWait = 50000;

// Temporary files are ".NAME" kTemporaryMark "PID-XXXXXX": the process id
// tells whether their writer is still there.
const char* const kTemporaryMark = ".tmp-";
// A writer holds the lock for milliseconds; its file is stale long before this.
const time_t kStaleSeconds = 60;


enum ReadOutcome {
	kRead,			// the settings, or nothing stored
	kNotSettings,	// a regular file whose content does not parse
	kUnreadable		// cannot be opened, is no regular file, or is too large
};


// The bytes of the file at path, none when there is none. Never blocks: a
// FIFO or device at path is opened without waiting for a writer and refused
// by its type. A file that ends before its size is kNotSettings, with what
// was there.
ReadOutcome
ReadBytes(const std::string& path, std::vector<char>* data, std::string* why,
	bool* found = nullptr)
{
	data->clear();
	if (found != nullptr)
		*found = false;
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
	if (fd < 0) {
		if (errno == ENOENT)
			return kRead;
		*why = strerror(errno);
		return kUnreadable;
	}
	if (found != nullptr)
		*found = true;
	struct stat info;
	ReadOutcome outcome = kRead;
	if (fstat(fd, &info) != 0) {
		*why = strerror(errno);
		outcome = kUnreadable;
	} else if (S_ISDIR(info.st_mode)) {
		*why = "is a folder";
		outcome = kUnreadable;
	} else if (!S_ISREG(info.st_mode)) {
		*why = "not a regular file";
		outcome = kUnreadable;
	} else if (static_cast<size_t>(info.st_size) > kMaxSettingsFileSize) {
		*why = "larger than a settings file can be";
		outcome = kUnreadable;
	} else {
		data->resize(info.st_size);
		size_t got = 0;
		while (got < data->size()) {
			ssize_t count = read(fd, data->data() + got, data->size() - got);
			if (count < 0 && errno == EINTR)
				continue;
			if (count <= 0) {
				*why = count < 0 ? strerror(errno) : "shorter than it claimed";
				outcome = count < 0 ? kUnreadable : kNotSettings;
				data->resize(got);
				break;
			}
			got += count;
		}
	}
	close(fd);
	return outcome;
}


// ReadBytes(), parsed. With bytes, also gives the file's bytes as read.
ReadOutcome
ReadStored(const std::string& path, BMessage* settings, std::string* why,
	std::vector<char>* bytes = nullptr)
{
	settings->MakeEmpty();
	std::vector<char> data;
	bool found;
	ReadOutcome outcome = ReadBytes(path, &data, why, &found);
	if (outcome == kRead && found && ParseSettings(data.data(), data.size(), settings) != B_OK) {
		*why = "not a flattened settings message";
		outcome = kNotSettings;
	}
	if (bytes != nullptr)
		*bytes = std::move(data);
	return outcome;
}


// What tells one state of a file from the next while it is written in place.
struct FileStamp {
	bool	exists = false;
	dev_t	device = 0;
	ino_t	inode = 0;
	off_t	size = 0;
	timespec modified = {};
	timespec changed = {};

	bool
	operator==(const FileStamp& other) const
	{
		return exists == other.exists && device == other.device && inode == other.inode
			&& size == other.size && modified.tv_sec == other.modified.tv_sec
			&& modified.tv_nsec == other.modified.tv_nsec
			&& changed.tv_sec == other.changed.tv_sec
			&& changed.tv_nsec == other.changed.tv_nsec;
	}
};


FileStamp
StampOf(const std::string& path)
{
	FileStamp stamp;
	struct stat info;
	if (stat(path.c_str(), &info) != 0)
		return stamp;
	stamp.exists = true;
	stamp.device = info.st_dev;
	stamp.inode = info.st_ino;
	stamp.size = info.st_size;
	stamp.modified = info.st_mtim;
	stamp.changed = info.st_ctim;
	return stamp;
}


// An editor saves in place: it empties the file, then writes it, in as many
// pieces as it likes. A file that does not parse is taken as it is only once
// it has stayed as it is for a while; one still changing after the longest
// wait is taken as damaged.
const useconds_t kSettleCheck = 20000;
const int kSettleQuietChecks = 25;
const int kSettleMostChecks = 250;


// ReadStored(), but a file that does not parse is waited for until it
// settles, and read again whenever it changed meanwhile.
ReadOutcome
ReadSettled(const std::string& path, BMessage* settings, std::string* why,
	std::vector<char>* bytes)
{
	FileStamp stamp = StampOf(path);
	ReadOutcome outcome = ReadStored(path, settings, why, bytes);
	int quiet = 0;
	for (int checks = 0; outcome == kNotSettings && checks < kSettleMostChecks; checks++) {
		usleep(kSettleCheck);
		FileStamp now = StampOf(path);
		if (now == stamp) {
			if (++quiet >= kSettleQuietChecks)
				break;
			continue;
		}
		quiet = 0;
		stamp = now;
		outcome = ReadStored(path, settings, why, bytes);
	}
	return outcome;
}


status_t
MoveAside(const std::string& path, std::string* movedTo)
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


std::string
FolderOf(const std::string& path)
{
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}


// Where a store under path writes: path itself, or the file that a link at
// path leads to, as dotfiles kept elsewhere want. Writing through a link
// trusts whoever made it, so only the user's own link in a folder that no one
// else may change leads anywhere; why tells what stands in the way.
bool
WritePlace(const std::string& folder, const std::string& path, std::string* where,
	std::string* why)
{
	*where = path;
	struct stat link;
	if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
		return true;
	const uid_t user = geteuid();
	struct stat info;
	if (stat(folder.c_str(), &info) != 0) {
		*why = std::string("a link in a folder that cannot be checked (") + strerror(errno)
			+ "); not written through";
		return false;
	}
	if (info.st_uid != user || link.st_uid != user) {
		*why = std::string("a link ") + (link.st_uid != user ? "that is" : "in a folder that is")
			+ " not the user's own; not written through";
		return false;
	}
	if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
		char mode[8];
		snprintf(mode, sizeof(mode), "%04o", (unsigned)(info.st_mode & 07777));
		*why = std::string("a link in a folder that others may write to (mode ") + mode
			+ "); not written through";
		return false;
	}
	char* resolved = realpath(path.c_str(), nullptr);
	if (resolved == nullptr) {
		*why = std::string("a link that leads nowhere (") + strerror(errno)
			+ "); not written through";
		return false;
	}
	std::string target = resolved;
	free(resolved);
	if (stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
		*why = "a link to " + target + ", which is not a regular file; not written through";
		return false;
	}
	if (info.st_uid != user) {
		*why = "a link to " + target + ", which is not the user's own; not written through";
		return false;
	}
	*where = target;
	return true;
}


// The process id in a temporary file's name, or -1 when name is none.
pid_t
TemporaryWriter(const char* name)
{
	if (name[0] != '.')
		return -1;
	const char* mark = strstr(name, kTemporaryMark);
	if (mark == nullptr)
		return -1;
	for (const char* next; (next = strstr(mark + 1, kTemporaryMark)) != nullptr;)
		mark = next;
	const char* digits = mark + strlen(kTemporaryMark);
	const char* c = digits;
	pid_t pid = 0;
	while (*c >= '0' && *c <= '9' && c - digits < 10)
		pid = pid * 10 + (*c++ - '0');
	if (c == digits || *c != '-' || strlen(c + 1) != 6 || pid <= 0)
		return -1;
	return pid;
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
	switch (ReadStored(PathFor(name), settings, problem)) {
		case kRead:
			return B_OK;
		case kNotSettings:
			return B_BAD_DATA;
		default:
			return B_ERROR;
	}
}


int
SettingsStore::_Lock(std::string* problem) const
{
	if (!MakeFolders(fFolder)) {
		*problem = std::string("the folder cannot be made (") + strerror(errno) + ")";
		return -1;
	}
	std::string path = fFolder + "/" + kLockName;
	int flags = O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
	int fd = open(path.c_str(), O_RDWR | flags, 0644);
	// Another user's lock file locks as well read-only.
	if (fd < 0 && errno == EACCES)
		fd = open(path.c_str(), O_RDONLY | flags, 0644);
	if (fd < 0) {
		*problem = std::string("the folder cannot be locked (") + strerror(errno) + ")";
		return -1;
	}
	for (int tries = 0; tries < kLockTries; tries++) {
		if (flock(fd, LOCK_EX | LOCK_NB) == 0)
			return fd;
		if (errno != EWOULDBLOCK && errno != EINTR) {
			*problem = std::string("the folder cannot be locked (") + strerror(errno) + ")";
			close(fd);
			return -1;
		}
		usleep(kLockWait);
	}
	*problem = "the folder is locked by another run for too long";
	close(fd);
	return -1;
}


// Under the lock no writer of the store is at work, but one from a run that
// did not lock, or whose process id came back, may be: only files of writers
// that are gone, or old ones, go.
void
SettingsStore::_RemoveStaleTemporaries() const
{
	DIR* folder = opendir(fFolder.c_str());
	if (folder == nullptr)
		return;
	time_t now = time(nullptr);
	while (dirent* entry = readdir(folder)) {
		pid_t writer = TemporaryWriter(entry->d_name);
		if (writer < 0)
			continue;
		std::string path = fFolder + "/" + entry->d_name;
		struct stat info;
		if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
			continue;
		bool gone = kill(writer, 0) != 0 && errno == ESRCH;
		if (gone || now - info.st_mtime > kStaleSeconds)
			unlink(path.c_str());
	}
	closedir(folder);
}


status_t
SettingsStore::Update(const char* name, const Change& change, std::string* problem,
	std::string* movedTo) const
{
	if (!IsSettingsName(name)) {
		*problem = "not a settings name";
		return B_BAD_VALUE;
	}
	int lock = _Lock(problem);
	if (lock < 0)
		return B_ERROR;
	_RemoveStaleTemporaries();

	std::string path = PathFor(name);
	BMessage settings;
	std::string why;
	std::vector<char> stored;
	ReadOutcome outcome = ReadSettled(path, &settings, &why, &stored);
	status_t status = B_OK;
	if (outcome == kUnreadable) {
		*problem = "cannot be read (" + why + "); left alone";
		status = B_ERROR;
	}
	std::vector<char> data;
	if (status == B_OK) {
		change(&settings);
		ssize_t size = settings.FlattenedSize();
		if (size < 0) {
			*problem = "settings cannot be flattened";
			status = B_BAD_VALUE;
		} else if (static_cast<size_t>(size) > kMaxSettingsFileSize) {
			// It would be refused when read back, with everything in it.
			*problem = "settings of " + std::to_string(size)
				+ " bytes are larger than a settings file can be ("
				+ std::to_string(kMaxSettingsFileSize) + " bytes); not stored";
			status = B_BAD_VALUE;
		} else {
			data.resize(size);
			if (settings.Flatten(data.data(), size) != B_OK) {
				*problem = "settings cannot be flattened";
				status = B_BAD_VALUE;
			}
		}
	}
	// Most runs end with the settings they started with: a file that holds
	// them already is not written again, nor synced to the disk, and a link
	// that could not be written through does not matter.
	bool needed = status == B_OK && !(outcome == kRead && data == stored);
	std::string where;
	if (needed && !WritePlace(fFolder, path, &where, &why)) {
		*problem = why;
		status = B_ERROR;
	}
	if (status == B_OK && outcome == kNotSettings) {
		std::string target;
		status = MoveAside(where, &target);
		// Removed meanwhile by someone who does not lock: nothing to keep.
		if (status != B_OK && errno == ENOENT)
			status = B_OK;
		else if (status != B_OK)
			*problem = "cannot be read (" + why + ") nor moved aside (" + strerror(errno) + ")";
		else if (movedTo != nullptr)
			*movedTo = target;
	}
	if (status == B_OK && needed)
		status = _Replace(where, data, problem);
	close(lock);
	return status;
}


status_t
SettingsStore::ReadText(const char* name, std::string* text, std::string* problem) const
{
	text->clear();
	if (!IsSettingsName(name)) {
		*problem = "not a settings name";
		return B_BAD_VALUE;
	}
	std::vector<char> data;
	if (ReadBytes(PathFor(name), &data, problem) == kUnreadable)
		return B_ERROR;
	text->assign(data.begin(), data.end());
	return B_OK;
}


status_t
SettingsStore::UpdateText(const char* name, const TextChange& change, std::string* problem) const
{
	if (!IsSettingsName(name)) {
		*problem = "not a settings name";
		return B_BAD_VALUE;
	}
	int lock = _Lock(problem);
	if (lock < 0)
		return B_ERROR;
	_RemoveStaleTemporaries();
	std::string path = PathFor(name);
	std::vector<char> stored;
	std::string why;
	status_t status = B_OK;
	if (ReadBytes(path, &stored, &why) == kUnreadable) {
		*problem = "cannot be read (" + why + "); left alone";
		status = B_ERROR;
	}
	std::string text(stored.begin(), stored.end());
	if (status == B_OK)
		change(&text);
	std::string where;
	if (status == B_OK && text.size() > kMaxSettingsFileSize) {
		*problem = "larger than a settings file can be; not stored";
		status = B_BAD_VALUE;
	} else if (status == B_OK && text != std::string(stored.begin(), stored.end())) {
		if (!WritePlace(fFolder, path, &where, &why)) {
			*problem = why;
			status = B_ERROR;
		} else
			status = _Replace(where, std::vector<char>(text.begin(), text.end()), problem);
	}
	close(lock);
	return status;
}


status_t
SettingsStore::Write(const char* name, const BMessage& settings, std::string* problem) const
{
	return Update(
		name, [&settings](BMessage* stored) { *stored = settings; }, problem);
}


status_t
SettingsStore::_Replace(const std::string& path, const std::vector<char>& data,
	std::string* problem) const
{
	// A temporary file in the same folder, synced before it replaces the old
	// one, so that the rename is the only moment the name changes content.
	std::string folder = FolderOf(path);
	std::string temporary = folder + "/." + path.substr(path.rfind('/') + 1) + kTemporaryMark
		+ std::to_string(getpid()) + "-XXXXXX";
	int fd = mkostemp(&temporary[0], O_CLOEXEC);
	if (fd < 0) {
		*problem = strerror(errno);
		return ErrorFor(errno);
	}
	int error = WriteAll(fd, data.data(), data.size());
	bool written = error == 0 && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
	if (!written && error == 0)
		error = errno;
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

	int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (folderFd >= 0) {
		fsync(folderFd);
		close(folderFd);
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
	std::string path = PathFor(name);
	if (!Exists(path))
		return B_OK;
	int lock = _Lock(problem);
	if (lock < 0)
		return B_ERROR;
	_RemoveStaleTemporaries();
	status_t status = B_OK;
	if (unlink(path.c_str()) != 0 && errno != ENOENT) {
		*problem = strerror(errno);
		status = ErrorFor(errno);
	}
	close(lock);
	return status;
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
