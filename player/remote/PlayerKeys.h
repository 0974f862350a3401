/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's keyboard while it plays: keys read on a thread of their own,
 * so playback never waits for them, and handed to the add-on's panel.
 */
#ifndef PLAYER_KEYS_H
#define PLAYER_KEYS_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "panel/Keyboard.h"
#include "panel/TerminalPanel.h"
#include "remote/KeyBindings.h"

class PlaybackControl;


class PlayerKeys {
public:
	// stop is set when the user quits; pause is called for Space with the
	// panel closed. Once playback is to stop, wake is called every little
	// while until Stop(), to end whatever the player waits in: a read of a
	// source that stalled, a long sleep.
								PlayerKeys(const TerminalPanelOptions& options,
									const PanelMaker& makePanel, std::atomic<bool>* stop,
									const std::function<void()>& pause = nullptr,
									const std::function<void()>& wake = nullptr);
								~PlayerKeys();

			// Where the keys for songs, seeks and the volume go; before
			// Start(), not owned.
			void				SetControl(PlaybackControl* control) { fControl = control; }

			// Starts reading keys when input is a terminal; false otherwise.
			bool				Start(int input);
			// Ends reading, closes the panel, takes its text away and puts the
			// terminal back. Before the add-on's instance goes.
			void				Stop();

			// Called on the keys' thread with the dB a gain key adds (-3, 3,
			// or what a binding says); before Start().
			void				SetGain(const std::function<void(int)>& gain) { fGain = gain; }

			// Called on the keys' thread after a volume key with the volume
			// and mute it asked for; before Start().
			void				SetVolumeShown(
									const std::function<void(double, bool)>& shown)
								{ fVolumeShown = shown; }

			// Called on the keys' thread whenever no key came for a little
			// while; before Start().
			void				SetIdle(const std::function<void()>& idle) { fIdle = idle; }

			// The keys a user bound, which come before the player's own;
			// before Start(), not owned.
			void				SetBindings(const KeyBindings* bindings)
									{ fBindings = bindings; }

			// The user quit with the keyboard, rather than by a signal.
			bool				Quit() const { return fQuit.load(); }

private:
			void				_Run();
			void				_Control(key_result result);
			void				_SetVolume(double volume);
			void				_ToggleMute();
			// What a bound key does; true when it quits.
			bool				_Act(const BoundAction& action);

			Keyboard			fKeyboard;
			TerminalPanel			fHost;
			std::atomic<bool>*	fStop;
			std::function<void()> fPause;
			std::function<void()> fWake;
			PlaybackControl*	fControl = nullptr;
			std::function<void(int)> fGain;
			std::function<void(double, bool)> fVolumeShown;
			std::function<void()> fIdle;
			const KeyBindings*	fBindings = nullptr;
			std::atomic<bool>	fEnding;
			std::mutex			fEndingLock;
			std::condition_variable fEnded;
			std::atomic<bool>	fQuit;
			std::thread			fThread;
};

#endif // PLAYER_KEYS_H
