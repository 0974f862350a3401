/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "PlayerKeys.h"

#include <chrono>


namespace {

// The thread looks at the stop flag this often when no key comes; a signal
// that stops playback ends its wait sooner.
const int kKeyWait = 200;
// How often the player is woken once it is to stop, until it has.
const auto kWakeEvery = std::chrono::milliseconds(50);

} // namespace


PlayerKeys::PlayerKeys(const PanelHostOptions& options, const PanelMaker& makePanel,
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
		fEnding.store(true);
		fKeyboard.Wake();
		fThread.join();
	}
	fHost.Close();
	fHost.Erase();
	fKeyboard.Close();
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
		if ((result == KEY_GAIN_UP || result == KEY_GAIN_DOWN) && fGain)
			fGain(result == KEY_GAIN_UP ? 1 : -1);
	}
	// A wake-up may come just before the player starts to wait, and be
	// lost: it comes again until the player is done.
	while (fWake && fStop->load() && !fEnding.load()) {
		fWake();
		std::this_thread::sleep_for(kWakeEvery);
	}
}
