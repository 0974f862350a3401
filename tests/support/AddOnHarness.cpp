/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "AddOnHarness.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>


const uint16*
FakeController::SpectrumForBuffer(const short* samples, int32 mode)
{
	spectrumCalls++;
	lastMode = mode;
	lastSamples = samples;
	return answerNull ? nullptr : magnitudes;
}


status_t
FakeController::WriteSettings(const char* name, BMessage* settings)
{
	writes++;
	stored[name] = *settings;
	return B_OK;
}


status_t
FakeController::ReadSettings(const char* name, BMessage* settings)
{
	reads++;
	auto found = stored.find(name);
	if (found != stored.end())
		*settings = found->second;
	return B_OK;
}


void
FakeController::SetAllMagnitudes(uint16 value)
{
	for (uint16& magnitude : magnitudes)
		magnitude = value;
}


CountingWindow::CountingWindow()
	:
	BWindow(BRect(0, 0, 400, 20), "TuneRider", B_TITLED_WINDOW, 0)
{
}


void
CountingWindow::SetTitle(const char* title)
{
	titleChanges++;
	if (!IsLocked())
		lockedWhileRetitled = false;
	BWindow::SetTitle(title);
}


LoadedAddOn::LoadedAddOn()
{
	char path[] = "/tmp/pennonscope-test-XXXXXX";
	int fd = mkstemp(path);
	if (fd < 0)
		throw std::runtime_error("cannot make a temporary file");
	close(fd);
	fPath = path;
	{
		std::ifstream in(PENNONSCOPE_ADDON_PATH, std::ios::binary);
		std::ofstream out(fPath, std::ios::binary | std::ios::trunc);
		out << in.rdbuf();
	}
	fHandle = dlopen(fPath.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (fHandle == nullptr)
		throw std::runtime_error(dlerror());
	fGetList = reinterpret_cast<get_plugin_list_func>(dlsym(fHandle, "get_plugin_list"));
	if (fGetList == nullptr)
		throw std::runtime_error("no get_plugin_list");
}


LoadedAddOn::~LoadedAddOn()
{
	if (fHandle != nullptr)
		dlclose(fHandle);
	unlink(fPath.c_str());
}


const PluginDescriptor* const*
LoadedAddOn::List()
{
	return fGetList();
}


PlayerFixture::PlayerFixture()
	:
	app(new BApplication("application/x-vnd.pennonscope-test")),
	window(new CountingWindow()),
	info{&controller, "TuneRider", 1}
{
}


PlayerFixture::~PlayerFixture()
{
	if (instance != nullptr)
		Destroy();
	delete window;
	delete app;
}


const PluginOps*
PlayerFixture::Create()
{
	ops = addOn.Descriptor()->create(&instance, "TuneRider", "visualisation", 0, &info);
	return ops;
}


void
PlayerFixture::Destroy()
{
	addOn.Descriptor()->destroy(nullptr, instance);
	instance = nullptr;
}


void
PlayerFixture::FileChange(const char* name)
{
	ops->file_change(instance, name, nullptr);
}


void
PlayerFixture::Block()
{
	ops->filter(instance, samples, 2048, nullptr);
}


void
PlayerFixture::Blocks(int count)
{
	for (int i = 0; i < count; i++)
		Block();
}


void
PlayerFixture::Store(const BMessage& settings)
{
	controller.stored["Pennonscope"] = settings;
}
