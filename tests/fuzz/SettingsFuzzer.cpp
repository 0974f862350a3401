/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Whatever a stored settings message holds, taking it over must leave settings
 * the renderer can work with, and rendering with them must not go wrong.
 */
#include <stdlib.h>
#include <string.h>

#include <string>

#include <Application.h>
#include <Message.h>
#include <Window.h>

#include "DisplaySettings.h"
#include "GraphStyles.h"
#include "PennonscopePlugin.h"
#include "TuneRiderController.h"


namespace {

const char* const kKeys[] = {"pnbr:graph", "pnbr:showtrb4", "pnbr:showttlb4", "pnbr:showtraf",
	"pnbr:showttlaf", "pnbr:showfft", "pnbr:down_sample", "pnbr:other"};


class Controller : public TuneRiderController {
public:
	const uint16* SpectrumForBuffer(const short*, int32 mode) override
	{
		return mode == 3 && !answerNull ? magnitudes : nullptr;
	}
	status_t WriteSettings(const char*, BMessage*) override { return B_OK; }
	status_t ReadSettings(const char*, BMessage*) override { return B_OK; }

	uint16 magnitudes[512] = {};
	bool answerNull = false;
};


class Input {
public:
	Input(const uint8_t* data, size_t size) : fData(data), fLeft(size) {}

	uint8_t
	Byte()
	{
		if (fLeft == 0)
			return 0;
		fLeft--;
		return *fData++;
	}

	int32
	Word()
	{
		uint32 value = 0;
		for (int i = 0; i < 4; i++)
			value = value << 8 | Byte();
		return static_cast<int32>(value);
	}

	bool Empty() const { return fLeft == 0; }

private:
	const uint8_t* fData;
	size_t fLeft;
};


// Either the input is a flattened message, or it spells one out field by
// field: keys the add-on knows and one it does not, in any type and order.
void
BuildSettings(const uint8_t* data, size_t size, BMessage* settings, Input* rest)
{
	if (settings->Unflatten(reinterpret_cast<const char*>(data), size) == B_OK)
		return;
	int fields = rest->Byte() % 12;
	for (int i = 0; i < fields; i++) {
		const char* key = kKeys[rest->Byte() % 8];
		switch (rest->Byte() % 3) {
			case 0:
				settings->AddInt32(key, rest->Word());
				break;
			case 1:
				settings->AddBool(key, rest->Byte() & 1);
				break;
			default:
				settings->AddString(key, "text");
				break;
		}
	}
}

} // namespace


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static BApplication* app = new BApplication("application/x-vnd.pennonscope-fuzz");
	static BWindow* window = new BWindow(BRect(0, 0, 100, 20), "TuneRider", B_TITLED_WINDOW, 0);
	(void)app;
	CountGraphStyles();

	Input input(data, size);
	BMessage settings;
	BuildSettings(data, size, &settings, &input);
	GetConfig(nullptr, &settings);

	int32 style = current_graph.load();
	int32 cadence = down_sample.load();
	if (style < 0 || style >= graph_count.load() || cadence < 0 || cadence > kMaxDownSample)
		abort();

	Controller controller;
	for (uint16& magnitude : controller.magnitudes)
		magnitude = static_cast<uint16>(input.Byte() << 8 | input.Byte());
	PennonscopePlugin plugin(&controller);
	plugin.SetName(input.Empty() ? nullptr : "Song \x1B\xE0\x84\xB1");
	short samples[64] = {};
	for (int block = 0; block < 3; block++) {
		controller.answerNull = (input.Byte() & 3) == 0;
		plugin.Render(samples, 64);
	}

	// Whatever was shown is at most every part with the longest bargraph.
	if (strlen(window->Title()) > 2 * 9 + 2 * strlen("Song \x1B\xE0\x84\xB1") + 20 * 6 + 4 * 3)
		abort();

	// The settings of one input must not leak into the next.
	BMessage defaults;
	defaults.AddInt32("pnbr:graph", 0);
	defaults.AddBool("pnbr:showtrb4", true);
	defaults.AddBool("pnbr:showttlb4", false);
	defaults.AddBool("pnbr:showtraf", false);
	defaults.AddBool("pnbr:showttlaf", false);
	defaults.AddBool("pnbr:showfft", true);
	defaults.AddInt32("pnbr:down_sample", 0);
	GetConfig(nullptr, &defaults);
	return 0;
}
