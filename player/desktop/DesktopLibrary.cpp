/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's side of the desktop library and the decoder library: loads
 * each once, when it is first needed, and hands each call on.
 */
#include "desktop/DesktopLibrary.h"
#include "desktop/DecoderLibrary.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "addons/SharedLibrary.h"
#include "base/ProgramFolder.h"


namespace {

// The entries of the library of that name beside the program (or where the
// installed program's libraries are), or null with the reason; loaded on the
// first call and kept until the player ends, as what it links is.
const void*
LoadEntries(const char* name, const char* symbol, std::string* problem)
{
	std::string folder = ProgramFolder();
	std::string path = folder + "/" + name;
	if (access(path.c_str(), F_OK) != 0) {
		std::string installed = folder + "/" TUNERIDER_INSTALLED_LIBRARIES;
		char resolved[PATH_MAX];
		if (realpath(installed.c_str(), resolved) != nullptr)
			installed = resolved;
		path = installed + "/" + name;
	}
	std::string reason;
	std::unique_ptr<SharedLibrary> library = SharedLibrary::Open(path, &reason);
	if (library == nullptr) {
		// The loader's reason names the file.
		*problem = "cannot load " + reason;
		return nullptr;
	}
	library->Keep();
	typedef const void* (*entries_function)();
	auto entries = reinterpret_cast<entries_function>(library->Symbol(symbol));
	const void* found = entries != nullptr ? entries() : nullptr;
	// Each set of entries starts with its size as the library was built: a
	// library of another build of the player is refused rather than called.
	if (found == nullptr) {
		*problem = std::string(name) + " is not the one this player was built with";
		return nullptr;
	}
	return found;
}


template <typename Entries>
const Entries*
Checked(const void* found, const char* name, std::string* problem)
{
	if (found != nullptr && static_cast<const Entries*>(found)->size != sizeof(Entries)) {
		*problem = std::string(name) + " is not the one this player was built with";
		return nullptr;
	}
	return static_cast<const Entries*>(found);
}


const DesktopEntries*
Entries(std::string* problem)
{
	static std::string sProblem;
	static const DesktopEntries* sEntries =
		Checked<DesktopEntries>(LoadEntries(kDesktopLibraryName, kDesktopEntriesSymbol, &sProblem),
			kDesktopLibraryName, &sProblem);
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


namespace DecoderLibrary {

// Loaded with the first stream or list that needs it; the reason it cannot
// be, told to each that asks.
static const DecoderEntries*
Decoders(std::string* problem)
{
	static std::string sProblem;
	static const DecoderEntries* sEntries =
		Checked<DecoderEntries>(LoadEntries(kDecoderLibraryName, kDecoderEntriesSymbol, &sProblem),
			kDecoderLibraryName, &sProblem);
	if (sEntries == nullptr)
		*problem = sProblem;
	return sEntries;
}


std::unique_ptr<StreamDecoder>
OpenStream(const std::string& url, const StreamOpenOptions& options, std::string* error)
{
	const DecoderEntries* entries = Decoders(error);
	return entries != nullptr ? entries->openStream(url, options, error) : nullptr;
}


bool
FetchText(const std::string& url, size_t limit, std::string* text, std::string* problem,
	const std::function<bool()>& stopping)
{
	const DecoderEntries* entries = Decoders(problem);
	return entries != nullptr && entries->fetchText(url, limit, text, problem, stopping);
}

} // namespace DecoderLibrary
