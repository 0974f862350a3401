/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "remote/PlayerKeys.h"

#include <chrono>

#include "remote/PlaybackControl.h"


namespace {

// The thread looks at the stop flag this often when no key comes; a signal
// that stops playback ends its wait sooner.
const int kKeyWait = 200;
// Seeks by the arrows, in microseconds, and a volume key's step.
const int64 kSeekStep = 5000000LL;
const int64 kSeekFarStep = 60000000LL;
const double kVolumeStep = 0.05;

// How often the player is woken once it is to stop, until it has.
const auto kWakeEvery = std::chrono::milliseconds(50);

} // namespace


PlayerKeys::PlayerKeys(const TerminalPanelOptions& options, const PanelMaker& makePanel,
	std::atomic<bool>* stop, const std::function<void()>& pause,
	const std::function<void()>& wake)
	:
	fHost(options, makePanel),
	fStop(stop),
	fPause(pause),
	fWake(wake),
	fEnding(false),
	fQuit(false)
{
}


PlayerKeys::~PlayerKeys()
{
	Stop();
}


bool
PlayerKeys::Start(int input)
{
	if (fThread.joinable() || !fKeyboard.Open(input))
		return false;
	fHost.Redraw();
	fThread = std::thread(&PlayerKeys::_Run, this);
	return true;
}


void
PlayerKeys::Stop()
{
	if (fThread.joinable()) {
		{
			std::lock_guard<std::mutex> lock(fEndingLock);
			fEnding.store(true);
		}
		fEnded.notify_all();
		fKeyboard.Wake();
		fThread.join();
	}
	fHost.Close();
	fHost.Erase();
	fKeyboard.Close();
}


void
PlayerKeys::_Control(key_result result)
{
	switch (result) {
		case KEY_NEXT:
			fControl->Next();
			break;
		case KEY_PREVIOUS:
			fControl->Previous();
			break;
		case KEY_SEEK_BACK:
			fControl->SeekBy(-kSeekStep);
			break;
		case KEY_SEEK_FORWARD:
			fControl->SeekBy(kSeekStep);
			break;
		case KEY_SEEK_BACK_FAR:
			fControl->SeekBy(-kSeekFarStep);
			break;
		case KEY_SEEK_FORWARD_FAR:
			fControl->SeekBy(kSeekFarStep);
			break;
		case KEY_VOLUME_DOWN:
		case KEY_VOLUME_UP:
		{
			double step = result == KEY_VOLUME_UP ? kVolumeStep : -kVolumeStep;
			// In whole steps, so that down and up again come back to 1.
			double volume = fControl->State().volume + step;
			fControl->SetVolume((double)(int64)(volume / kVolumeStep + 0.5) * kVolumeStep);
			break;
		}
		case KEY_MUTE:
			fControl->ToggleMute();
			break;
		default:
			break;
	}
}


void
PlayerKeys::_Run()
{
	while (!fEnding.load() && !fStop->load()) {
		Key key = fKeyboard.Read(kKeyWait);
		if (key.kind == KEY_END)
			break;
		if (key.kind == KEY_NONE)
			continue;
		key_result result = fHost.HandleKey(key);
		if (result == KEY_QUIT) {
			fQuit.store(true);
			fStop->store(true);
			break;
		}
		if (result == KEY_PAUSE && fPause)
			fPause();
		if (fControl != nullptr)
			_Control(result);
		if ((result == KEY_GAIN_UP || result == KEY_GAIN_DOWN) && fGain)
			fGain(result == KEY_GAIN_UP ? 1 : -1);
	}
	// A wake-up may come just before the player starts to wait, and be
	// lost: it comes again until the player is done. The player's end does
	// not wait for the pause between two.
	std::unique_lock<std::mutex> lock(fEndingLock);
	while (fWake && fStop->load() && !fEnding.load()) {
		fWake();
		fEnded.wait_for(lock, kWakeEvery, [this]() { return fEnding.load(); });
	}
}
