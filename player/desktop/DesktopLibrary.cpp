/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's side of the desktop library: loads it once, when it is first
 * needed, and hands each call on.
 */
#include "desktop/DesktopLibrary.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "addons/SharedLibrary.h"
#include "base/ProgramFolder.h"


namespace {

// The library's entries, or null with the reason; loaded on the first call
// and kept until the player ends, as libpulse and sd-bus are.
const DesktopEntries*
Entries(std::string* problem)
{
	static std::string sProblem;
	static const DesktopEntries* sEntries = []() -> const DesktopEntries* {
		std::string folder = ProgramFolder();
		std::string path = folder + "/" + kDesktopLibraryName;
		if (access(path.c_str(), F_OK) != 0) {
			std::string installed = folder + "/" TUNERIDER_INSTALLED_LIBRARIES;
			char resolved[PATH_MAX];
			if (realpath(installed.c_str(), resolved) != nullptr)
				installed = resolved;
			path = installed + "/" + kDesktopLibraryName;
		}
		std::string reason;
		std::unique_ptr<SharedLibrary> library = SharedLibrary::Open(path, &reason);
		if (library == nullptr) {
			// The loader's reason names the file.
			sProblem = "cannot load " + reason;
			return nullptr;
		}
		// Kept until the player ends, as libpulse and sd-bus are.
		library->Keep();
		auto entries =
			reinterpret_cast<desktop_entries_function>(library->Symbol(kDesktopEntriesSymbol));
		const DesktopEntries* found = entries != nullptr ? entries() : nullptr;
		if (found == nullptr || found->size != sizeof(DesktopEntries)) {
			sProblem =
				std::string(kDesktopLibraryName) + " is not the one this player was built with";
			return nullptr;
		}
		return found;
	}();
	if (sEntries == nullptr)
		*problem = sProblem;
	return sEntries;
}

} // namespace


namespace DesktopLibrary {

SoundOutput*
ConnectPulse(const SoundOptions& options, std::string* problem)
{
	const DesktopEntries* entries = Entries(problem);
	return entries != nullptr ? entries->connectPulse(options, problem) : nullptr;
}


std::unique_ptr<AudioSource>
OpenCapture(const CaptureOptions& options, std::string* subject, std::string* problem)
{
	const DesktopEntries* entries = Entries(problem);
	if (entries == nullptr) {
		*subject = kCaptureServerName;
		return nullptr;
	}
	return entries->openCapture(options, subject, problem);
}


bool
ListSources(std::vector<SourceListing>* sources, std::string* problem)
{
	const DesktopEntries* entries = Entries(problem);
	return entries != nullptr && entries->listSources(sources, problem);
}


std::unique_ptr<PlaybackRemote>
StartMediaPlayer(PlaybackControl* control, PlaybackListener** listener)
{
	*listener = nullptr;
	// Without a session bus to connect to, the library is not even loaded.
	const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
	const char* runtime = getenv("XDG_RUNTIME_DIR");
	if ((address == nullptr || address[0] == '\0')
		&& (runtime == nullptr || access((std::string(runtime) + "/bus").c_str(), F_OK) != 0))
		return nullptr;
	std::string problem;
	const DesktopEntries* entries = Entries(&problem);
	std::unique_ptr<PlaybackRemote> server(
		entries != nullptr ? entries->startMediaPlayer(control) : nullptr);
	*listener = server.get();
	return server;
}

} // namespace DesktopLibrary
