/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "BenchPlayer.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>


namespace {

[[noreturn]] void
Fail(const char* what, const std::string& path, const char* reason)
{
	fprintf(stderr, "render_bench: %s %s: %s\n", what, path.c_str(), reason);
	exit(1);
}

} // namespace


BenchController::BenchController()
{
	// A falling spectrum with some unevenness, as music gives: the low bands
	// stand high, the top ones low, and no two neighbours alike. The second
	// spectrum is the first at three quarters, which lowers most bars.
	uint32 noise = 12345;
	for (int32 i = 0; i < kBenchMagnitudes; i++) {
		noise = noise * 1103515245 + 12345;
		uint32 magnitude = 24000 * 40 / (40 + i) + (noise >> 16) % 4000;
		fSpectra[0][i] = magnitude;
		fSpectra[1][i] = magnitude * 3 / 4;
	}
}


const uint16*
BenchController::SpectrumForBuffer(const short*, int32)
{
	const uint16* answer = fSpectra[fTurn];
	fTurn ^= fStep;
	spectrumCalls++;
	return answer;
}


status_t
BenchController::WriteSettings(const char*, BMessage* settings)
{
	fStored = *settings;
	return B_OK;
}


status_t
BenchController::ReadSettings(const char*, BMessage* settings)
{
	*settings = fStored;
	return B_OK;
}


BenchWindow::BenchWindow()
	:
	BWindow(BRect(0, 0, 400, 20), "TuneRider", B_TITLED_WINDOW, 0)
{
}


void
BenchWindow::SetTitle(const char* title)
{
	titleChanges++;
	BWindow::SetTitle(title);
}


BenchPlayer::BenchPlayer(const BenchSettings& settings)
	:
	fApplication(new BApplication("application/x-vnd.pennonscope-bench")),
	fWindow(new BenchWindow()),
	fInfo{&fController, "TuneRider", 1},
	fBlockInfo{44100, 2, kBlockSamples / 2}
{
	// A fresh copy for every player, so every run starts from an add-on just
	// loaded, its settings and counters at their values at load.
	char path[] = "/tmp/pennonscope-bench-XXXXXX";
	int fd = mkstemp(path);
	if (fd < 0)
		Fail("cannot make a copy of", PENNONSCOPE_ADDON_PATH, strerror(errno));
	close(fd);
	fPath = path;
	{
		std::ifstream in(PENNONSCOPE_ADDON_PATH, std::ios::binary);
		std::ofstream out(fPath, std::ios::binary | std::ios::trunc);
		out << in.rdbuf();
		if (!in || !out)
			Fail("cannot copy the add-on", PENNONSCOPE_ADDON_PATH, "read or write failed");
	}
	fHandle = dlopen(fPath.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (fHandle == nullptr)
		Fail("cannot load the add-on", fPath, dlerror());
	auto getList = reinterpret_cast<get_plugin_list_func>(dlsym(fHandle, "get_plugin_list"));
	if (getList == nullptr)
		Fail("cannot find get_plugin_list in", fPath, "no such symbol");
	fDescriptor = getList()[0];

	BMessage stored;
	stored.AddInt32("pnbr:graph", settings.graph);
	stored.AddBool("pnbr:showtrb4", settings.tuneRiderBefore);
	stored.AddBool("pnbr:showttlb4", settings.titleBefore);
	stored.AddBool("pnbr:showfft", settings.fft);
	stored.AddBool("pnbr:showtraf", settings.tuneRiderAfter);
	stored.AddBool("pnbr:showttlaf", settings.titleAfter);
	stored.AddInt32("pnbr:down_sample", settings.downSample);
	fController.Store(stored);

	fOps = fDescriptor->create(&fInstance, "TuneRider", "visualisation", 0, &fInfo);
	if (fOps == nullptr)
		Fail("cannot create an instance of", fPath, "create returned null");
}


BenchPlayer::~BenchPlayer()
{
	fDescriptor->destroy(nullptr, fInstance);
	delete fWindow;
	delete fApplication;
	dlclose(fHandle);
	unlink(fPath.c_str());
}


void
BenchPlayer::FileChange(const char* name)
{
	fOps->file_change(fInstance, name, nullptr);
}
