/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "addons/AddOnHost.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "addons/AddOnMemory.h"


// Stands in for the player around one add-on: a window that records title changes, a controller
// that answers from memory, and a host that drives the add-on's records. Load() must succeed
// before Create(), and Create() before Filter(), which notes the block in the controller so that a
// spectrum request made during the call can be answered from it.
TitleWindow::TitleWindow()
	:
	BWindow(BRect(0, 0, 400, 20), "TuneRider", B_TITLED_WINDOW, 0)
{
	// Never run: the add-on takes the lock the window was made with, on
	// whichever thread it renders.
	Unlock();
}


void
TitleWindow::SetTitle(const char* title)
{
	titleChanges++;
	// IsLocked() asks about the calling thread, so a lock held by another thread still counts as
	// unlocked. The flag stays set.
	if (!IsLocked())
		retitledUnlocked = true;
	BWindow::SetTitle(title);
}


const uint16*
HostController::SpectrumForBuffer(const short* samples, int32 mode)
{
	if (mode != 3 || answerNull)
		return nullptr;
	// Compares addresses, not contents: an add-on that passes its own copy of the block gets the
	// chosen magnitudes instead.
	if (analyseSamples && samples == block)
		return analyzer.Analyze(samples, blockFrames, blockChannels, blockRate);
	return magnitudes;
}


status_t
HostController::WriteSettings(const char* name, BMessage* settings)
{
	writes++;
	stored[name] = *settings;
	return B_OK;
}


status_t
HostController::ReadSettings(const char* name, BMessage* settings)
{
	reads++;
	// A name never written is no error: the message is left as the caller made it.
	auto found = stored.find(name);
	if (found != stored.end())
		*settings = found->second;
	return B_OK;
}


void
HostController::SetAll(uint16 value)
{
	for (uint16& magnitude : magnitudes)
		magnitude = value;
}


// The member order matters: a BWindow needs the BApplication to exist first.
AddOnHost::AddOnHost(const std::string& path, bool privateCopy,
	TuneRiderController* ownController)
	:
	app(new BApplication("application/x-vnd.tunerider-host")),
	window(new TitleWindow()),
	info{ownController != nullptr ? ownController : &controller, kPlayerName, kPlayerVersion},
	fPath(path),
	fLoadedPath(path),
	fPrivateCopy(privateCopy)
{
}


AddOnHost::~AddOnHost()
{
	// The instance goes first, as its destroy code lives in the library and may still use the
	// window.
	fAddOn.Destroy();
	delete window;
	delete app;
	fLibrary.reset();
	if (fPrivateCopy)
		unlink(fLoadedPath.c_str());
}


bool
AddOnHost::Load(std::string* reason)
{
	if (fPrivateCopy) {
		char copy[] = "/tmp/tunerider-add-on-XXXXXX";
		int fd = mkstemp(copy);
		if (fd < 0) {
			*reason = "cannot make a private copy";
			return false;
		}
		close(fd);
		fLoadedPath = copy;
		std::ifstream in(fPath, std::ios::binary);
		std::ofstream out(fLoadedPath, std::ios::binary | std::ios::trunc);
		// Inserting an empty file's buffer sets out's failbit, so an empty add-on ends as a copy
		// failure.
		out << in.rdbuf();
		if (!in || !out) {
			*reason = "cannot copy to " + fLoadedPath;
			return false;
		}
	}
	fLibrary = SharedLibrary::Open(fLoadedPath, reason);
	if (fLibrary == nullptr)
		return false;
	fGetList = reinterpret_cast<get_plugin_list_func>(fLibrary->Symbol("get_plugin_list"));
	if (fGetList == nullptr) {
		*reason = "no get_plugin_list";
		return false;
	}
	const PluginDescriptor* const* list = fGetList();
	// Read through checked copies, so that a wild pointer is a reason rather
	// than a crash; whether the records hold what they should is a test's.
	const PluginDescriptor* first;
	PluginDescriptor record;
	if (!CopyFromAddOn(list, &first, sizeof(first))) {
		*reason = "the descriptor list cannot be read";
		return false;
	}
	if (first == nullptr) {
		*reason = "get_plugin_list returns an empty list";
		return false;
	}
	if (!CopyFromAddOn(first, &record, sizeof(record))) {
		*reason = "the first descriptor cannot be read";
		return false;
	}
	if (record.create == nullptr || record.destroy == nullptr) {
		*reason = "the descriptor has no create or destroy";
		return false;
	}
	// Keeps the add-on's own record, not the local copy, and only once every check has passed.
	descriptor = first;
	return true;
}


const PluginOps*
AddOnHost::Create()
{
	// Only the controller is taken from info; AddOnInstance supplies name and version itself.
	return fAddOn.Create(descriptor, info.controller, "validate");
}


void
AddOnHost::Destroy()
{
	fAddOn.Destroy();
}


void
AddOnHost::FileChange(const char* name)
{
	fAddOn.SongChange(name, nullptr);
}


void
AddOnHost::Filter(short* samples, int32 frames, int32 channels, int32 rate)
{
	controller.block = samples;
	controller.blockFrames = frames;
	controller.blockChannels = channels;
	controller.blockRate = rate;
	fAddOn.Filter(samples, frames, channels, rate);
}
