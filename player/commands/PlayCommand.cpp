/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "Commands.h"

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

#include "AddOnProbe.h"
#include "AudioSource.h"
#include "FeedWindow.h"
#include "CaptureSource.h"
#include "Clock.h"
#include "Keyboard.h"
#include "ClockOutput.h"
#include "PanelHost.h"
#include "Player.h"
#include "PlayerController.h"
#include "PlayerKeys.h"
#include "SettingsStore.h"
#include "SoundOutput.h"
#include "StyleNames.h"
#include "TerminalTraits.h"
#include "TerminalWindow.h"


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
	// A fifth of a second to the speaker: the server then runs its sink
	// about 80 ms ahead and wakes a dozen times a second, where 50 ms had it
	// at 2 ms and 700 wake-ups. Pause, seek and quit still act at once, as
	// the server takes back what its sink holds; the titles keep to what is
	// heard by the stream's timing, whatever the buffer.
	soundOptions.latency = 200000;
	// The server asks for as little as a block, so that its requests follow
	// its sink's reads rather than a size of their own.
	soundOptions.requestFrames = options.blockFrames;
	std::string problem;
	sound->reset(ConnectPulse(soundOptions, &problem));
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

	std::unique_ptr<Player> player(new Player(playerOptions, window, &controller, fail));
	std::unique_ptr<AddOnFile> addOn;
	if (!addOnPath.empty()) {
		const PluginDescriptor* chosen;
		addOn = OpenChosenAddOn(addOnPath, options.addOnName, fail, &chosen);
		if (addOn)
			player->Attach(chosen, addOn->Path());
	}
	if (feedWindow != nullptr && player->Operations() != nullptr)
		feedWindow->SetStyleName(SelectedStyleName(player->Operations(), player->Instance()));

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
			= OpenCapture(captureOptions, &subject, &problem);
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
	for (const std::string& file : options.files) {
		if (player->Stopped())
			break;
		std::string problem;
		std::unique_ptr<AudioSource> source;
		if (file == "-")
			source = OpenRawPcm(STDIN_FILENO, "standard input", options.rate, options.channels);
		else
			source = OpenSoundFile(file, &problem);
		if (!source) {
			fail(file, problem);
			continue;
		}
		player->Play(*source, file);
	}

	// A reader that closed the output ends playback as quietly as q would.
	const OutputState& output =
		feedWindow != nullptr ? feedWindow->Output() : terminalWindow->Output();
	bool outputGone = output.Gone();
	bool interrupted = player->Stopped() && !keys.Quit() && !outputGone;
	// The panel is the add-on's code: it goes before the instance does.
	keys.Stop();
	if (keyboard >= 0)
		close(keyboard);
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
