/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "BenchPlayer.h"

#include <stdio.h>
#include <stdlib.h>


namespace {

[[noreturn]] void
Fail(const char* what, const std::string& path, const char* reason)
{
	fprintf(stderr, "render_bench: %s %s: %s\n", what, path.c_str(), reason);
	exit(1);
}

} // namespace


BenchController::BenchController(PlayerController& answers)
	:
	fAnswers(answers)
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
BenchController::SpectrumForBuffer(const short* samples, int32 mode)
{
	fAnswers.ChooseSpectrum(fSpectra[fTurn]);
	fTurn ^= fStep;
	spectrumCalls++;
	return fAnswers.SpectrumForBuffer(samples, mode);
}


BenchPlayer::BenchPlayer(const BenchSettings& settings)
	:
	// A fresh copy for every player, so every run starts from an add-on just
	// loaded, its settings and counters at their values at load.
	fHost(PENNONSCOPE_ADDON_PATH, true),
	fController(fHost.controller)
{
	fHost.info.controller = &fController;
	std::string reason;
	if (!fHost.Load(&reason))
		Fail("cannot load the add-on", PENNONSCOPE_ADDON_PATH, reason.c_str());
	// The window stays locked by the thread that renders, as the benchmarks
	// have always timed it: the add-on's lock around a retitle is then taken
	// again by the thread that holds it.
	fHost.window->Lock();

	BMessage stored;
	stored.AddInt32(kPennonscopeStyleKey, settings.graph);
	stored.AddBool(kPennonscopeTuneRiderBeforeKey, settings.tuneRiderBefore);
	stored.AddBool(kPennonscopeTitleBeforeKey, settings.titleBefore);
	stored.AddBool(kPennonscopeBargraphKey, settings.fft);
	stored.AddBool(kPennonscopeTuneRiderAfterKey, settings.tuneRiderAfter);
	stored.AddBool(kPennonscopeTitleAfterKey, settings.titleAfter);
	stored.AddInt32(kPennonscopeCadenceKey, settings.downSample);
	fHost.settings.stored[fHost.descriptor->name] = stored;

	if (fHost.Create() == nullptr)
		Fail("cannot create an instance of", fHost.LoadedPath(), "create returned null");
}


BenchPlayer::~BenchPlayer()
{
	fHost.Destroy();
}


void
BenchPlayer::FileChange(const char* name)
{
	fHost.FileChange(name);
}
