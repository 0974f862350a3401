/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef PENNONSCOPE_PLUGIN_H
#define PENNONSCOPE_PLUGIN_H

#include <stddef.h>

#include <SupportDefs.h>

#include "BandLevels.h"

class TuneRiderController;


static const int32 kBargraphBufferSize = 125;

// No style: the shown bargraph was not drawn from levels (none was shown yet,
// or it was hidden).
static const int32 kNoShownStyle = -1;


// What the bargraph last built was drawn from: a style, its glyph count then,
// and the levels. The glyphs are constant, so the same three always draw the
// same text, and a block that brings them unchanged needs no text built to
// know it changes nothing.
struct ShownBands {
	int32 style;
	int32 glyphCount;
	BandLevels levels;
};


// The add-on's single instance: the current song's name, the bargraph last
// shown and what it was drawn from, for the renderer's change detection, and
// the room the renderer composes the title in.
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
			int32				_WorkOnBlock(const short* samples);
			int32				_ShowBargraph(bool drawn);
			void				_MakeRoomForTitle();

			ShownBands			shown_bands;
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
