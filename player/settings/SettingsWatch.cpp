/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "settings/SettingsWatch.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

// Replaced by rename, as the store writes; written in place, as an editor or
// a script may, whose half-written file the reader refuses until it is
// whole; removed, as `settings reset` does.
const uint32_t kFileEvents =
	IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM;
// The folder itself going, and a folder coming in its place.
const uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF;
const uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;

} // namespace


SettingsWatch::SettingsWatch()
	:
	fNotify(-1),
	fWake{-1, -1},
	fFolderWatch(-1),
	fParentWatch(-1)
{
}


SettingsWatch::~SettingsWatch()
{
	Stop();
}


bool
SettingsWatch::Start(const std::string& folder, const std::vector<std::string>& names,
	const Changed& changed, std::string* problem)
{
	Stop();
	// The store makes the folder with its first write; watched from the
	// start, a first `settings set` is seen too.
	if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
		*problem = strerror(errno);
		return false;
	}
	fNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	if (fNotify < 0) {
		*problem = strerror(errno);
		return false;
	}
	fFolder = folder;
	while (fFolder.size() > 1 && fFolder.back() == '/')
		fFolder.pop_back();
	size_t slash = fFolder.rfind('/');
	std::string parent = ".";
	if (slash != std::string::npos)
		parent = slash == 0 ? "/" : fFolder.substr(0, slash);
	fFolderName = slash == std::string::npos ? fFolder : fFolder.substr(slash + 1);
	fFolderWatch =
		inotify_add_watch(fNotify, fFolder.c_str(), kFileEvents | kFolderEvents | IN_ONLYDIR);
	if (fFolderWatch < 0 || pipe2(fWake, O_CLOEXEC | O_NONBLOCK) != 0) {
		*problem = strerror(errno);
		Stop();
		return false;
	}
	fParent = parent;
	fNames = names;
	fChanged = changed;
	fThread = std::thread(&SettingsWatch::_Run, this);
	return true;
}


void
SettingsWatch::Stop()
{
	if (fThread.joinable()) {
		char byte = 0;
		while (write(fWake[1], &byte, 1) < 0 && errno == EINTR) {
		}
		fThread.join();
	}
	for (int* descriptor : {&fNotify, &fWake[0], &fWake[1]}) {
		if (*descriptor >= 0)
			close(*descriptor);
		*descriptor = -1;
	}
	fFolderWatch = fParentWatch = -1;
}


void
SettingsWatch::_Arm()
{
	// A folder moved away is still watched where it went: its changes are
	// no longer the settings'.
	if (fFolderWatch >= 0)
		inotify_rm_watch(fNotify, fFolderWatch);
	// The parent is watched only while no folder is at the path: it is
	// often a busy one (/tmp, ~/.config), and each of its changes would
	// wake the watch. Watched before the path is tried, a folder that comes
	// in between is seen.
	if (fParentWatch < 0 && fFolder != "/")
		fParentWatch = inotify_add_watch(fNotify, fParent.c_str(), kParentEvents);
	fFolderWatch =
		inotify_add_watch(fNotify, fFolder.c_str(), kFileEvents | kFolderEvents | IN_ONLYDIR);
	if (fFolderWatch >= 0 && fParentWatch >= 0) {
		inotify_rm_watch(fNotify, fParentWatch);
		fParentWatch = -1;
	}
}


void
SettingsWatch::_Run()
{
	alignas(struct inotify_event) char buffer[16 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
	for (;;) {
		struct pollfd waits[2] = {{fNotify, POLLIN, 0}, {fWake[0], POLLIN, 0}};
		if (poll(waits, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			return;
		}
		bool poked = false;
		if (waits[1].revents != 0) {
			char bytes[64];
			ssize_t count = read(fWake[0], bytes, sizeof(bytes));
			if (count <= 0 || memchr(bytes, 0, count) != nullptr)
				return;
			poked = true;
		}
		// One call per name however many events came for it at once.
		std::vector<bool> seen(fNames.size(), poked);
		bool replaced = false;
		ssize_t size = waits[0].revents != 0 ? read(fNotify, buffer, sizeof(buffer)) : 0;
		for (ssize_t at = 0; size > 0 && at < size;) {
			const struct inotify_event* event = (const struct inotify_event*)(buffer + at);
			at += sizeof(struct inotify_event) + event->len;
			if (event->wd == fParentWatch) {
				if (event->len != 0 && fFolderName == event->name)
					replaced = true;
				continue;
			}
			if (event->wd != fFolderWatch)
				continue;
			if ((event->mask & (kFolderEvents | IN_IGNORED)) != 0)
				replaced = true;
			if (event->len == 0)
				continue;
			for (size_t i = 0; i < fNames.size(); i++) {
				if (fNames[i] == event->name)
					seen[i] = true;
			}
		}
		// Whatever the folder at the path holds now may differ from what was
		// there, file by file.
		if (replaced) {
			_Arm();
			seen.assign(fNames.size(), true);
		}
		for (size_t i = 0; i < fNames.size(); i++) {
			if (seen[i])
				fChanged(fNames[i]);
		}
	}
}
