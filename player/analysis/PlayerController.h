/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's TuneRiderController, for playing and for every run of one
 * add-on outside playback: the spectrum of the block being filtered, or one
 * chosen by the caller, and the add-on's settings where the caller keeps them.
 */
#ifndef PLAYER_CONTROLLER_H
#define PLAYER_CONTROLLER_H

#include <atomic>

#include "analysis/SpectrumAnalyzer.h"
#include "base/Problems.h"
#include "input/AudioSource.h"
#include "settings/SettingsPlace.h"
#include "SpectrumBands.h"
#include "TuneRiderController.h"

class PlayerController : public TuneRiderController {
public:
	// The settings go to and come from settings, which must outlive the
	// controller.
	explicit					PlayerController(SettingsPlace& settings);
	virtual						~PlayerController();

	// Mode 3 for the block last announced with SetBlock(): its analysis, or the
	// replay frame given for it. Any other mode or block: null.
	virtual	const uint16*		SpectrumForBuffer(const short* samples, int32 mode) override;
	virtual	status_t			WriteSettings(const char* name, BMessage* settings) override;
	virtual	status_t			ReadSettings(const char* name, BMessage* settings) override;

			// The block about to be handed to the filter. With replay set, its
			// spectrum is those kReplayMagnitudes values instead of an analysis.
			// With analysed set, the block was analysed ahead by Analyzer(),
			// and those kMagnitudeCount values are its answer.
			void				SetBlock(const short* samples, int32 frames, int32 channels,
									int32 rate, const uint16* replay = nullptr,
									const uint16* analysed = nullptr);

			// The magnitudes answered for the block being filtered, or null
			// while the add-on has not asked for them.
			const uint16*		Answered() const { return fAnswer; }

			// From now on mode 3 is answered with the kMagnitudeCount values at
			// magnitudes, which the caller keeps and may change between asks,
			// whatever block is asked for; with analyseBlock, the block last
			// announced with SetBlock() is still answered by its analysis. Null
			// goes back to the player's way: the announced block only.
			void				ChooseSpectrum(const uint16* magnitudes,
									bool analyseBlock = false);
			// While on, mode 3 is answered with null, as by a player that has
			// no spectrum to give.
			void				AnswerNothing(bool on) { fAnswerNothing = on; }

			SpectrumAnalyzer&	Analyzer() { return fAnalyzer; }

			// The gain in dB added to the spectrum of the player's analysis
			// before the add-on sees it, and whether a slow automatic gain
			// comes on top; from any thread.
			void				SetGain(int32 decibels);
			void				SetAutoGain(bool on);
			int32				Gain() const { return fGain.load(); }
			bool				AutoGain() const { return fAutoGain.load(); }

			// Around a reload: the instance made next takes over the settings
			// of the one before, and nothing is written.
			void				BeginReload() { fSettings.BeginReload(); }
			void				EndReload() { fSettings.EndReload(); }

private:
			const uint16*		_Gained(const uint16* magnitudes);

			SettingsPlace&		fSettings;
			SpectrumAnalyzer	fAnalyzer;
			uint16				fReplayed[SpectrumAnalyzer::kMagnitudeCount];

			const short*		fBlock;
			int32				fFrames;
			int32				fChannels;
			int32				fRate;
			const uint16*		fReplay;
			const uint16*		fAnalysed;
			const uint16*		fAnswer;
			const uint16*		fChosen;
			bool				fAnalyseChosenBlock;
			bool				fAnswerNothing;

			std::atomic<int32>	fGain;
			std::atomic<bool>	fAutoGain;
			float				fAutoDecibels;
			uint16				fTop[SpectrumAnalyzer::kMagnitudeCount];
			float				fPerDecibel[SpectrumAnalyzer::kMagnitudeCount];
			uint16				fGained[SpectrumAnalyzer::kMagnitudeCount];
};

#endif // PLAYER_CONTROLLER_H
