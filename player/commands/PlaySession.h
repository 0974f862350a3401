/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Everything a playing run is made of, made in the order the parts need one
 * another and taken apart in the order that stores what must be stored: the
 * sound, the settings and the controller, the add-on, the application and its
 * main window (the terminal or a bar's feed), the player, and its remotes
 * (the keys, the desktop's media keys, the settings watch).
 */
#ifndef PLAY_SESSION_H
#define PLAY_SESSION_H

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <Application.h>

#include "addons/AddOnLoader.h"
#include "analysis/PlayerController.h"
#include "base/Problems.h"
#include "commands/AddOnSettings.h"
#include "commands/Commands.h"
#include "desktop/DesktopLibrary.h"
#include "input/AudioSource.h"
#include "output/TerminalTraits.h"
#include "remote/PlayerKeys.h"
#include "playback/Player.h"
#include "settings/SettingsKeeper.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsWatch.h"

class FeedWindow;
class MainWindow;
class SoundOutput;
class TerminalWindow;
class TmuxControl;


class PlaySession {
public:
								PlaySession(const Options& options);
								~PlaySession();

			// The sound the options ask for; false when it was asked for by
			// name and none answers, and the run fails.
			bool				ConnectSound();
			// The tmux server that --print=tmux:@OPTION tells; false, said,
			// when it cannot be reached.
			bool ConnectFeed();
			// The settings, the controller and the add-on's file; then the
			// application, the window, the player with its instance, and the
			// remotes.
			void				Prepare();
			void				OpenWindow();
			void				MakePlayer();
			void				StartRemotes();

			Player&				GetPlayer() { return *fPlayer; }
			// Reports the problem as the run's and marks it failed.
			void				Fail(const std::string& name, const std::string& reason);
			void				MarkFailed() { fFailed = true; }
			bool				Failed() const { return fFailed; }
			const ProblemReporter& Failure() const { return fFail; }
			// For a capture's notices: the status line while it lasts, or
			// standard error once.
			TerminalWindow*		StatusLine() const;
			// The bar's feed, or null.
			FeedWindow*			Feed() const { return fFeedWindow; }
			// What makes the feed's lines what they are: the program, the
			// add-on, the settings folder and every option that changes a
			// line. Two runs of one key write the same lines, so that one may
			// write both; empty for lines that are this run's alone (no feed,
			// keys that change them, a tmux server's option).
			std::string			LineKey() const;

			// How the songs opened next take their ReplayGain: the option's,
			// else the stored setting as it is now.
			replay_gain_mode	ReplayGain() const { return fReplayGain.load(); }

			// Ends the run, storing the settings; the exit status.
			int					Finish();

private:
			void				_TakePlayerSettings();
			void				_KeepVolume();

			const Options&		fOptions;
			bool				fTerminal;
			bool				fFeed;
			bool				fRealtime;
			bool				fDrawsOnTerminal;
			bool				fFailed;
			ProblemReporter		fFail;
			std::unique_ptr<SoundOutput> fSound;
			std::string			fSoundNote;
			std::unique_ptr<SettingsStore> fStore;
			std::optional<SettingsKeeper> fSettings;
			std::optional<PlayerController> fController;
			TerminalTraits		fTraits;
			std::string			fAddOnPath;
			// For a reload after the stored settings lost keys.
			LearntDefaults		fDefaults;
			// tunerider.conf as last taken, so that its problems are told once
			// for each text.
			std::string			fConfigTaken;
			// The [keys] section, as read at the start.
			KeyBindings			fBindings;
			bool				fConfigRead = false;
			// Its volume as last taken, so that only a change of it moves the
			// stream's, never a change of another key; -1 before it was read.
			int32				fConfigVolume = -1;
			std::unique_ptr<BApplication> fApplication;
			MainWindow*			fWindow;
			FeedWindow*			fFeedWindow;
			std::unique_ptr<TmuxControl> fTmux;
			TerminalWindow*		fTerminalWindow;
			std::unique_ptr<Player> fPlayer;
			std::unique_ptr<AddOnFile> fAddOn;
			std::unique_ptr<PlaybackRemote> fMediaPlayer;
			SettingsWatch		fWatch;
			std::unique_ptr<PlayerKeys> fKeys;
			int					fKeyboard;
			std::atomic<replay_gain_mode> fReplayGain;
};

#endif // PLAY_SESSION_H
