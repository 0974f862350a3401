/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's side, reduced to what it does per block, so the benchmarks time
 * the add-on as TuneRider reaches it: the player's add-on host loads a private
 * copy of the built library, creates it with stored settings, and each block
 * goes straight to its operations record.
 */
#ifndef BENCH_PLAYER_H
#define BENCH_PLAYER_H

#include <string>

#include <Message.h>

#include "addons/AddOnHost.h"
#include "analysis/PlayerController.h"
#include "PluginRecords.h"
#include "TuneRiderController.h"


static const int32 kBenchMagnitudes = 512;


// Hands the add-on's asks to the host's controller, choosing for it one of
// two fixed spectra first: the same one each time, or the two in turn so that
// every block brings a new bargraph; counts the asks for a spectrum.
class BenchController : public TuneRiderController {
public:
	explicit					BenchController(PlayerController& answers);

	const uint16*				SpectrumForBuffer(const short* samples, int32 mode) override;
	status_t					WriteSettings(const char* name, BMessage* settings) override
									{ return fAnswers.WriteSettings(name, settings); }
	status_t					ReadSettings(const char* name, BMessage* settings) override
									{ return fAnswers.ReadSettings(name, settings); }

			void				SetAlternating(bool alternating) { fStep = alternating ? 1 : 0; }
			const uint16*		Spectrum(int32 which) const { return fSpectra[which]; }

			long				spectrumCalls = 0;

private:
			PlayerController&	fAnswers;
			// Aligned so the floor and the add-on read them the same way in every run.
	alignas(64) uint16				fSpectra[2][kBenchMagnitudes];
			int32				fTurn = 0;
			int32				fStep = 0;
};


struct BenchSettings {
	int32						graph = 0;
	bool						tuneRiderBefore = true;
	bool						titleBefore = false;
	bool						fft = true;
	bool						tuneRiderAfter = false;
	bool						titleAfter = false;
	int32						downSample = 0;
};


class BenchPlayer {
public:
								BenchPlayer(const BenchSettings& settings);
								~BenchPlayer();

			void				FileChange(const char* name);
			status_t			Filter()
									{ return fHost.AddOn().Filter(fSamples, kBlockSamples / 2,
										2, 44100); }

			BenchController&	Controller() { return fController; }
			// The main window; counts its retitles so a benchmark can show
			// which path it timed.
			TitleWindow&		Window() { return *fHost.window; }

private:
	static	const int32			kBlockSamples = 2048;

			AddOnHost			fHost;
			BenchController		fController;
			short				fSamples[kBlockSamples] = {};
};

#endif // BENCH_PLAYER_H
