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
const int kGainStep = 3;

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
			_SetVolume((double)(int64)(volume / kVolumeStep + 0.5) * kVolumeStep);
			break;
		}
		case KEY_MUTE:
			_ToggleMute();
			break;
		default:
			break;
	}
}


// Within the stream's range, and answered with what was asked for.
void
PlayerKeys::_SetVolume(double volume)
{
	volume = volume < 0 ? 0 : volume > 1 ? 1 : volume;
	bool muted = fControl->State().muted;
	fControl->SetVolume(volume);
	if (fVolumeShown)
		fVolumeShown(volume, muted);
}


void
PlayerKeys::_ToggleMute()
{
	PlaybackState state = fControl->State();
	fControl->ToggleMute();
	if (fVolumeShown)
		fVolumeShown(state.volume, !state.muted);
}


bool
PlayerKeys::_Act(const BoundAction& bound)
{
	// The panel's keys do what they do there: the add-on's panel answers
	// them, open or not.
	char panelKey = 0;
	switch (bound.action) {
		case ACTION_QUIT:
			fQuit.store(true);
			fStop->store(true);
			return true;
		case ACTION_PAUSE:
			if (fPause)
				fPause();
			break;
		case ACTION_NEXT:
			if (fControl != nullptr)
				fControl->Next();
			break;
		case ACTION_PREVIOUS:
			if (fControl != nullptr)
				fControl->Previous();
			break;
		case ACTION_SEEK:
			if (fControl != nullptr)
				fControl->SeekBy((int64)bound.amount * 1000000);
			break;
		case ACTION_VOLUME:
			if (fControl != nullptr) {
				double volume = fControl->State().volume + bound.amount / 100.0;
				_SetVolume((double)(int64)(volume * 100 + (volume < 0 ? -0.5 : 0.5)) / 100);
			}
			break;
		case ACTION_MUTE:
			if (fControl != nullptr)
				_ToggleMute();
			break;
		case ACTION_GAIN:
			if (fGain)
				fGain(bound.amount);
			break;
		case ACTION_PANEL:
			panelKey = 'c';
			break;
		case ACTION_STYLE:
			panelKey = bound.amount < 0 ? '[' : ']';
			break;
		case ACTION_TITLE_PART:
			panelKey = (char)('0' + bound.amount);
			break;
		case ACTION_DOWNSAMPLE:
			panelKey = 'd';
			break;
		case ACTION_IGNORE:
			break;
	}
	if (panelKey != 0) {
		Key key;
		key.kind = KEY_CHARACTER;
		key.character = panelKey;
		fHost.HandleKey(key);
	}
	return false;
}


void
PlayerKeys::_Run()
{
	while (!fEnding.load() && !fStop->load()) {
		Key key = fKeyboard.Read(kKeyWait);
		if (key.kind == KEY_END)
			break;
		if (key.kind == KEY_NONE) {
			if (fIdle)
				fIdle();
			continue;
		}
		const BoundAction* bound = fBindings != nullptr ? fBindings->Find(key) : nullptr;
		if (bound != nullptr) {
			if (_Act(*bound))
				break;
			continue;
		}
		// Alt with a key the player has none for means nothing.
		if ((key.modifiers & KEY_ALT) != 0)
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
			fGain(result == KEY_GAIN_UP ? kGainStep : -kGainStep);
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
