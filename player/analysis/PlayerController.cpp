/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "PlayerController.h"

#include <string.h>

#include <Errors.h>
#include <Message.h>

#include "SettingsStore.h"


PlayerController::PlayerController(const SettingsStore* store, const ProblemReporter& report)
	:
	fStore(store),
	fReport(report),
	fBlock(nullptr),
	fFrames(0),
	fChannels(0),
	fRate(0),
	fReplay(nullptr),
	fAnswer(nullptr),
	fSettingsLost(false)
{
	memset(fReplayed, 0, sizeof(fReplayed));
}


PlayerController::~PlayerController()
{
}


void
PlayerController::SetBlock(const short* samples, int32 frames, int32 channels, int32 rate,
	const uint16* replay)
{
	fBlock = samples;
	fFrames = frames;
	fChannels = channels;
	fRate = rate;
	fReplay = replay;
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
	} else
		fAnswer = fAnalyzer.Analyze(fBlock, fFrames, fChannels, fRate);
	return fAnswer;
}


status_t
PlayerController::WriteSettings(const char* name, BMessage* settings)
{
	if (fStore == nullptr || settings == nullptr)
		return B_BAD_VALUE;
	std::string problem;
	status_t status = fStore->Write(name, *settings, &problem);
	if (status != B_OK) {
		fSettingsLost = true;
		if (fReport) {
			fReport(IsSettingsName(name) ? fStore->PathFor(name) : std::string(name),
				"settings not stored: " + problem);
		}
	}
	return status;
}


status_t
PlayerController::ReadSettings(const char* name, BMessage* settings)
{
	if (settings == nullptr)
		return B_BAD_VALUE;
	if (fStore == nullptr) {
		settings->MakeEmpty();
		return B_OK;
	}
	std::string problem;
	status_t status = fStore->Read(name, settings, &problem);
	if (status != B_OK && fReport)
		fReport(IsSettingsName(name) ? fStore->PathFor(name) : std::string(name), problem);
	return status;
}
