/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/Commands.h"

#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "commands/PlaySession.h"
#include "commands/PlayerConfig.h"
#include "commands/Signals.h"
#include "desktop/DecoderLibrary.h"
#include "desktop/DesktopLibrary.h"
#include "input/AudioSource.h"
#include "input/CoverArt.h"
#include "input/CaptureSource.h"
#include "input/CueSheet.h"
#include "input/NetworkStream.h"
#include "input/Playlist.h"
#include "input/SongList.h"
#include "output/FeedWindow.h"
#include "output/TerminalWindow.h"


namespace {

const int32 kDemoRate = 44100;
// How long a list may take to be read before its first song starts without
// it: a list read by then starts with its count known, a shuffle from any of
// its songs.
const int64 kListWait = 50000000;

int sEndingSignal = 0;


void
PlayCapture(const Options& options, PlaySession& session)
{
	CaptureOptions captureOptions;
	// "player" is the stream of the media player that plays, of the default
	// sink.
	captureOptions.playerOnly = options.captureSource == "player";
	if (!captureOptions.playerOnly)
		captureOptions.source = options.captureSource;
	captureOptions.blockFrames = options.blockFrames;
	captureOptions.songName = options.songName;
	captureOptions.offsets = Offsets(options);
	// A status bar's feed shows a line of the blocks heard by its time.
	if (!options.print.empty())
		captureOptions.lineSeconds = 1 / options.maxRate;
	captureOptions.stop = StopRequested();
	// On a terminal the status line says it while it lasts; elsewhere
	// standard error says it once.
	TerminalWindow* statusLine = session.StatusLine();
	captureOptions.notice = [statusLine](const std::string& problem) {
		if (statusLine != nullptr) {
			std::string note
				= problem.empty() ? "" : std::string(kCaptureServerName) + ": " + problem;
			statusLine->SetNote(note.c_str());
		} else if (!problem.empty())
			Report(kCaptureServerName, problem);
	};
	captureOptions.note = [](const std::string& subject, const std::string& reason) {
		Report(subject, reason);
	};
	// Bars of the same lines (one a monitor, each started alike) have one of
	// them write every bar's line, and the others sleep.
	captureOptions.lineKey = session.LineKey();
	if (!captureOptions.lineKey.empty()) {
		FeedWindow* feed = session.Feed();
		captureOptions.lineOutput = STDOUT_FILENO;
		captureOptions.adoptLines = [feed](int output) { return feed->AddCopy(output); };
		captureOptions.dropLines = [feed](int32 copy) { feed->DropCopy(copy); };
		captureOptions.linesTaken = [feed](bool taken) { feed->SetWatchedElsewhere(taken); };
	}
	captureOptions.stopFd = StopDescriptor();
	std::string subject;
	std::string problem;
	std::unique_ptr<AudioSource> source
		= DesktopLibrary::OpenCapture(captureOptions, &subject, &problem);
	if (source) {
		session.GetPlayer().Play(*source,
			options.captureSource.empty() ? "desktop" : options.captureSource);
	} else if (!session.GetPlayer().Stopped())
		session.Fail(subject, problem);
}


void
PlaySpectrum(const Options& options, PlaySession& session)
{
	std::string problem;
	std::unique_ptr<AudioSource> source
		= OpenSpectrumReplay(options.spectrumFile, options.blockFrames, &problem);
	if (source)
		session.GetPlayer().Play(*source, options.spectrumFile);
	else if (!session.GetPlayer().Stopped())
		session.Fail(options.spectrumFile, problem);
}


// Folders and playlists that cannot be read are a failure as a missing file
// is, told when they are met; a song in them that will not play is passed
// over with a line, and the run fails only when nothing at all plays. The
// list is read on a thread of its own while its first songs play.
void
PlayFiles(const std::vector<std::string>& names, const Options& options, PlaySession& session)
{
	SongList list;
	std::atomic<bool> readFailed(false);
	std::atomic<bool> played(false);
	std::atomic<bool>* stop = StopRequested();
	PlaylistReporter failed = [&readFailed](const std::string& name, const std::string& reason) {
		Report(name, reason);
		readFailed.store(true);
	};
	// The signals stay with the player's thread, whose waits they end.
	sigset_t all;
	sigset_t before;
	sigfillset(&all);
	pthread_sigmask(SIG_BLOCK, &all, &before);
	std::thread reader([&]() {
		FillSongList(names, &list, failed, Report,
			[stop, &played]() { return stop->load(std::memory_order_relaxed) || played.load(); });
	});
	pthread_sigmask(SIG_SETMASK, &before, nullptr);

	// A longer list starts from what came by then.
	list.WaitForMore(0, stop);
	list.WaitForMore(INT32_MAX, stop, kListWait);
	PlayOrder order(list.Count(), options.shuffle, options.loop, (uint32)MonotonicNanoseconds());
	order.Follow(&list, stop);
	// A station's buffering and reconnecting show on the status line while
	// they last; a dropped connection is a line of its own, once.
	TerminalWindow* statusLine = session.StatusLine();
	NetworkStreamOptions streamOptions;
	streamOptions.stop = StopRequested();
	streamOptions.notice = [statusLine](const std::string& note) {
		if (statusLine != nullptr)
			statusLine->SetNote(note.c_str());
	};
	CoverArt covers;
	SongOpener open = [&](int32 entry, std::string* name) {
		std::string path;
		int32 track = 0;
		uint8 flags = list.Get(entry, &path, &track);
		*name = path;
		std::string problem;
		std::unique_ptr<AudioSource> source;
		if ((flags & kSongStandardInput) != 0)
			source = OpenRawPcm(STDIN_FILENO, "standard input", options.rate, options.channels);
		else if (track > 0)
			source = OpenCueTrack(path, track, &problem, session.ReplayGain());
		else if (IsNetworkAddress(path)) {
			std::string url = path;
			streamOptions.report = [url](const std::string& line) { Report(url, line); };
			source = OpenNetworkStream(path, streamOptions, &problem);
		} else
			source = OpenSoundFile(path, &problem, session.ReplayGain());
		if (!source) {
			if ((flags & kSongNamed) != 0)
				session.Fail(path, problem);
			else
				Report(path, problem);
		} else
			covers.Find(*source);
		return source;
	};
	int32 opened = session.GetPlayer().PlayList(order, open);
	played.store(true);
	reader.join();
	if (readFailed.load())
		session.MarkFailed();
	if (opened == 0 && !session.GetPlayer().Stopped()) {
		if (list.Count() == 0 && !session.Failed())
			session.Fail(names.front(), "holds nothing to play");
		// Each song that would not play was told already.
		session.MarkFailed();
	}
}

} // namespace


// The front door: the parts of a run, then the source the options choose
// played through them.
int
RunPlay(const Options& given)
{
	SetStreamOpener(DecoderLibrary::OpenStream);
	SetTextFetcher(DecoderLibrary::FetchText);
	// The defaults of the options the command line did not give are the
	// file's; its problems are told once playing starts.
	Options options = given;
	std::string folder = SettingsFolder(given);
	if (!folder.empty()) {
		PlayerSettings settings;
		ReadPlayerConfig(SettingsStore(folder), given.given, &options, &settings, false);
	}
	PlaySession session(options);
	if (!session.ConnectFeed() || !session.ConnectSound())
		return kExitFailed;
	session.Prepare();
	session.OpenWindow();
	session.MakePlayer();
	session.StartRemotes();

	if (options.capture)
		PlayCapture(options, session);
	else if (!options.spectrumFile.empty())
		PlaySpectrum(options, session);
	else if (!options.files.empty())
		PlayFiles(options.files, options, session);
	else {
		std::unique_ptr<AudioSource> demo = MakeDemo(kDemoRate);
		session.GetPlayer().Play(*demo, "demo");
	}
	// A remote's Open ended what played for what it named.
	std::string opened;
	while (session.GetPlayer().TakeOpened(&opened))
		PlayFiles({opened}, options, session);

	int status = session.Finish();
	int signal = StopSignal();
	if (status == 128 + signal && (signal == SIGTERM || signal == SIGHUP))
		sEndingSignal = signal;
	return status;
}


int
EndingSignal()
{
	return sEndingSignal;
}
