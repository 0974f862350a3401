/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "analysis/PlayerController.h"

#include <string.h>

#include <Errors.h>


namespace {

// The automatic gain: how fast it falls while the loudest bin is at the top
// of its scale, how fast it rises while none is, and how far it goes.
const float kAutoFallPerSecond = 24.0f;
const float kAutoRisePerSecond = 8.0f;
const float kAutoTop = 0.97f;
const float kMostAutoGain = 40.0f;

} // namespace


PlayerController::PlayerController(SettingsPlace& settings)
	:
	fSettings(settings),
	fBlock(nullptr),
	fFrames(0),
	fChannels(0),
	fRate(0),
	fReplay(nullptr),
	fAnalysed(nullptr),
	fAnswer(nullptr),
	fChosen(nullptr),
	fAnalyseChosenBlock(false),
	fAnswerNothing(false),
	fGain(0),
	fAutoGain(false),
	fAutoDecibels(0)
{
	memset(fReplayed, 0, sizeof(fReplayed));
	memset(fGained, 0, sizeof(fGained));
	for (int32 bin = 0; bin < SpectrumAnalyzer::kMagnitudeCount; bin++) {
		fTop[bin] = (uint16)SpectrumAnalyzer::Ceiling(bin);
		fPerDecibel[bin] = SpectrumAnalyzer::Ceiling(bin) / kSpectrumRange;
	}
}


PlayerController::~PlayerController()
{
}


void
PlayerController::SetBlock(const short* samples, int32 frames, int32 channels, int32 rate,
	const uint16* replay, const uint16* analysed)
{
	fBlock = samples;
	fFrames = frames;
	fChannels = channels;
	fRate = rate;
	fReplay = replay;
	fAnalysed = analysed;
	fAnswer = nullptr;
}


const uint16*
PlayerController::SpectrumForBuffer(const short* samples, int32 mode)
{
	if (mode != kSpectrumMode || fAnswerNothing)
		return nullptr;
	if (fChosen != nullptr && (!fAnalyseChosenBlock || samples == nullptr || samples != fBlock))
		return fChosen;
	if (samples == nullptr || samples != fBlock)
		return nullptr;
	// An add-on may ask more than once per block; the work is done once.
	if (fAnswer != nullptr)
		return fAnswer;
	if (fReplay != nullptr) {
		memcpy(fReplayed, fReplay, kReplayMagnitudes * sizeof(uint16));
		fAnswer = fReplayed;
	} else {
		fAnswer = fAnalysed != nullptr ? fAnalysed
			: fAnalyzer.Analyze(fBlock, fFrames, fChannels, fRate);
		fAnswer = _Gained(fAnswer);
	}
	return fAnswer;
}


void
PlayerController::ChooseSpectrum(const uint16* magnitudes, bool analyseBlock)
{
	fChosen = magnitudes;
	fAnalyseChosenBlock = analyseBlock;
}


void
PlayerController::SetGain(int32 decibels)
{
	fGain.store(decibels);
}


void
PlayerController::SetAutoGain(bool on)
{
	fAutoGain.store(on);
}


// Applied to the scale's levels, which rise linearly with the dB level: a
// bin at the floor stays there, so that silence stays silent.
const uint16*
PlayerController::_Gained(const uint16* magnitudes)
{
	bool autoGain = fAutoGain.load(std::memory_order_relaxed);
	if (!autoGain)
		fAutoDecibels = 0;
	float gain = (float)fGain.load(std::memory_order_relaxed) + fAutoDecibels;
	if (gain == 0 && !autoGain)
		return magnitudes;
	float loudest = 0;
	for (int32 bin = 0; bin < SpectrumAnalyzer::kMagnitudeCount; bin++) {
		float top = fTop[bin];
		float level = magnitudes[bin];
		if (level > 0) {
			level += gain * fPerDecibel[bin];
			level = level < 0 ? 0 : level > top ? top : level;
		}
		fGained[bin] = (uint16)(level + 0.5f);
		if (top > 0 && level / top > loudest)
			loudest = level / top;
	}
	if (autoGain && loudest > 0 && fRate > 0) {
		float seconds = (float)fFrames / fRate;
		fAutoDecibels += loudest >= kAutoTop ? -kAutoFallPerSecond * seconds
			: kAutoRisePerSecond * seconds;
		if (fAutoDecibels > kMostAutoGain)
			fAutoDecibels = kMostAutoGain;
		if (fAutoDecibels < -kMostAutoGain)
			fAutoDecibels = -kMostAutoGain;
	}
	return fGained;
}


status_t
PlayerController::WriteSettings(const char* name, BMessage* settings)
{
	return fSettings.Write(name, settings);
}


status_t
PlayerController::ReadSettings(const char* name, BMessage* settings)
{
	return fSettings.Read(name, settings);
}
