/*
 * Level: a small TuneRider add-on, built against an installed TuneRider to
 * show what an add-on needs (docs/validating.md). It writes the loudness of
 * each block into the player's window title as a row of bars, as wide as its
 * one setting says.
 *
 *   c++ -std=c++17 -shared -fPIC -fvisibility=hidden -o Level Level.cpp \
 *       $(pkg-config --cflags --libs tunerider-addon)
 */
#include <new>

#include <Application.h>
#include <Message.h>
#include <Window.h>

#include <PluginRecords.h>
#include <TuneRiderController.h>


namespace {

const char* const kName = "Level";
const char* const kPlayerName = "TuneRider";
const char* const kWidthField = "level:width";
const int32 kDefaultWidth = 20;
const int32 kMostWidth = 64;
// The spectrum analysis players answer.
const int32 kSpectrumMode = 3;
const int32 kMagnitudes = 250;


struct Instance {
	TuneRiderController*	controller;
	int32					width;
	int32					shown;	// bars in the title now, -1 before the first
	char					title[kMostWidth + 1];
};

// One instance at a time; create and destroy are never called at once.
Instance* sInstance = nullptr;


void
SetTitle(const char* title)
{
	// The player's main window is its application's first; its title is
	// changed under its lock only.
	BWindow* window = be_app != nullptr ? be_app->WindowAt(0) : nullptr;
	if (window != nullptr && window->Lock()) {
		window->SetTitle(title);
		window->Unlock();
	}
}


void
FileChange(void*, const char*, const char*)
{
}


status_t
Filter(void* cookie, short* samples, int32, filter_info*)
{
	Instance* instance = static_cast<Instance*>(cookie);
	const uint16* magnitudes = instance->controller->SpectrumForBuffer(samples, kSpectrumMode);
	// No magnitudes for this block: the title keeps what it shows.
	if (magnitudes == nullptr)
		return B_OK;

	uint32 loudest = 0;
	for (int32 i = 0; i < kMagnitudes; i++) {
		if (magnitudes[i] > loudest)
			loudest = magnitudes[i];
	}
	int32 bars = static_cast<int32>(loudest * instance->width / 65535);
	// On the audio thread nothing is allocated: the title is rewritten in
	// place, and only when it changes.
	if (bars == instance->shown)
		return B_OK;
	instance->shown = bars;
	for (int32 i = 0; i < instance->width; i++)
		instance->title[i] = i < bars ? '|' : '.';
	instance->title[instance->width] = '\0';
	SetTitle(instance->title);
	return B_OK;
}


const PluginOps kOps = {kOperationsCode, kRecordNumber, FileChange, Filter, nullptr, 0, 0, 0};


const PluginOps*
Create(void** cookie, const char*, const char*, uint32, plugin_info* info)
{
	if (sInstance != nullptr)
		return nullptr;
	Instance* instance = new (std::nothrow) Instance();
	if (instance == nullptr)
		return nullptr;
	instance->controller = info->controller;
	instance->shown = -1;

	// Whatever was stored, the width stays one the title has room for.
	BMessage settings;
	instance->controller->ReadSettings(kName, &settings);
	int32 width;
	if (settings.FindInt32(kWidthField, &width) != B_OK || width < 1 || width > kMostWidth)
		width = kDefaultWidth;
	instance->width = width;

	sInstance = instance;
	*cookie = instance;
	return &kOps;
}


void
Destroy(void*, void* cookie)
{
	Instance* instance = static_cast<Instance*>(cookie);
	if (instance == nullptr)
		return;
	SetTitle(kPlayerName);
	BMessage settings;
	settings.AddInt32(kWidthField, instance->width);
	instance->controller->WriteSettings(kName, &settings);
	delete instance;
	sInstance = nullptr;
}


const PluginDescriptor kDescriptor = {kDescriptorCode, kRecordNumber, kName, 1, 4, kName,
	"Level, an example add-on\n\n", 0, 0, Create, Destroy};

const PluginDescriptor* const kList[] = {&kDescriptor, nullptr};

} // namespace


extern "C" __attribute__((visibility("default"))) const PluginDescriptor* const*
get_plugin_list()
{
	return kList;
}
