/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef PENNONSCOPE_PLUGIN_H
#define PENNONSCOPE_PLUGIN_H

#include <stddef.h>

#include <SupportDefs.h>

class TuneRiderController;


static const int32 kBargraphBufferSize = 125;


// The add-on's single instance: the current song's name, the bargraph last
// shown, for the renderer's change detection, and the room the renderer
// composes the title in.
class PennonscopePlugin {
public:
								PennonscopePlugin(TuneRiderController* controller);
	virtual						~PennonscopePlugin();

			// Keeps a copy of name (null clears it) and asks for a title refresh.
			void				SetName(const char* name);

			// Turns one block into the main window's title; see TitleRenderer.cpp.
			// Allocates nothing. Returns 0.
			int32				Render(const short* samples, long count);

			TuneRiderController* Controller() const { return controller; }

private:
			// Bytes of the longest title that a song name makes, its
			// terminating zero included; see TitleRenderer.cpp.
	static	size_t				_TitleSize(const char* name);
			void				_MakeRoomForTitle();

			char*				song_name;
			char				shown_bargraph[kBargraphBufferSize];
			char				bargraph[kBargraphBufferSize];
			TuneRiderController* controller;
			// Made to fit with every song change, so that the audio path never
			// allocates to compose a title.
			char*				title;
			size_t				title_size;
};

#endif // PENNONSCOPE_PLUGIN_H
