/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The built add-on, driven through the player's own loader and controller,
 * with the bargraph read back out of the main window's title as glyph levels.
 */
#ifndef BARGRAPH_PROBE_H
#define BARGRAPH_PROBE_H

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <Application.h>
#include <Window.h>

#include "addons/AddOnLoader.h"
#include "analysis/PlayerController.h"
#include "settings/SettingsKeeper.h"


static const int kBands = 20;
typedef std::array<int, kBands> Levels;

// The glyph levels of a bargraph of style 0, band 0 first; empty when text is
// not 20 glyphs of that style.
std::vector<int> Style0Levels(const std::string& bargraph);


class BargraphProbe {
public:
						BargraphProbe();
						~BargraphProbe();

	// Hands one block of interleaved samples to the filter, as the player does.
	void				Filter(const short* samples, int frames, int channels);
	// The levels the title shows now ("TuneRider - " and a style 0 bargraph).
	std::vector<int>	Levels() const;
	std::string			Title() const { return fWindow->Title(); }

	PlayerController&	Controller() { return fController; }

private:
	BApplication		fApplication;
	BWindow*			fWindow;
	std::unique_ptr<AddOnFile> fAddOn;
	const PluginDescriptor* fDescriptor = nullptr;
	SettingsKeeper		fSettings;
	PlayerController	fController;
	plugin_info			fInfo;
	const PluginOps*	fOps = nullptr;
	void*				fInstance = nullptr;
	std::vector<short>	fBlock;
};

#endif // BARGRAPH_PROBE_H
