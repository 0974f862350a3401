/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The sound server and the session bus, in a library of their own: libpulse
 * and libsystemd bring about half of the player's libraries with them, and a
 * run that plays no sound and listens to no desktop (titles for a script, a
 * silent terminal, the settings commands) starts without loading any of
 * them. The player reaches it through DesktopLibrary::ConnectPulse(),
 * OpenCapture(), ListSources() and StartMediaPlayer(), which load it on their
 * first call and forward to the functions of the same names in it; the first
 * three fail with the reason when it cannot be loaded, the last quietly.
 */
#ifndef DESKTOP_LIBRARY_H
#define DESKTOP_LIBRARY_H

#include <SupportDefs.h>

#include <memory>
#include <string>
#include <vector>

#include "input/CaptureSource.h"
#include "output/SoundOutput.h"
#include "remote/PlaybackControl.h"


// Beside the program in a build folder, beside libbe.so once installed;
// looked for there by path, as a run path is lost on the sanitizers' way to
// the loader.
static const char* const kDesktopLibraryName = "libtunerider-desktop.so";
// Its one exported symbol: a function that returns its entries.
static const char* const kDesktopEntriesSymbol = "tunerider_desktop_entries";

struct DesktopEntries {
	// sizeof(DesktopEntries) as the library was built: a library of another
	// build of the player is refused rather than called.
	uint32				size;
	SoundOutput*		(*connectPulse)(const SoundOptions& options, std::string* problem);
	std::unique_ptr<AudioSource> (*openCapture)(const CaptureOptions& options,
							std::string* subject, std::string* problem);
	bool				(*listSources)(std::vector<SourceListing>* sources,
							std::string* problem);
	// The MPRIS server's start: null without a session bus.
	PlaybackRemote*		(*startMediaPlayer)(PlaybackControl* control);
};

typedef const DesktopEntries* (*desktop_entries_function)();


// The player's side: what it calls for the desktop, in its own program.
namespace DesktopLibrary {

SoundOutput* ConnectPulse(const SoundOptions& options, std::string* problem);
std::unique_ptr<AudioSource> OpenCapture(const CaptureOptions& options,
	std::string* subject, std::string* problem);
bool ListSources(std::vector<SourceListing>* sources, std::string* problem);
// The MPRIS server for control, and in *listener what the player tells of
// its changes; null, with *listener null, without a session bus or the
// library.
std::unique_ptr<PlaybackRemote> StartMediaPlayer(PlaybackControl* control,
	PlaybackListener** listener);

} // namespace DesktopLibrary

#endif // DESKTOP_LIBRARY_H
