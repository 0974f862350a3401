/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "analysis/PlayerController.h"

#include <string.h>

#include <Errors.h>


PlayerController::PlayerController(const SettingsStore* store, const ProblemReporter& report)
	:
	fSettings(store, report),
	fBlock(nullptr),
	fFrames(0),
	fChannels(0),
	fRate(0),
	fReplay(nullptr),
	fAnalysed(nullptr),
	fAnswer(nullptr)
{
	memset(fReplayed, 0, sizeof(fReplayed));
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
	if (mode != kSpectrumMode || samples == nullptr || samples != fBlock)
		return nullptr;
	// An add-on may ask more than once per block; the work is done once.
	if (fAnswer != nullptr)
		return fAnswer;
	if (fReplay != nullptr) {
		memcpy(fReplayed, fReplay, kReplayMagnitudes * sizeof(uint16));
		fAnswer = fReplayed;
	} else if (fAnalysed != nullptr)
		fAnswer = fAnalysed;
	else
		fAnswer = fAnalyzer.Analyze(fBlock, fFrames, fChannels, fRate);
	return fAnswer;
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
