/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef PENNONSCOPE_PLUGIN_H
#define PENNONSCOPE_PLUGIN_H

#include <SupportDefs.h>

class TuneRiderController;


static const int32 kBargraphBufferSize = 125;


// The add-on's single instance: the current song's name and the bargraph last
// shown, for the renderer's change detection.
class PennonscopePlugin {
public:
								PennonscopePlugin(TuneRiderController* controller);
	virtual						~PennonscopePlugin();

			// Keeps a copy of name (null clears it) and asks for a title refresh.
			void				SetName(const char* name);

			// Turns one block into the main window's title; see TitleRenderer.cpp.
			// Allocates nothing unless it composes a new title. Returns 0.
			int32				Render(const short* samples, long count);

			TuneRiderController* Controller() const { return controller; }

private:
			char*				song_name;
			char				shown_bargraph[kBargraphBufferSize];
			char				bargraph[kBargraphBufferSize];
			TuneRiderController* controller;
};

#endif // PENNONSCOPE_PLUGIN_H
