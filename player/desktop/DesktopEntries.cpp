/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The desktop library's side: its entries, the only symbol it exports.
 */
#include "desktop/DesktopLibrary.h"
#include "remote/MediaPlayerServer.h"
#include "output/PulseOutput.h"


extern "C" __attribute__((visibility("default"))) const DesktopEntries*
tunerider_desktop_entries()
{
	static const DesktopEntries entries = {
		sizeof(DesktopEntries),
		ConnectPulse,
		OpenCapture,
		ListSources,
		MediaPlayerServer::Start,
	};
	return &entries;
}
