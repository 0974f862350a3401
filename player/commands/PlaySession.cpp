/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/PlaySession.h"

#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <View.h>

#include "addons/AddOnProbe.h"
#include "commands/PlayerConfig.h"
#include "commands/Signals.h"
#include "output/FeedWindow.h"
#include "output/TmuxControl.h"
#include "output/SoundOutput.h"
#include "output/StyleNames.h"
#include "output/TerminalWindow.h"
#include "panel/TerminalPanel.h"
#include "settings/PlayerSettings.h"


namespace {

// The sound server the options ask for, or null to play silently. False when
// it was asked for by name and none answers.
bool
ConnectSound(const Options& options, bool terminal, std::unique_ptr<SoundOutput>* sound,
	std::string* note)
{
	std::string choice = options.sound;
	// Scripts that want every block at once, titles off a terminal, or a
	// status bar's feed, want no sound unless they say so.
	if (!options.soundGiven
		&& (options.fast || (options.titles && !terminal) || !options.print.empty()))
		choice = "none";
	// What the desktop plays is heard already.
	if (options.capture)
		choice = "none";
	if (choice == "none")
		return true;
	SoundOptions soundOptions;
	soundOptions.device = options.device;
	soundOptions.offsets = Offsets(options);
	// A song asks for the buffer the server gives paplay by default, two
	// seconds, and leaves the requests to the server: its sink may then read
	// nearly that far ahead of the speaker, and the server wakes a few times
	// a second where a short buffer has it wake tens or hundreds of times
	// (docs/performance.md). Pause, seek and quit still act at once,
	// as a sink that rewinds (a sound card's) takes back what it read ahead
	// when the stream is corked or flushed. A sink that cannot plays out
	// what it read ahead, which such sinks keep short (a Bluetooth sink's
	// fixed latency; 50 ms for a null sink without rewinds). The titles
	// keep to what is heard by the stream's timing, whatever the buffer.
	//
	// A live source is late by all the stream holds, so it asks for a fifth
	// of a second, and for three blocks at a time: about three system calls
	// a block rather than five.
	soundOptions.song.latency = 2000000;
	soundOptions.live.latency = 200000;
	soundOptions.live.requestFrames = 3 * options.blockFrames;
	std::string problem;
	sound->reset(DesktopLibrary::ConnectPulse(soundOptions, &problem));
	if (*sound)
		return true;
	if (choice == "pulse") {
		Report("sound", problem);
		return false;
	}
	// Without a server the player plays on silently: that is no failure.
	*note = "no sound: " + problem;
	if (!terminal)
		Report("sound", problem + "; playing without sound");
	return true;
}

// The desktop's media keys and remotes (MPRIS) see a run that plays files as
// a player does; not a capture, which shows what another player plays, nor a
// bar's feed, nor a run at full speed for a script. Null, and *listener null,
// for any other run or without a session bus.
std::unique_ptr<PlaybackRemote>
OfferMediaPlayer(const Options& options, bool realtime, PlaybackControl* control,
	PlaybackListener** listener)
{
	*listener = nullptr;
	if (options.files.empty() || options.capture || !options.print.empty() || !realtime)
		return nullptr;
	return DesktopLibrary::StartMediaPlayer(control, listener);
}


// The style the add-on's panel shows as selected, by name, or empty when it
// has no panel or no style button on. The panel is made for this alone.
std::string
SelectedStyleName(const PluginOps* ops, void* instance)
{
	BView* panel = MakeAddOnPanel(ops, instance);
	int32 number;
	std::string glyphs;
	std::string name;
	if (SelectedStyle(panel, &number, &glyphs))
		name = StyleName(glyphs.c_str());
	delete panel;
	return name;
}

} // namespace


PlaySession::PlaySession(const Options& options)
	:
	fOptions(options),
	fTerminal(isatty(STDOUT_FILENO) == 1),
	fFeed(!options.print.empty()),
	fDrawsOnTerminal(false),
	fFailed(false),
	fWindow(nullptr),
	fFeedWindow(nullptr),
	fTerminalWindow(nullptr),
	fKeyboard(-1),
	fReplayGain(REPLAY_GAIN_TRACK)
{
	replay_gain_mode given;
	if (ReplayGainMode(options.replayGain, &given))
		fReplayGain.store(given);
	// A bar shows the music as it plays, like the terminal.
	fRealtime = options.realtime || ((fTerminal || fFeed) && !options.fast);
	fFail = [this](const std::string& name, const std::string& reason) { Fail(name, reason); };
}


PlaySession::~PlaySession()
{
	if (fKeyboard >= 0)
		close(fKeyboard);
}


void
PlaySession::Fail(const std::string& name, const std::string& reason)
{
	fFailed = true;
	Report(name, reason);
}


bool
PlaySession::ConnectSound()
{
	return ::ConnectSound(fOptions, fTerminal, &fSound, &fSoundNote);
}


void
PlaySession::Prepare()
{
	std::string settingsFolder = SettingsFolder(fOptions);
	// Playing needs no settings: without a folder it goes on with the
	// defaults, and the run fails at the end, since the changes are lost.
	if (!settingsFolder.empty())
		fStore.reset(new SettingsStore(settingsFolder));
	else
		Fail("settings", kNoSettingsFolder);

	// Settings problems are reported, but playing goes on with the defaults.
	// The analysis's planning costs milliseconds, and so does reading the
	// terminal's description: both are done while a child looks at the
	// add-ons, rather than after it.
	auto prepare = [this]() {
		fSettings.emplace(fStore.get(), Report);
		fController.emplace(*fSettings);
		// TERM=dumb, or a terminal terminfo does not know, gets no escape
		// sequence at all.
		fTraits = ReadTerminalTraits();
	};
	// The add-on files are looked at in child processes, before this one
	// has threads; only the chosen file is loaded here, so that none of the
	// others' code runs in the player.
	if (fOptions.addOnName != "none") {
		fAddOnPath = FindNamedAddOn(AddOnFolder(fOptions), fOptions.addOnName, Report, fFail,
			prepare);
		if (!fAddOnPath.empty() && fStore)
			fDefaults.Start(fAddOnPath, fOptions.addOnName);
	} else
		prepare();
}


bool
PlaySession::ConnectFeed()
{
	feed_format format;
	if (!fFeed || !FeedFormatNamed(fOptions.print, &format) || format != FEED_TMUX_OPTION)
		return true;
	fTmux.reset(new TmuxControl);
	std::string problem;
	if (!fTmux->Start(fOptions.tmuxSocket, &problem)) {
		Report("tmux", problem);
		return false;
	}
	return true;
}


// The application and its window 0 come first: the add-on looks them up.
// The window is the terminal, or with --print a status bar's feed.
void
PlaySession::OpenWindow()
{
	fApplication.reset(new BApplication("application/x-vnd.pennonscope-tunerider"));
	fDrawsOnTerminal = fTerminal && fTraits.escapes && !fOptions.titles && !fFeed;
	if (fFeed) {
		FeedWindowOptions feedOptions;
		FeedFormatNamed(fOptions.print, &feedOptions.format, &feedOptions.tmuxOption);
		if (fTmux)
			feedOptions.output = fTmux->Input();
		feedOptions.maxRate = fOptions.maxRate;
		feedOptions.hideSilent = fOptions.hideSilent;
		feedOptions.stop = StopRequested();
		fWindow = fFeedWindow = new FeedWindow(feedOptions);
		return;
	}
	TerminalWindowOptions windowOptions;
	windowOptions.logTitles = fOptions.titles;
	windowOptions.logAsShown = fTerminal;
	windowOptions.terminalTitle = fTerminal && fTraits.escapes && !fOptions.noTerminalTitle;
	windowOptions.statusLine = fDrawsOnTerminal;
	windowOptions.ascii = !fTraits.utf8;
	windowOptions.stop = StopRequested();
	fWindow = fTerminalWindow = new TerminalWindow(windowOptions);
	if (fDrawsOnTerminal && isatty(STDERR_FILENO) == 1)
		ReportAboveStatusLine(fTerminalWindow);
	if (!fSoundNote.empty())
		fTerminalWindow->SetNote(fSoundNote.c_str());
}


void
PlaySession::MakePlayer()
{
	PlayerOptions playerOptions;
	playerOptions.blockFrames = fOptions.blockFrames;
	// A capture comes as fast as it is recorded: nothing to pace.
	playerOptions.realtime = fRealtime && !fOptions.capture;
	playerOptions.stop = StopRequested();
	playerOptions.sound = fSound.get();
	playerOptions.handWhenHeard = fOptions.sync == "heard";
	// A reload makes a new instance, whose style the feed names again.
	if (fFeedWindow != nullptr) {
		playerOptions.reattached = [this]() {
			fFeedWindow->SetStyleName(
				SelectedStyleName(fPlayer->Operations(), fPlayer->Instance()));
		};
	}
	fPlayer.reset(new Player(playerOptions, fWindow, &*fController, fFail));
	if (!fAddOnPath.empty()) {
		const PluginDescriptor* chosen;
		fAddOn = OpenChosenAddOn(fAddOnPath, fOptions.addOnName, fFail, &chosen);
		if (fAddOn)
			fPlayer->Attach(chosen, fAddOn->Path());
	}
	if (fFeedWindow != nullptr && fPlayer->Operations() != nullptr)
		fFeedWindow->SetStyleName(SelectedStyleName(fPlayer->Operations(), fPlayer->Instance()));
}


// The player's own settings, from tunerider.conf. Its problems are told
// once for each text it holds; a file that cannot be read keeps what was
// taken last.
void
PlaySession::_TakePlayerSettings()
{
	std::string text;
	std::string problem;
	bool first = !fConfigRead;
	fConfigRead = true;
	if (!ReadConfigText(*fStore, &text, &problem)) {
		if (first)
			Report(fStore->PathFor(kConfigFileName), problem + "; the player's defaults are used");
		return;
	}
	Options options = fOptions;
	PlayerSettings settings;
	std::vector<ConfigProblem> problems;
	// Bound keys are read once: the keys' thread goes by them.
	TakeConfig(text, fOptions.given, &options, &settings, &problems,
		first ? &fBindings : nullptr);
	if (first || text != fConfigTaken) {
		for (const ConfigProblem& wrong : problems) {
			Report(fStore->PathFor(kConfigFileName) + ":" + std::to_string(wrong.line),
				wrong.reason);
		}
	}
	fConfigTaken = text;
	if (!fOptions.gainGiven)
		fController->SetGain(settings.gain);
	replay_gain_mode replayGain;
	if (fOptions.replayGain.empty() && ReplayGainMode(settings.replayGain, &replayGain))
		fReplayGain.store(replayGain);
	fController->SetAutoGain(settings.autoGain);
	if (!fOptions.volumeGiven && settings.volume != fConfigVolume)
		fPlayer->SetVolume(settings.volume / 100.0);
	fConfigVolume = settings.volume;
}


// Where the stream's volume ended is where the next run starts, as the gain
// is kept: written once at the end, so that a remote's volume slider does not
// write the file at every step. A run given its volume keeps the stored one.
void
PlaySession::_KeepVolume()
{
	if (!fStore || fOptions.volumeGiven || fConfigVolume < 0)
		return;
	int32 volume = (int32)lround(fPlayer->State().volume * 100);
	std::string problem;
	if (volume != fConfigVolume
		&& StoreConfigValue(*fStore, kVolumeKey, std::to_string(volume), &problem) != B_OK)
		Report(fStore->PathFor(kConfigFileName), problem);
}


// The desktop's media keys, the player's own settings and the watch that
// carries changes of them and of the add-on's over at once, the signals, and
// the keys.
void
PlaySession::StartRemotes()
{
	PlayerController& controller = *fController;
	PlaybackListener* mediaListener;
	fMediaPlayer = OfferMediaPlayer(fOptions, fRealtime, fPlayer.get(), &mediaListener);
	fPlayer->SetListener(mediaListener);

	controller.SetGain(ClampGain(fOptions.gain));
	if (fOptions.volumeGiven)
		fPlayer->SetVolume(fOptions.volume / 100.0);
	if (fStore) {
		_TakePlayerSettings();
		Player* reloaded = fPlayer.get();
		std::string addOnName = fOptions.addOnName;
		fSettings->SetDefaults([this, addOnName](const std::string& name) {
			return name == addOnName ? fDefaults.Get() : nullptr;
		});
		std::string problem;
		fWatch.Start(fStore->Folder(), {fOptions.addOnName, kConfigFileName},
			[this, reloaded](const std::string& name) {
				if (name == kConfigFileName)
					_TakePlayerSettings();
				else if (fSettings->StoredChanged(name.c_str())) {
					// Learnt here rather than between two blocks.
					fDefaults.Get();
					reloaded->RequestReload();
				}
			},
			&problem);
	}

	InstallStopHandlers(fTerminalWindow);
	InstallReloadHandler(fWatch.PokeDescriptor());
	TerminalPanelOptions panelOptions;
	panelOptions.mainWindow = fWindow;
	panelOptions.draw = fDrawsOnTerminal;
	panelOptions.ascii = !fTraits.utf8;
	if (fDrawsOnTerminal) {
		TerminalWindow* terminalWindow = fTerminalWindow;
		panelOptions.drawn = [terminalWindow](const std::string& drawing) {
			terminalWindow->SetBelowStatus(drawing);
		};
	}
	SettingsKeeper* settings = &*fSettings;
	panelOptions.changed = [settings]() { settings->NotePanelChange(); };
	const KeyBindings* bindings = &fBindings;
	panelOptions.keysFor = [bindings](const char* actions, std::string* keys) {
		return bindings->KeysFor(actions, keys);
	};
	Player* playing = fPlayer.get();
	pthread_t playerThread = pthread_self();
	fKeys.reset(new PlayerKeys(
		panelOptions,
		[playing]() -> BView* {
			return MakeAddOnPanel(playing->Operations(), playing->Instance());
		},
		StopRequested(), [playing]() { playing->TogglePause(); },
		[playing, playerThread]() {
			playing->Wake();
			pthread_kill(playerThread, WakeSignal());
		}));
	fKeys->SetControl(playing);
	fKeys->SetBindings(&fBindings);
	// The volume keys answer on the status line, or a line of their own.
	if (fTerminalWindow != nullptr) {
		TerminalWindow* window = fTerminalWindow;
		fKeys->SetVolumeShown([window](double volume, bool muted) {
			std::string note = "volume " + std::to_string(lround(volume * 100)) + "%";
			window->ShowBriefly(muted ? "muted" : note.c_str());
		});
		fKeys->SetIdle([window]() { window->EndBriefNote(); });
	}
	// The gain keys change the stored gain, unless the run was given one.
	fKeys->SetGain([this](int decibels) {
		int32 gain = ClampGain(fController->Gain() + decibels);
		fController->SetGain(gain);
		std::string problem;
		if (fStore && !fOptions.gainGiven
			&& StoreConfigValue(*fStore, kGainKey, std::to_string(gain), &problem) != B_OK)
			Report(fStore->PathFor(kConfigFileName), problem);
		if (fDrawsOnTerminal) {
			std::string note = "gain " + std::string(gain > 0 ? "+" : "") + std::to_string(gain)
				+ " dB" + (fController->AutoGain() ? ", auto" : "");
			fTerminalWindow->SetNote(note.c_str());
		}
	});
	// Keys come from the controlling terminal, so that they work while the
	// sound comes in on standard input; only for a user at a terminal, never
	// for a run whose input and output both go elsewhere. A bar runs the feed
	// with whatever terminal it has; keys only when asked for.
	if ((isatty(STDIN_FILENO) == 1 || fTerminal) && (!fFeed || fOptions.keys))
		fKeyboard = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (fKeyboard >= 0)
		fKeys->Start(fKeyboard);
}


TerminalWindow*
PlaySession::StatusLine() const
{
	return fDrawsOnTerminal ? fTerminalWindow : nullptr;
}


std::string
PlaySession::LineKey() const
{
	feed_format format;
	if (fFeedWindow == nullptr || !fStore || fOptions.keys
		|| !FeedFormatNamed(fOptions.print, &format) || format == FEED_TMUX_OPTION) {
		return "";
	}
	// Names as the file system has them: the same folder by another path is
	// the same folder. Another build of the player may write other lines.
	auto real = [](const std::string& path) {
		char* resolved = realpath(path.c_str(), nullptr);
		std::string name = resolved != nullptr ? resolved : path;
		free(resolved);
		return name;
	};
	std::string key;
	auto add = [&key](const char* name, const std::string& value) {
		key += name;
		key += '=';
		key += std::to_string(value.size());
		key += ':';
		key += value;
		key += '\n';
	};
	char rate[64];
	snprintf(rate, sizeof(rate), "%.17g", fOptions.maxRate);
	add("program", real("/proc/self/exe"));
	add("add-on", fAddOnPath.empty() ? "" : real(fAddOnPath));
	add("add-on name", fOptions.addOnName);
	add("settings", real(fStore->Folder()));
	add("print", fOptions.print);
	add("max-rate", rate);
	add("hide-silent", fOptions.hideSilent ? "1" : "0");
	add("block-frames", std::to_string(fOptions.blockFrames));
	add("capture", fOptions.captureSource);
	add("name", fOptions.songName);
	add("gain", fOptions.gainGiven ? std::to_string(fOptions.gain) : "");
	add("offset", fOptions.offsetGiven ? std::to_string(fOptions.offsetMs) : "");
	for (const auto& sink : fOptions.sinkOffsets)
		add("sink offset", sink.first + "=" + std::to_string(sink.second));
	add("sync", fOptions.sync);
	add("titles", fOptions.titles ? "1" : "0");
	return key;
}


int
PlaySession::Finish()
{
	// A reader that closed the output ends playback as quietly as q would.
	const OutputState& output =
		fFeedWindow != nullptr ? fFeedWindow->Output() : fTerminalWindow->Output();
	bool outputGone = output.Gone();
	bool interrupted =
		fPlayer->Interrupted() && !fKeys->Quit() && !fPlayer->QuitAsked() && !outputGone;
	// No reload once playback is over: the instance goes for good.
	InstallReloadHandler(-1);
	fWatch.Stop();
	// The panel is the add-on's code: it goes before the instance does. The
	// remotes go before the player they drive.
	fKeys->Stop();
	if (fKeyboard >= 0)
		close(fKeyboard);
	fKeyboard = -1;
	fPlayer->SetListener(nullptr);
	fMediaPlayer.reset();
	fPlayer->Detach();
	_KeepVolume();
	fWindow->Finish();
	ReportAboveStatusLine(nullptr);
	fPlayer.reset();
	fAddOn.reset();
	RemoveSuspendHandler();
	fSound.reset();
	int writeError = output.Error();
	// After a hangup the terminal is gone, and with it what could be told.
	if (writeError != 0 && StopSignal() != SIGHUP) {
		Report("standard output", strerror(writeError));
		fFailed = true;
		interrupted = false;
	}
	if (fWindow->Lock())
		fWindow->Quit();
	fWindow = fFeedWindow = nullptr;
	fTerminalWindow = nullptr;
	// Once the last line is written: the client, its input closed, goes.
	fTmux.reset();
	if (fSettings->Lost())
		fFailed = true;
	if (interrupted) {
		int signal = StopSignal();
		if (signal == SIGTERM || signal == SIGHUP)
			return 128 + signal;
		return kExitInterrupted;
	}
	return fFailed ? kExitFailed : 0;
}
