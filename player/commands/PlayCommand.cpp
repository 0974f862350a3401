/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/Commands.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>

#include <Application.h>
#include <View.h>

#include "addons/AddOnProbe.h"
#include "analysis/PlayerController.h"
#include "base/Clock.h"
#include "desktop/DesktopLibrary.h"
#include "input/AudioSource.h"
#include "input/CaptureSource.h"
#include "input/Playlist.h"
#include "output/ClockOutput.h"
#include "output/FeedWindow.h"
#include "output/SoundOutput.h"
#include "output/StyleNames.h"
#include "output/TerminalTraits.h"
#include "output/TerminalWindow.h"
#include "panel/Keyboard.h"
#include "panel/PanelHost.h"
#include "panel/PlayerKeys.h"
#include "playback/Player.h"
#include "settings/SettingsStore.h"
#include "settings/PlayerSettings.h"
#include "settings/SettingsWatch.h"


namespace {

const int32 kDemoRate = 44100;

std::atomic<bool> sStopRequested(false);
std::atomic<int> sStopSignal(0);
int sEndingSignal = 0;
// The window to put back after a stop by job control, while there is one.
std::atomic<TerminalWindow*> sWindow(nullptr);


void
StopPlayback(int signal)
{
	sStopSignal.store(signal);
	sStopRequested.store(true);
}


// Ends the system call the player's thread waits in (a read, an open, a
// sleep) so that it sees the stop; does nothing else.
void
Interrupted(int)
{
}


int
WakeSignal()
{
	return SIGRTMIN + 1;
}


// Ctrl-Z: the shell gets the terminal back as it was while the player is
// stopped; once continued, raw keys, the title and the status line come back,
// and the playback clock leaves the stop out.
void
Suspend(int)
{
	int savedErrno = errno;
	bool wasRaw = Keyboard::LeaveRawMode();
	int64 stoppedAt = MonotonicNanoseconds();

	struct sigaction action = {};
	sigemptyset(&action.sa_mask);
	action.sa_handler = SIG_DFL;
	sigaction(SIGTSTP, &action, nullptr);
	// The signal is blocked while its handler runs: raised as it is, it would
	// only be delivered after the handler has put itself back, and so on for
	// ever.
	sigset_t own;
	sigemptyset(&own);
	sigaddset(&own, SIGTSTP);
	pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
	raise(SIGTSTP);
	// Stopped until here.
	pthread_sigmask(SIG_BLOCK, &own, nullptr);
	action.sa_handler = Suspend;
	sigaction(SIGTSTP, &action, nullptr);

	ClockOutput::LeaveOut(MonotonicNanoseconds() - stoppedAt);
	if (wasRaw)
		Keyboard::ReturnToRawMode();
	TerminalWindow* window = sWindow.load();
	if (window != nullptr)
		window->Continued();
	errno = savedErrno;
}


void
InstallStopHandlers()
{
	struct sigaction action = {};
	action.sa_handler = StopPlayback;
	sigemptyset(&action.sa_mask);
	// No SA_RESTART: a read of standard input or a pacing sleep ends at once.
	action.sa_flags = 0;
	sigaction(SIGINT, &action, nullptr);
	sigaction(SIGTERM, &action, nullptr);
	// A closed terminal ends playback as Ctrl-C does, so the settings are
	// stored all the same; unless the run was started to outlive it (nohup).
	struct sigaction hangup;
	if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
		sigaction(SIGHUP, &action, nullptr);
	action.sa_handler = Interrupted;
	sigaction(WakeSignal(), &action, nullptr);
	action.sa_handler = Suspend;
	sigaction(SIGTSTP, &action, nullptr);
	// A reader that closed standard output shows as EPIPE, and the window
	// ends playback quietly.
	action.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &action, nullptr);
}


void
RemoveSuspendHandler()
{
	struct sigaction action = {};
	action.sa_handler = SIG_DFL;
	sigemptyset(&action.sa_mask);
	sigaction(SIGTSTP, &action, nullptr);
	sWindow.store(nullptr);
}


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
	// A block at a time: the player writes the next block when it hands one
	// heard, so that one wake-up does both.
	soundOptions.requestFrames = options.blockFrames;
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
std::unique_ptr<MediaPlayerServer>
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


int
RunPlay(const Options& options)
{
	bool terminal = isatty(STDOUT_FILENO) == 1;
	bool feed = !options.print.empty();
	// A bar shows the music as it plays, like the terminal.
	bool realtime = options.realtime || ((terminal || feed) && !options.fast);

	std::unique_ptr<SoundOutput> sound;
	std::string soundNote;
	if (!ConnectSound(options, terminal, &sound, &soundNote))
		return kExitFailed;

	bool failed = false;
	ProblemReporter fail = [&failed](const std::string& name, const std::string& reason) {
		failed = true;
		Report(name, reason);
	};

	std::string settingsFolder = SettingsFolder(options);
	std::unique_ptr<SettingsStore> store;
	// Playing needs no settings: without a folder it goes on with the
	// defaults, and the run fails at the end, since the changes are lost.
	if (!settingsFolder.empty())
		store.reset(new SettingsStore(settingsFolder));
	else
		fail("settings", kNoSettingsFolder);

	// Settings problems are reported, but playing goes on with the defaults.
	// The analysis's planning costs milliseconds, and so does reading the
	// terminal's description: both are done while a child looks at the
	// add-ons, rather than after it.
	std::optional<PlayerController> controllerMade;
	TerminalTraits traits;
	auto prepare = [&]() {
		controllerMade.emplace(store.get(), Report);
		// TERM=dumb, or a terminal terminfo does not know, gets no escape
		// sequence at all.
		traits = ReadTerminalTraits();
	};
	// The add-on files are looked at in child processes, before this one
	// has threads; only the chosen file is loaded here, so that none of the
	// others' code runs in the player.
	std::string addOnPath;
	if (options.addOnName != "none") {
		addOnPath = FindNamedAddOn(AddOnFolder(options), options.addOnName, Report, fail, prepare);
	} else
		prepare();
	PlayerController& controller = *controllerMade;

	// The application and its window 0 come first: the add-on looks them up.
	// The window is the terminal, or with --print a status bar's feed.
	BApplication application("application/x-vnd.pennonscope-tunerider");
	bool drawsOnTerminal = terminal && traits.escapes && !options.titles && !feed;
	MainWindow* window;
	FeedWindow* feedWindow = nullptr;
	TerminalWindow* terminalWindow = nullptr;
	if (feed) {
		FeedWindowOptions feedOptions;
		FeedFormatNamed(options.print, &feedOptions.format);
		feedOptions.maxRate = options.maxRate;
		feedOptions.stop = &sStopRequested;
		window = feedWindow = new FeedWindow(feedOptions, &controller);
	} else {
		TerminalWindowOptions windowOptions;
		windowOptions.logTitles = options.titles;
		windowOptions.logAsShown = terminal;
		windowOptions.terminalTitle = terminal && traits.escapes && !options.noTerminalTitle;
		windowOptions.statusLine = drawsOnTerminal;
		windowOptions.ascii = !traits.utf8;
		windowOptions.stop = &sStopRequested;
		terminalWindow = new TerminalWindow(windowOptions);
		sWindow.store(terminalWindow);
		if (drawsOnTerminal && isatty(STDERR_FILENO) == 1)
			ReportAboveStatusLine(terminalWindow);
		if (!soundNote.empty())
			terminalWindow->SetNote(soundNote.c_str());
		window = terminalWindow;
	}
	PlayerOptions playerOptions;
	playerOptions.blockFrames = options.blockFrames;
	// A capture comes as fast as it is recorded: nothing to pace.
	playerOptions.realtime = realtime && !options.capture;
	playerOptions.stop = &sStopRequested;
	playerOptions.sound = sound.get();
	playerOptions.handWhenHeard = options.sync == "heard";
	std::unique_ptr<Player> player;
	// A reload makes a new instance, whose style the feed names again.
	if (feedWindow != nullptr) {
		playerOptions.reattached = [feedWindow, &player]() {
			feedWindow->SetStyleName(SelectedStyleName(player->Operations(), player->Instance()));
		};
	}

	player.reset(new Player(playerOptions, window, &controller, fail));
	std::unique_ptr<AddOnFile> addOn;
	if (!addOnPath.empty()) {
		const PluginDescriptor* chosen;
		addOn = OpenChosenAddOn(addOnPath, options.addOnName, fail, &chosen);
		if (addOn)
			player->Attach(chosen, addOn->Path());
	}
	if (feedWindow != nullptr && player->Operations() != nullptr)
		feedWindow->SetStyleName(SelectedStyleName(player->Operations(), player->Instance()));
	PlaybackListener* mediaListener;
	std::unique_ptr<MediaPlayerServer> mediaPlayer
		= OfferMediaPlayer(options, realtime, player.get(), &mediaListener);
	player->SetListener(mediaListener);

	// The player's own settings, then the watch that carries changes of them
	// and of the add-on's, made while it plays, over at once.
	auto takePlayerSettings = [&store, &controller, &options](std::string* problem) {
		BMessage stored;
		// Half written or damaged: what was taken last stays.
		if (store->Read(kPlayerSettingsName, &stored, problem) != B_OK)
			return false;
		PlayerSettings settings = PlayerSettingsFrom(stored);
		if (!options.gainGiven)
			controller.SetGain(settings.gain);
		controller.SetAutoGain(settings.autoGain);
		return true;
	};
	controller.SetGain(ClampGain(options.gain));
	std::string playerProblem;
	if (store && !takePlayerSettings(&playerProblem)) {
		Report(store->PathFor(kPlayerSettingsName),
			playerProblem + "; the player's defaults are used");
	}
	SettingsWatch watch;
	if (store) {
		Player* reloaded = player.get();
		std::string problem;
		watch.Start(store->Folder(), {options.addOnName, kPlayerSettingsName},
			[&controller, &takePlayerSettings, &store, reloaded](const std::string& name) {
				std::string problem;
				if (name == kPlayerSettingsName)
					takePlayerSettings(&problem);
				else if (controller.StoredChanged(name.c_str())) {
					// The reload stores too: it must not wait for the lock.
					store->AwaitWriters();
					reloaded->RequestReload();
				}
			},
			&problem);
	}

	InstallStopHandlers();
	PanelHostOptions panelOptions;
	panelOptions.mainWindow = window;
	panelOptions.draw = drawsOnTerminal;
	panelOptions.ascii = !traits.utf8;
	if (drawsOnTerminal) {
		panelOptions.drawn = [terminalWindow](const std::string& drawing) {
			terminalWindow->SetBelowStatus(drawing);
		};
	}
	panelOptions.changed = [&controller]() { controller.NotePanelChange(); };
	Player* playing = player.get();
	pthread_t playerThread = pthread_self();
	PlayerKeys keys(
		panelOptions,
		[playing]() -> BView* {
			return MakeAddOnPanel(playing->Operations(), playing->Instance());
		},
		&sStopRequested, [playing]() { playing->TogglePause(); },
		[playing, playerThread]() {
			playing->Wake();
			pthread_kill(playerThread, WakeSignal());
		});
	// Keys come from the controlling terminal, so that they work while the
	// sound comes in on standard input; only for a user at a terminal, never
	// for a run whose input and output both go elsewhere. A bar runs the feed
	// with whatever terminal it has; keys only when asked for.
	int keyboard = -1;
	if ((isatty(STDIN_FILENO) == 1 || terminal) && (!feed || options.keys))
		keyboard = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
	keys.SetControl(playing);
	// The gain keys change the stored gain, unless the run was given one.
	keys.SetGain([&controller, &store, &options, terminalWindow, drawsOnTerminal](int step) {
		int32 gain = ClampGain(controller.Gain() + step * kGainStep);
		controller.SetGain(gain);
		std::string problem;
		if (store && !options.gainGiven && StoreGain(*store, gain, &problem) != B_OK)
			Report(store->PathFor(kPlayerSettingsName), problem);
		if (drawsOnTerminal) {
			std::string note = "gain " + std::string(gain > 0 ? "+" : "") + std::to_string(gain)
				+ " dB" + (controller.AutoGain() ? ", auto" : "");
			terminalWindow->SetNote(note.c_str());
		}
	});
	if (keyboard >= 0)
		keys.Start(keyboard);

	if (options.capture) {
		CaptureOptions captureOptions;
		captureOptions.source = options.captureSource;
		captureOptions.blockFrames = options.blockFrames;
		captureOptions.songName = options.songName;
		captureOptions.stop = &sStopRequested;
		// On a terminal the status line says it while it lasts; elsewhere
		// standard error says it once.
		TerminalWindow* statusLine = drawsOnTerminal ? terminalWindow : nullptr;
		captureOptions.notice = [statusLine](const std::string& problem) {
			if (statusLine != nullptr) {
				std::string note
					= problem.empty() ? "" : std::string(kCaptureServerName) + ": " + problem;
				statusLine->SetNote(note.c_str());
			} else if (!problem.empty())
				Report(kCaptureServerName, problem);
		};
		std::string subject;
		std::string problem;
		std::unique_ptr<AudioSource> source
			= DesktopLibrary::OpenCapture(captureOptions, &subject, &problem);
		if (source) {
			player->Play(*source,
				options.captureSource.empty() ? "desktop" : options.captureSource);
		} else if (!player->Stopped())
			fail(subject, problem);
	} else if (!options.spectrumFile.empty()) {
		std::string problem;
		std::unique_ptr<AudioSource> source
			= OpenSpectrumReplay(options.spectrumFile, options.blockFrames, &problem);
		if (source)
			player->Play(*source, options.spectrumFile);
		else if (!player->Stopped())
			fail(options.spectrumFile, problem);
	} else if (options.files.empty()) {
		std::unique_ptr<AudioSource> demo = MakeDemo(kDemoRate);
		player->Play(*demo, "demo");
	}
	if (!options.files.empty() && !options.capture && options.spectrumFile.empty()) {
		// Folders and playlists that cannot be read are a failure as a
		// missing file is; a song in them that will not play is passed over
		// with a line, and the run fails only when nothing at all plays.
		std::vector<PlaylistEntry> entries = BuildPlaylist(options.files, fail);
		PlayOrder order((int32)entries.size(), options.shuffle, options.loop,
			(uint32)MonotonicNanoseconds());
		SongOpener open = [&](int32 entry, std::string* name) {
			const PlaylistEntry& song = entries[entry];
			*name = song.path;
			std::string problem;
			std::unique_ptr<AudioSource> source;
			if (song.path == "-") {
				source = OpenRawPcm(STDIN_FILENO, "standard input", options.rate,
					options.channels);
			} else
				source = OpenSoundFile(song.path, &problem);
			if (!source) {
				if (song.named)
					fail(song.path, problem);
				else
					Report(song.path, problem);
			}
			return source;
		};
		if (player->PlayList(order, open) == 0 && !player->Stopped()) {
			if (entries.empty() && !failed)
				fail(options.files.front(), "holds nothing to play");
			failed = true;
		}
	}

	// A reader that closed the output ends playback as quietly as q would.
	const OutputState& output =
		feedWindow != nullptr ? feedWindow->Output() : terminalWindow->Output();
	bool outputGone = output.Gone();
	bool interrupted = player->Stopped() && !keys.Quit() && !player->QuitAsked() && !outputGone;
	// No reload once playback is over: the instance goes for good.
	watch.Stop();
	// The panel is the add-on's code: it goes before the instance does. The
	// remotes go before the player they drive.
	keys.Stop();
	if (keyboard >= 0)
		close(keyboard);
	player->SetListener(nullptr);
	mediaPlayer.reset();
	player->Detach();
	window->Finish();
	ReportAboveStatusLine(nullptr);
	player.reset();
	addOn.reset();
	RemoveSuspendHandler();
	sound.reset();
	int writeError = output.Error();
	// After a hangup the terminal is gone, and with it what could be told.
	if (writeError != 0 && sStopSignal.load() != SIGHUP) {
		Report("standard output", strerror(writeError));
		failed = true;
		interrupted = false;
	}
	if (window->Lock())
		window->Quit();
	if (controller.SettingsLost())
		failed = true;
	if (interrupted) {
		int signal = sStopSignal.load();
		if (signal == SIGTERM || signal == SIGHUP) {
			sEndingSignal = signal;
			return 128 + signal;
		}
		return kExitInterrupted;
	}
	return failed ? kExitFailed : 0;
}


int
EndingSignal()
{
	return sEndingSignal;
}
