/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "PlayerController.h"

#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include <Errors.h>
#include <Message.h>
#include <Point.h>

#include "SettingsMerge.h"
#include "SettingsStore.h"


namespace {

// The automatic gain: how fast it falls while the loudest bin is at the top
// of its scale, how fast it rises while none is, and how far it goes.
const float kAutoFallPerSecond = 24.0f;
const float kAutoRisePerSecond = 8.0f;
const float kAutoTop = 0.97f;
const float kMostAutoGain = 40.0f;


int64
RealtimeNanoseconds()
{
	timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	return (int64)now.tv_sec * 1000000000LL + now.tv_nsec;
}


// When the file at path was last written, 0 when there is none.
int64
WrittenAt(const std::string& path)
{
	struct stat info;
	if (stat(path.c_str(), &info) != 0)
		return 0;
	return (int64)info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
}

} // namespace


PlayerController::PlayerController(const SettingsStore* store, const ProblemReporter& report)
	:
	fStore(store),
	fReport(report),
	fBlock(nullptr),
	fFrames(0),
	fChannels(0),
	fRate(0),
	fReplay(nullptr),
	fAnalysed(nullptr),
	fAnswer(nullptr),
	fSettingsLost(false),
	fGain(0),
	fAutoGain(false),
	fAutoDecibels(0),
	fPanelChangedAt(0)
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
	if (mode != kSpectrumMode || samples == nullptr || samples != fBlock)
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
PlayerController::SetGain(int32 decibels)
{
	fGain.store(decibels);
}


void
PlayerController::SetAutoGain(bool on)
{
	fAutoGain.store(on);
}


void
PlayerController::NotePanelChange()
{
	fPanelChangedAt.store(RealtimeNanoseconds());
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
	if (fStore == nullptr || settings == nullptr)
		return B_BAD_VALUE;
	std::string path = IsSettingsName(name) ? fStore->PathFor(name) : std::string(name);
	std::lock_guard<std::mutex> lock(fSettingsLock);
	auto read = fRead.find(name);
	SettingsMergeInput merge;
	merge.read = read != fRead.end() ? &read->second : nullptr;
	merge.handed = settings;
	merge.panelChangedAt = fPanelChangedAt.load();

	// Written over what is stored now, not over what was read at the start:
	// another run or the user may have stored fields since, and fields the
	// add-on does not know are the user's.
	BMessage* written = &fWritten[name];
	SettingsStore::Change overlay = [&merge, &path, written](BMessage* stored) {
		// Under the store's lock: no one writes it meanwhile.
		merge.storedAt = WrittenAt(path);
		MergeSettings(merge, stored);
		*written = *stored;
	};
	std::string problem;
	std::string movedTo;
	status_t status = fStore->Update(name, overlay, &problem, &movedTo);
	if (!movedTo.empty() && fReport)
		fReport(path, "moved aside as " + movedTo);
	if (status != B_OK) {
		fSettingsLost = true;
		// Said already when it was read.
		bool told = fUnreadable.count(name) != 0;
		if (fReport && !told)
			fReport(path, "settings not stored: " + problem);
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
	if (IsSettingsName(name)) {
		std::lock_guard<std::mutex> lock(fSettingsLock);
		fRead[name] = *settings;
		// Changes of the panel's from now on are changes since this read.
		fPanelChangedAt.store(0);
		if (status != B_OK && status != B_BAD_DATA)
			fUnreadable.insert(name);
	}
	if (status != B_OK && fReport) {
		std::string path = IsSettingsName(name) ? fStore->PathFor(name) : std::string(name);
		if (status == B_BAD_DATA)
			fReport(path, problem + "; the add-on starts from its defaults");
		else if (status == B_BAD_VALUE)
			fReport(path, problem);
		else {
			fReport(path, "cannot be read (" + problem
				+ "); left alone, and this run's settings are not stored");
		}
	}
	return status;
}


bool
PlayerController::StoredChanged(const char* name)
{
	if (fStore == nullptr || !IsSettingsName(name))
		return false;
	BMessage stored;
	std::string problem;
	// Half written or damaged: the last good settings stay.
	if (fStore->Read(name, &stored, &problem) != B_OK)
		return false;
	std::lock_guard<std::mutex> lock(fSettingsLock);
	auto read = fRead.find(name);
	if (read == fRead.end())
		return false;
	if (SameSettings(stored, read->second))
		return false;
	// What this player stored itself is no news to it.
	auto written = fWritten.find(name);
	return written == fWritten.end() || !SameSettings(stored, written->second);
}
