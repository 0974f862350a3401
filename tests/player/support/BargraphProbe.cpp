/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "BargraphProbe.h"

#include <string.h>

#include <stdexcept>

#include "TuneRiderController.h"


// Drives the add-on without a running player: the constructor loads it and creates an instance,
// Filter() passes it sample blocks, and Levels() turns the window title back into numbers. Title
// text that does not parse completely yields an empty vector, never a partial one.
std::vector<int>
Style0Levels(const std::string& bargraph)
{
	static const char* const kGlyphs[] = {" ", ".", "\xE0\x84\xB1", "\xE0\x82\xA1",
		"\xE0\x81\x89", "\xE0\x84\xB0"};
	std::vector<int> levels;
	size_t at = 0;
	while (at < bargraph.size()) {
		int found = -1;
		for (int level = 0; level < 6; level++) {
			size_t length = strlen(kGlyphs[level]);
			if (bargraph.compare(at, length, kGlyphs[level]) == 0) {
				found = level;
				// Glyphs differ in byte length, so the position advances by the length of the one
				// matched.
				at += length;
				break;
			}
		}
		if (found < 0)
			return {};
		levels.push_back(found);
	}
	if (levels.size() != kBands)
		return {};
	return levels;
}


BargraphProbe::BargraphProbe()
	:
	fApplication("application/x-vnd.pennonscope-test"),
	fWindow(new BWindow(BRect(0, 0, 400, 20), "TuneRider", B_TITLED_WINDOW, 0)),
	fSettings(nullptr, ProblemReporter()),
	fController(fSettings)
{
	std::string reason;
	fAddOn = OpenAddOn(PENNONSCOPE_ADDON_PATH, ProblemReporter(), &reason);
	if (!fAddOn)
		throw std::runtime_error("cannot load the add-on: " + reason);
	fDescriptor = fAddOn->Find("Pennonscope");
	fInfo = {&fController, "TuneRider", 0};
	fOps = fDescriptor->create(&fInstance, nullptr, nullptr, 0, &fInfo);
	if (fOps == nullptr)
		throw std::runtime_error("the add-on made no instance");
	fOps->file_change(fInstance, "probe", nullptr);
}


BargraphProbe::~BargraphProbe()
{
	// The instance goes first, because the code of destroy() lies in the add-on that reset() lets
	// go of.
	fDescriptor->destroy(nullptr, fInstance);
	fAddOn.reset();
	delete fWindow;
}


void
BargraphProbe::Filter(const short* samples, int frames, int channels)
{
	// The player hands over a buffer of its own, as the add-on may expect.
	fBlock.assign(samples, samples + (size_t)frames * channels);
	fController.SetBlock(fBlock.data(), frames, channels, 44100);
	filter_info info = {44100, channels, frames};
	fOps->filter(fInstance, fBlock.data(), frames * channels, &info);
	// Takes the block back, so the controller is not left with a pointer into fBlock, which the
	// next assign() may reallocate.
	fController.SetBlock(nullptr, 0, 0, 0);
}


std::vector<int>
BargraphProbe::Levels() const
{
	std::string title = fWindow->Title();
	const std::string prefix = "TuneRider - ";
	if (title.compare(0, prefix.size(), prefix) != 0)
		return {};
	return Style0Levels(title.substr(prefix.size()));
}
