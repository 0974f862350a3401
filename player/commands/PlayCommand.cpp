/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/Commands.h"

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "commands/PlaySession.h"
#include "commands/Signals.h"
#include "desktop/DesktopLibrary.h"
#include "input/AudioSource.h"
#include "input/CaptureSource.h"
#include "input/Playlist.h"
#include "output/TerminalWindow.h"


namespace {

const int32 kDemoRate = 44100;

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
	captureOptions.offsetSeconds = options.offsetMs / 1000.0;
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
	std::string subject;
	std::string problem;
	std::unique_ptr<AudioSource> source
		= DesktopLibrary::OpenCapture(captureOptions, &subject, &problem);
	if (source) {
		session.Playing().Play(*source,
			options.captureSource.empty() ? "desktop" : options.captureSource);
	} else if (!session.Playing().Stopped())
		session.Fail(subject, problem);
}


void
PlaySpectrum(const Options& options, PlaySession& session)
{
	std::string problem;
	std::unique_ptr<AudioSource> source
		= OpenSpectrumReplay(options.spectrumFile, options.blockFrames, &problem);
	if (source)
		session.Playing().Play(*source, options.spectrumFile);
	else if (!session.Playing().Stopped())
		session.Fail(options.spectrumFile, problem);
}


// Folders and playlists that cannot be read are a failure as a missing file
// is; a song in them that will not play is passed over with a line, and the
// run fails only when nothing at all plays.
void
PlayFiles(const Options& options, PlaySession& session)
{
	std::vector<PlaylistEntry> entries
		= BuildPlaylist(options.files, session.Failure(), Report, StopRequested());
	PlayOrder order((int32)entries.size(), options.shuffle, options.loop,
		(uint32)MonotonicNanoseconds());
	SongOpener open = [&](int32 entry, std::string* name) {
		const PlaylistEntry& song = entries[entry];
		*name = song.path;
		std::string problem;
		std::unique_ptr<AudioSource> source;
		if (song.standardInput)
			source = OpenRawPcm(STDIN_FILENO, "standard input", options.rate, options.channels);
		else
			source = OpenSoundFile(song.path, &problem);
		if (!source) {
			if (song.named)
				session.Fail(song.path, problem);
			else
				Report(song.path, problem);
		}
		return source;
	};
	if (session.Playing().PlayList(order, open) == 0 && !session.Playing().Stopped()) {
		if (entries.empty() && !session.Failed())
			session.Fail(options.files.front(), "holds nothing to play");
		// Each song that would not play was told already.
		session.MarkFailed();
	}
}

} // namespace


// The front door: the parts of a run, then the source the options choose
// played through them.
int
RunPlay(const Options& options)
{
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
		PlayFiles(options, session);
	else {
		std::unique_ptr<AudioSource> demo = MakeDemo(kDemoRate);
		session.Playing().Play(*demo, "demo");
	}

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
