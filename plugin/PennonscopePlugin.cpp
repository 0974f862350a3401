/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "PennonscopePlugin.h"

#include <stdlib.h>
#include <string.h>

#include "DisplaySettings.h"


PennonscopePlugin::PennonscopePlugin(TuneRiderController* controller)
	:
	song_name(nullptr),
	controller(controller),
	title(nullptr),
	title_size(0)
{
	// Fully cleared so change detection never compares bytes nobody wrote.
	memset(shown_bargraph, 0, sizeof(shown_bargraph));
	memset(&shown_bands, 0, sizeof(shown_bands));
	shown_bands.style = kNoShownStyle;
	_MakeRoomForTitle();
}


PennonscopePlugin::~PennonscopePlugin()
{
	free(song_name);
	free(title);
}


void
PennonscopePlugin::SetName(const char* name)
{
	free(song_name);
	song_name = name != nullptr ? strdup(name) : nullptr;
	_MakeRoomForTitle();
	force_refresh.store(true, std::memory_order_release);
}


void
PennonscopePlugin::_MakeRoomForTitle()
{
	size_t size = _TitleSize(song_name);
	if (size <= title_size)
		return;
	// Without more room the renderer cuts the title short; the old room
	// stays.
	char* room = static_cast<char*>(malloc(size));
	if (room == nullptr)
		return;
	free(title);
	title = room;
	title_size = size;
}
