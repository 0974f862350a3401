/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "Player.h"

#include <string.h>

#include "AudioSource.h"
#include "Pacer.h"
#include "PlayerController.h"
#include "TerminalWindow.h"


namespace {

const char* const kPlayerName = "TuneRider";
const uint32 kPlayerVersion = 0x00010000;

} // namespace


Player::Player(const PlayerOptions& options, TerminalWindow* window,
	PlayerController* controller, const ProblemReporter& report)
	:
	fOptions(options),
	fWindow(window),
	fController(controller),
	fReport(report),
	fDescriptor(nullptr),
	fOps(nullptr),
	fInstance(nullptr),
	// Two channels at most reach the filter, so one buffer serves every source.
	fBlock((size_t)options.blockFrames * 2, 0),
	fBlocksHanded(0)
{
	static const std::atomic<bool> kNeverStopped(false);
	if (fOptions.stop == nullptr)
		fOptions.stop = &kNeverStopped;
	fInfo.controller = controller;
	fInfo.player_name = kPlayerName;
	fInfo.player_version = kPlayerVersion;
}


Player::~Player()
{
	Detach();
}


bool
Player::Stopped() const
{
	return fOptions.stop != nullptr && fOptions.stop->load();
}


bool
Player::Attach(const PluginDescriptor* descriptor, const std::string& file)
{
	void* instance = nullptr;
	const PluginOps* ops
		= descriptor->create(&instance, kPlayerName, file.c_str(), kPlayerVersion, &fInfo);
	std::string problem;
	if (ops == nullptr)
		problem = "made no instance";
	else if (!CheckOperations(ops, &problem))
		descriptor->destroy(nullptr, instance);
	if (!problem.empty()) {
		fReport(file, problem);
		return false;
	}
	fDescriptor = descriptor;
	fOps = ops;
	fInstance = instance;
	return true;
}


void
Player::Detach()
{
	if (fDescriptor == nullptr)
		return;
	fDescriptor->destroy(nullptr, fInstance);
	fDescriptor = nullptr;
	fOps = nullptr;
	fInstance = nullptr;
}


bool
Player::Play(AudioSource& source, const std::string& name)
{
	if (fOps != nullptr)
		fOps->file_change(fInstance, source.SongName().c_str(), name.c_str());

	int32 rate = source.SampleRate();
	int32 channels = source.Channels();
	double total = source.TotalFrames() >= 0 ? (double)source.TotalFrames() / rate : -1;
	// A live source is read ahead of its deadline, so that a block it makes
	// the player wait for goes out when it comes.
	Pacer pacer(fOptions.realtime, source.Live() ? fOptions.blockFrames : 0);
	pacer.Start();
	int64 played = 0;
	fWindow->SetProgress(fBlocksHanded, 0, total);

	// The per-block path allocates nothing: the block buffer is the player's,
	// and the analysis works in buffers it made once. Each block is read, then
	// held until the one before it has played.
	while (!Stopped()) {
		short* block = fBlock.data();
		pacer.Reading();
		int32 frames = source.Read(block, fOptions.blockFrames);
		if (frames < 0) {
			if (Stopped())
				break;
			// The song ends when its last block has played, as it would
			// have had the source ended there.
			pacer.WaitUntil(played, rate, *fOptions.stop);
			fReport(name, source.Error());
			return false;
		}
		if (!pacer.WaitUntil(played, rate, *fOptions.stop))
			break;
		if (frames == 0)
			break;
		if (frames < fOptions.blockFrames) {
			memset(block + (size_t)frames * channels, 0,
				(size_t)(fOptions.blockFrames - frames) * channels * sizeof(short));
		}

		fBlocksHanded++;
		fWindow->SetProgress(fBlocksHanded, (double)played / rate, total);
		if (fOps != nullptr) {
			fController->SetBlock(block, frames, channels, rate, source.Spectrum());
			filter_info info = {rate, channels, frames};
			fOps->filter(fInstance, block, frames * channels, &info);
			fController->SetBlock(nullptr, 0, 0, 0);
		}
		played += frames;
	}
	fWindow->SetProgress(fBlocksHanded, (double)played / rate, total);
	return true;
}
