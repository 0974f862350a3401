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
	controller(controller)
{
	// Fully cleared so change detection never compares bytes nobody wrote.
	memset(shown_bargraph, 0, sizeof(shown_bargraph));
}


PennonscopePlugin::~PennonscopePlugin()
{
	free(song_name);
}


void
PennonscopePlugin::SetName(const char* name)
{
	free(song_name);
	song_name = name != nullptr ? strdup(name) : nullptr;
	force_refresh.store(true, std::memory_order_release);
}
