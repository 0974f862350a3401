/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "ValidatorHost.h"

#include <dlfcn.h>


// Stands in for the player around one add-on. Load must succeed before Create, and Create must
// come before FileChange, Filter or Destroy, since each uses the pointers the earlier step stored.
// Filter notes the block in the controller and then calls the add-on, which can ask that same
// controller for a spectrum. Calls and title changes are counted along the way for a test to
// inspect.
ValidatorWindow::ValidatorWindow()
	:
	BWindow(BRect(0, 0, 400, 20), "TuneRider", B_TITLED_WINDOW, 0)
{
}


void
ValidatorWindow::SetTitle(const char* title)
{
	titleChanges++;
	if (!IsLocked())
		retitledUnlocked = true;
	BWindow::SetTitle(title);
}


// Only the very pointer Filter last recorded is analysed; a copy of the block gets the preset
// magnitudes instead.
const uint16*
ValidatorController::SpectrumForBuffer(const short* samples, int32 mode)
{
	spectrumCalls++;
	if (mode != 3 || answerNull)
		return nullptr;
	if (analyseSamples && samples == block)
		return analyzer.Analyze(samples, blockFrames, blockChannels, blockRate);
	return magnitudes;
}


status_t
ValidatorController::WriteSettings(const char* name, BMessage* settings)
{
	writes++;
	stored[name] = *settings;
	return B_OK;
}


// An unknown name still returns B_OK and leaves settings as the caller passed it.
status_t
ValidatorController::ReadSettings(const char* name, BMessage* settings)
{
	reads++;
	auto found = stored.find(name);
	if (found != stored.end())
		*settings = found->second;
	return B_OK;
}


void
ValidatorController::SetAll(uint16 value)
{
	for (uint16& magnitude : magnitudes)
		magnitude = value;
}


ValidatorHost::ValidatorHost(const std::string& path)
	:
	app(new BApplication("application/x-vnd.tunerider-validate")),
	window(new ValidatorWindow()),
	info{&controller, "TuneRider", 1},
	fPath(path)
{
}


ValidatorHost::~ValidatorHost()
{
	// The child exits straight after its test; the add-on stays loaded so that
	// nothing it left behind runs after the test's verdict is written.
	delete window;
	delete app;
}


bool
ValidatorHost::Load(std::string* reason)
{
	// RTLD_NOW makes an unresolved function symbol fail here with a reason, not in the middle of a
	// test.
	fHandle = dlopen(fPath.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (fHandle == nullptr) {
		*reason = dlerror();
		return false;
	}
	fGetList = reinterpret_cast<get_plugin_list_func>(dlsym(fHandle, "get_plugin_list"));
	if (fGetList == nullptr) {
		*reason = "no get_plugin_list";
		return false;
	}
	const PluginDescriptor* const* list = fGetList();
	if (list == nullptr || list[0] == nullptr) {
		*reason = "get_plugin_list returns an empty list";
		return false;
	}
	descriptor = list[0];
	if (descriptor->create == nullptr || descriptor->destroy == nullptr) {
		*reason = "the descriptor has no create or destroy";
		return false;
	}
	return true;
}


const PluginOps*
ValidatorHost::Create()
{
	ops = descriptor->create(&instance, "TuneRider", "validate", 0, &info);
	return ops;
}


void
ValidatorHost::Destroy()
{
	descriptor->destroy(nullptr, instance);
	instance = nullptr;
}


void
ValidatorHost::FileChange(const char* name)
{
	ops->file_change(instance, name, nullptr);
}


void
ValidatorHost::Filter(short* samples, int32 frames, int32 channels, int32 rate)
{
	// Set before the filter runs, because SpectrumForBuffer compares and reads these during that
	// call.
	controller.block = samples;
	controller.blockFrames = frames;
	controller.blockChannels = channels;
	controller.blockRate = rate;
	filter_info shape = {rate, channels, frames};
	// The length counts single samples: 1024 frames of 2 channels pass 2048.
	ops->filter(instance, samples, frames * channels, &shape);
}
