/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * tunerider --capture, run as a user runs it, against a private sound server
 * whose null sinks something else plays into, and a private session bus with
 * test media players on it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <math.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "BargraphProbe.h"
#include "base/Clock.h"
#include "MprisService.h"
#include "PulseServer.h"
#include "RunTunerider.h"
#include "SessionBus.h"
#include "SyntheticMusic.h"


namespace {

// Generous: a loaded machine under the sanitizers is slow.
const double kPatienceSeconds = 20;
const int kRate = 44100;


void
Pause(double seconds)
{
	usleep((useconds_t)(seconds * 1e6));
}


// A program of the machine's, quiet, stopped by its pid when it has not ended.
class Program {
public:
	Program(const std::vector<std::string>& arguments)
	{
		std::vector<std::string> copy = arguments;
		std::vector<char*> argv;
		for (std::string& argument : copy)
			argv.push_back(&argument[0]);
		argv.push_back(nullptr);
		fPid = fork();
		if (fPid == 0) {
			int quiet = open("/dev/null", O_RDWR);
			dup2(quiet, 0);
			dup2(quiet, 1);
			dup2(quiet, 2);
			execvp(argv[0], argv.data());
			_exit(127);
		}
	}

	~Program()
	{
		if (fPid <= 0)
			return;
		kill(fPid, SIGTERM);
		waitpid(fPid, nullptr, 0);
	}

	// Waits for it to end; its exit status.
	int Wait()
	{
		int status = 0;
		waitpid(fPid, &status, 0);
		fPid = -1;
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}

private:
	pid_t fPid;
};


struct TitleLine {
	long block = 0;
	std::string title;
	std::vector<int> levels; // empty when the title has no style 0 bargraph
};


std::vector<TitleLine>
TitleLines(const std::string& output)
{
	std::vector<TitleLine> lines;
	size_t start = 0;
	while (start < output.size()) {
		size_t end = output.find('\n', start);
		if (end == std::string::npos)
			break; // not written whole yet
		std::string line = output.substr(start, end - start);
		start = end + 1;
		size_t tab = line.find('\t');
		if (tab == std::string::npos)
			continue;
		TitleLine title;
		title.block = atol(line.substr(0, tab).c_str());
		title.title = line.substr(tab + 1);
		size_t joint = title.title.rfind(" - ");
		if (joint != std::string::npos)
			title.levels = Style0Levels(title.title.substr(joint + 3));
		lines.push_back(title);
	}
	return lines;
}


int
BandsAboveLowest(const TitleLine& line)
{
	int count = 0;
	for (int level : line.levels)
		count += level > 0;
	return count;
}


bool
Silent(const TitleLine& line)
{
	return line.levels.size() == kBands && BandsAboveLowest(line) == 0;
}


// The times the process's threads went to sleep of their own accord so far:
// its wake-ups.
long
WakeUps(pid_t pid)
{
	std::string tasks = "/proc/" + std::to_string(pid) + "/task";
	DIR* folder = opendir(tasks.c_str());
	if (folder == nullptr)
		return -1;
	long total = 0;
	while (struct dirent* entry = readdir(folder)) {
		if (entry->d_name[0] == '.')
			continue;
		std::ifstream status(tasks + "/" + entry->d_name + "/status");
		std::string line;
		while (std::getline(status, line)) {
			if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0)
				total += atol(line.c_str() + 24);
		}
	}
	closedir(folder);
	return total;
}


// The lines written whole so far.
std::vector<std::string>
WholeLines(const std::string& output)
{
	return Lines(output.substr(0, output.rfind('\n') + 1));
}


// "Most of the 20 bands" off the lowest glyph.
bool
Moving(const TitleLine& line)
{
	return BandsAboveLowest(line) >= 12;
}


// The lines written to a FIFO, each with when it came (CLOCK_MONOTONIC
// nanoseconds), read on a thread of their own from construction on.
class TimedLines {
public:
	struct Line {
		int64_t at;
		std::string text;
	};

	TimedLines(const std::string& fifo)
	{
		mkfifo(fifo.c_str(), 0600);
		// Not waiting for the writer: it opens its end when it starts.
		fFd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
		fThread = std::thread([this]() { _Read(); });
	}

	~TimedLines()
	{
		fEnding = true;
		fThread.join();
		close(fFd);
	}

	std::vector<Line> SoFar()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fLines;
	}

private:
	void _Read()
	{
		std::string pending;
		while (!fEnding) {
			pollfd readable = {fFd, POLLIN, 0};
			if (poll(&readable, 1, 20) <= 0)
				continue;
			char bytes[65536];
			ssize_t got = read(fFd, bytes, sizeof(bytes));
			int64_t now = MonotonicNanoseconds();
			if (got <= 0) {
				// No writer (yet, or any more).
				Pause(0.01);
				continue;
			}
			pending.append(bytes, got);
			size_t end;
			std::lock_guard<std::mutex> lock(fLock);
			while ((end = pending.find('\n')) != std::string::npos) {
				fLines.push_back({now, pending.substr(0, end)});
				pending.erase(0, end + 1);
			}
		}
	}

	int fFd;
	std::atomic<bool> fEnding{false};
	std::mutex fLock;
	std::vector<Line> fLines;
	std::thread fThread;
};


// The bargraph of a title ("TuneRider - name - bars", after the block's
// number and a tab with --titles); empty when it has none.
std::vector<int>
BargraphOf(const std::string& line)
{
	size_t joint = line.rfind(" - ");
	return joint == std::string::npos ? std::vector<int>() : Style0Levels(line.substr(joint + 3));
}


bool
SilentBargraph(const std::vector<int>& levels)
{
	return levels.size() == kBands && std::all_of(levels.begin(), levels.end(), [](int level) {
		return level == 0;
	});
}


const int kBlockFrames = 1024;
// The average level of the bands in percent above which a feed's line shows
// a loud burst, not the quiet music around it.
const int kLoudPercentage = 18;

// Loud bursts of music with a tone under it, so that each begins at once
// and changes the bargraph with every block, between stretches of the same
// music played quietly (background, of full scale 1; 0 for silence), long
// enough for the bargraph to fall back. The stretches differ by odd numbers
// of frames, so that the bursts begin at all sorts of places in the server's
// pieces and the player's blocks.
void
WriteBursts(const std::string& path, int bursts, double burstSeconds, double quietSeconds,
	double background)
{
	int64_t burstFrames = (int64_t)(burstSeconds * kRate);
	std::vector<int64_t> starts;
	int64_t frames = 0;
	for (int burst = 0; burst < bursts; burst++) {
		frames += (int64_t)(quietSeconds * kRate) + 811 + 1637 * burst;
		starts.push_back(frames);
		frames += burstFrames;
	}
	frames += (int64_t)(quietSeconds * kRate);
	std::vector<short> music = SyntheticMusic((double)frames / kRate + 1, kRate);
	std::vector<short> samples((size_t)frames * 2);
	size_t next = 0;
	for (int64_t frame = 0; frame < frames; frame++) {
		if (next < starts.size() && frame >= starts[next] + burstFrames)
			next++;
		bool loud = next < starts.size() && frame >= starts[next];
		int64_t inBurst = loud ? frame - starts[next] : 0;
		double tone = loud ? 0.3 * 32767 * sin(2 * M_PI * 1000 * inBurst / kRate) : 0;
		for (int channel = 0; channel < 2; channel++) {
			double value = music[frame * 2 + channel] * (loud ? 0.6 : background) + tone;
			samples[frame * 2 + channel] = (short)std::max(-32767.0, std::min(32767.0, value));
		}
	}
	WriteSoundFile(path, samples, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}


// When each burst of a recording of the sink began to be heard, by the
// server's timing: the first frame louder than the quiet music can be.
std::vector<int64_t>
BurstsHeard(const MonitorRecorder& recorder, const std::vector<short>& recording, int bursts,
	double burstSeconds, double quietSeconds)
{
	std::vector<int64_t> heard;
	int64_t from = 0;
	while ((int)heard.size() < bursts) {
		int64_t frame = FirstLoudFrame(recording, 2, 5000, from);
		if (frame < 0)
			break;
		heard.push_back(recorder.PlayedAt(frame));
		from = frame + (int64_t)((burstSeconds + quietSeconds / 2) * kRate);
	}
	return heard;
}


// Whether a line of --titles shows a silent bargraph: 1 when it does, 0
// when it does not, -1 for a line with none.
int
SilentTitle(const std::string& line)
{
	std::vector<int> levels = BargraphOf(line);
	return levels.size() != kBands ? -1 : SilentBargraph(levels);
}


// The same for a line of --print=waybar, quiet when the bands are low
// on average: 1 when they are, 0 when not, -1 for a line with no level.
int
QuietWaybarLine(const std::string& line)
{
	size_t at = line.find("\"percentage\":");
	if (at == std::string::npos)
		return -1;
	return atoi(line.c_str() + at + 13) < kLoudPercentage;
}


// When a line that is not silent first came after a silent one, for each
// time it did.
std::vector<int64_t>
BurstsShown(const std::vector<TimedLines::Line>& lines, int (*silentLine)(const std::string&))
{
	std::vector<int64_t> shown;
	bool quiet = false;
	for (const TimedLines::Line& line : lines) {
		int silent = silentLine(line.text);
		if (silent < 0)
			continue;
		if (quiet && !silent)
			shown.push_back(line.at);
		quiet = silent;
	}
	return shown;
}


class Capture : public testing::Test {
protected:
	Capture() :
		tunerider(settings.Path())
	{
		setenv("PULSE_SERVER", server.ServerAddress().c_str(), 1);
		// No media player of the machine's may name the song.
		setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + files / "no-bus").c_str(), 1);
		// Where captures of one source meet: the test's own.
		setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
		// Music that keeps every band busy, long enough to outlast any case.
		std::vector<short> music = SyntheticMusic(30, kRate);
		WriteSoundFile(files / "music.wav", music, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	}

	~Capture() override
	{
		if (running) {
			kill(tunerider.Pid(), SIGKILL);
			tunerider.Finish();
		}
	}

	std::unique_ptr<Program> PlayMusic(const std::string& sink = PulseServer::SinkName())
	{
		return std::unique_ptr<Program>(new Program({"paplay", "--server=" + server.ServerAddress(),
			"--device=" + sink, files / "music.wav"}));
	}

	void Pactl(const std::vector<std::string>& arguments)
	{
		std::vector<std::string> all = {"pactl", "--server=" + server.ServerAddress()};
		all.insert(all.end(), arguments.begin(), arguments.end());
		ASSERT_EQ(0, Program(all).Wait()) << arguments.front();
	}

	void Start(const std::vector<std::string>& arguments)
	{
		tunerider.Start(arguments);
		running = true;
	}

	// Starts a capture whose output goes to the FIFO lines reads, and waits
	// for its first line; false when none came.
	bool StartInto(TimedLines& lines, const std::string& fifo,
		const std::vector<std::string>& arguments)
	{
		tunerider.SendOutputTo(fifo);
		Start(arguments);
		double until = MonotonicSeconds() + kPatienceSeconds;
		while (lines.SoFar().empty() && MonotonicSeconds() < until)
			Pause(0.02);
		return !lines.SoFar().empty();
	}

	// Plays path into the sink as a desktop's player plays, far ahead: the
	// sink's latency is the least of what the capture asks and what the
	// sink allows. Returns once it has played.
	void PlayFarAhead(const std::string& path)
	{
		Program({"paplay", "--server=" + server.ServerAddress(), "--latency-msec=2000", path})
			.Wait();
	}

	// Waits until a title line from the index'th on satisfies test, or
	// patience ends; the index of that line, or -1.
	long WaitForTitle(size_t from, const std::function<bool(const TitleLine&)>& test,
		double patience = kPatienceSeconds)
	{
		double until = MonotonicSeconds() + patience;
		do {
			std::vector<TitleLine> lines = TitleLines(tunerider.OutputSoFar());
			for (size_t i = from; i < lines.size(); i++) {
				if (test(lines[i]))
					return (long)i;
			}
			Pause(0.02);
		} while (MonotonicSeconds() < until);
		return -1;
	}

	std::vector<TitleLine> Lines() { return TitleLines(tunerider.OutputSoFar()); }

	// The captures' recordings the server has now.
	int Recordings()
	{
		std::string listing = files / "recordings";
		std::string command =
			"pactl --server=" + server.ServerAddress() + " list source-outputs > " + listing;
		if (system(command.c_str()) != 0)
			return -1;
		std::string text = ReadFile(listing);
		int count = 0;
		for (size_t at = 0;
			 (at = text.find("media.name = \"desktop capture\"", at)) != std::string::npos; at++) {
			count++;
		}
		return count;
	}

	// Waits until the sink is in state, as pactl list short sinks says it.
	bool WaitForSinkState(const std::string& state)
	{
		std::string listing = files / "sinks";
		std::string command =
			"pactl --server=" + server.ServerAddress() + " list short sinks > " + listing;
		double until = MonotonicSeconds() + kPatienceSeconds;
		do {
			if (system(command.c_str()) == 0
				&& ReadFile(listing).find("\t" + state) != std::string::npos) {
				return true;
			}
			Pause(0.05);
		} while (MonotonicSeconds() < until);
		return false;
	}

	bool WaitForRecordings(int count)
	{
		double until = MonotonicSeconds() + kPatienceSeconds;
		while (Recordings() != count && MonotonicSeconds() < until)
			Pause(0.05);
		return Recordings() == count;
	}

	// Waits until the server has a stream of kind ("sink-inputs",
	// "source-outputs") from a client named client.
	bool WaitForStream(const std::string& kind, const std::string& client)
	{
		double until = MonotonicSeconds() + kPatienceSeconds;
		std::string listing = files / "streams";
		do {
			std::string command =
				"pactl --server=" + server.ServerAddress() + " list " + kind + " > " + listing;
			if (system(command.c_str()) == 0
				&& ReadFile(listing).find("application.name = \"" + client + "\"")
					!= std::string::npos) {
				return true;
			}
			Pause(0.05);
		} while (MonotonicSeconds() < until);
		return false;
	}

	// As Ctrl-C would: SIGTERM would end the process by that signal.
	RunResult Stop()
	{
		kill(tunerider.Pid(), SIGINT);
		running = false;
		return tunerider.Finish();
	}

	PulseServer server;
	ScratchFolder files;
	ScratchFolder settings;
	ScratchFolder runtime;
	Tunerider tunerider;
	bool running = false;
};


// Waits until the output of a run, from its from'th line on, has a line
// that passes test; the index of that line, or -1.
long
WaitForLine(const Tunerider& run, size_t from, const std::function<bool(const std::string&)>& test)
{
	double until = MonotonicSeconds() + kPatienceSeconds;
	do {
		std::vector<std::string> lines = WholeLines(run.OutputSoFar());
		for (size_t i = from; i < lines.size(); i++) {
			if (test(lines[i]))
				return (long)i;
		}
		Pause(0.02);
	} while (MonotonicSeconds() < until);
	return -1;
}


bool
MovingWaybarLine(const std::string& line)
{
	return line.find("\"class\":\"playing\"") != std::string::npos && QuietWaybarLine(line) == 0;
}


bool
SilentWaybarLine(const std::string& line)
{
	return line.find("\"class\":\"silent\"") != std::string::npos;
}


// Starts the built player as a bar's script runs it: reading nothing, its
// lines into a pipe whose read end goes to *lines (the test is the bar, and
// can go away), its standard error into errFile. -1 when it cannot start.
pid_t
StartBar(const std::string& settings, const std::vector<std::string>& arguments,
	const std::string& errFile, int* lines)
{
	int feed[2];
	if (pipe(feed) != 0)
		return -1;
	std::vector<std::string> words = {TuneriderPath(), "--settings-dir", settings};
	words.insert(words.end(), arguments.begin(), arguments.end());
	std::vector<char*> argv;
	for (std::string& word : words)
		argv.push_back(word.data());
	argv.push_back(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		int input = open("/dev/null", O_RDONLY);
		int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(input, 0);
		dup2(feed[1], 1);
		dup2(err, 2);
		close(feed[0]);
		close(feed[1]);
		execv(argv[0], argv.data());
		_exit(127);
	}
	close(feed[1]);
	if (pid < 0) {
		close(feed[0]);
		return -1;
	}
	*lines = feed[0];
	return pid;
}


// Whether the process ends within the tests' patience; its status in
// *status. One that does not is killed.
bool
EndsByItself(pid_t pid, int* status)
{
	double until = MonotonicSeconds() + kPatienceSeconds;
	pid_t ended = 0;
	while ((ended = waitpid(pid, status, WNOHANG)) == 0 && MonotonicSeconds() < until)
		Pause(0.05);
	if (ended != 0)
		return true;
	kill(pid, SIGKILL);
	waitpid(pid, status, 0);
	return false;
}

} // namespace


TEST_F(Capture, SourcesAreListedAndWhatCannotBeRecordedIsOneLine)
{
	RunResult listed = tunerider.Run({"--capture", "list"});
	EXPECT_EQ(0, listed.status) << listed.err;
	EXPECT_EQ(0u, listed.out.find(PulseServer::MonitorName() + "\t")) << listed.out;
	EXPECT_EQ(listed.out, tunerider.Run({"--capture=list"}).out);

	struct {
		std::vector<std::string> arguments;
		bool serverRuns;
		int status;
		std::string err;
	} cases[] = {
		{{"--capture", "no_such_source"}, true, 1, "tunerider: no_such_source: no such source\n"},
		{{"--capture", "list"}, false, 1, "tunerider: sound server: Connection refused\n"},
		{{"--capture", "--name", "x", "song.wav"}, true, 2, ""},
		{{"--name", "x"}, true, 2, ""},
	};
	for (const auto& each : cases) {
		std::string what = each.arguments.back();
		if (!each.serverRuns)
			setenv("PULSE_SERVER", ("unix:" + files / "no-server").c_str(), 1);
		RunResult result = tunerider.Run(each.arguments);
		setenv("PULSE_SERVER", server.ServerAddress().c_str(), 1);
		EXPECT_EQ(each.status, result.status) << what;
		if (each.status == 1)
			EXPECT_EQ(each.err, result.err) << what;
		else
			EXPECT_NE(std::string::npos, result.err.find("tunerider: ")) << what;
	}
}


// Silence first: a silent monitor keeps every band on the lowest glyph while
// blocks keep coming; then music moves most of them; stopping is SIGTERM's
// usual exit.
TEST_F(Capture, MusicMovesTheBandsAndSilenceStaysSilent)
{
	Start({"--capture", "--titles", "--name", "the desktop"});
	ASSERT_EQ(0, WaitForTitle(0, Silent)) << tunerider.OutputSoFar();
	EXPECT_EQ("TuneRider - " + std::string(20, ' '), Lines()[0].title);
	Pause(0.5);
	std::vector<TitleLine> silence = Lines();
	for (const TitleLine& line : silence)
		EXPECT_TRUE(Silent(line)) << line.title;
	std::unique_ptr<Program> music = PlayMusic();
	long moving = WaitForTitle(silence.size(), Moving);
	ASSERT_GE(moving, 0) << tunerider.OutputSoFar();
	// The half second of silence went by in blocks that changed nothing.
	EXPECT_GT(Lines()[moving].block, 10);
	Pause(1);
	RunResult result = Stop();
	EXPECT_EQ(130, result.status);
	EXPECT_EQ("", result.err);

	std::vector<TitleLine> lines = TitleLines(result.out);
	int moved = 0;
	for (size_t i = moving; i < lines.size(); i++)
		moved += Moving(lines[i]);
	EXPECT_GT(moved, 10) << result.out;
	EXPECT_EQ("TuneRider", lines.back().title);
}


// The title parts follow what the desktop's media player announces, each
// change by the next block or so.
TEST_F(Capture, TheSongNameFollowsTheMediaPlayer)
{
	SessionBus bus;
	bus.Export();
	MprisService player("capturetest");
	ASSERT_EQ(0,
		tunerider.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool", "true"}).status);
	std::unique_ptr<Program> music = PlayMusic();
	Start({"--capture", "--titles"});
	ASSERT_GE(WaitForTitle(0,
				  [](const TitleLine& line) {
					  return line.title.find("TuneRider - desktop audio - ") == 0 && Moving(line);
				  }),
		0)
		<< tunerider.OutputSoFar();

	struct {
		const char* command;
		const char* name;
	} steps[] = {
		{"title First Song", "desktop audio"},
		{"play", "First Song"},
		{"artist The Band", "The Band - First Song"},
		{"title Second Song", "The Band - Second Song"},
		{"pause", "desktop audio"},
		{"play", "The Band - Second Song"},
		{"stop", "desktop audio"},
	};
	for (const auto& step : steps) {
		std::string expected = "TuneRider - " + std::string(step.name) + " - ";
		player.Send(step.command);
		// Once the change is on the bus, the block being recorded is the one
		// to show it. Titles change with nearly every block of music, so the
		// last one logged is about the block being recorded.
		std::vector<TitleLine> before = Lines();
		long now = before.empty() ? 0 : before.back().block;
		long shown = WaitForTitle(0, [&](const TitleLine& line) {
			return line.block > now - 3 && line.title.compare(0, expected.size(), expected) == 0
				&& line.levels.size() == kBands;
		});
		ASSERT_GE(shown, 0) << step.command << "\n" << tunerider.OutputSoFar();
		EXPECT_LE(Lines()[shown].block, now + 3) << step.command;
	}
	player.Quit();
	RunResult result = Stop();
	EXPECT_EQ(130, result.status);
	EXPECT_EQ("", result.err);
}


// The default sink's monitor is recorded, whichever sink that is now, and
// recording comes back after the server was killed and started again.
TEST_F(Capture, FollowsTheDefaultSinkAndOutlivesTheServer)
{
	Pactl({"load-module", "module-null-sink", "sink_name=headphones", "rate=48000", "channels=2"});
	Start({"--capture", "--titles", "--name", "x"});
	ASSERT_EQ(0, WaitForTitle(0, Silent)) << tunerider.OutputSoFar();
	{
		std::unique_ptr<Program> elsewhere = PlayMusic("headphones");
		Pause(0.7);
		EXPECT_EQ(-1,
			WaitForTitle(
				0, [](const TitleLine& line) { return !Silent(line); }, 0))
			<< "music on a sink not recorded is heard";
		Pactl({"set-default-sink", "headphones"});
		EXPECT_GE(WaitForTitle(0, Moving), 0) << tunerider.OutputSoFar();
	}

	server.Kill();
	size_t seen = Lines().size();
	server.Restart();
	std::unique_ptr<Program> music = PlayMusic();
	long again = WaitForTitle(seen, Moving);
	EXPECT_GE(again, 0) << tunerider.OutputSoFar();
	EXPECT_EQ(0, kill(tunerider.Pid(), 0));
	RunResult result = Stop();
	EXPECT_EQ(130, result.status);
	// One line for the loss, none for the attempts while the server was away.
	EXPECT_EQ(0u, result.err.find("tunerider: sound server: ")) << result.err;
	EXPECT_EQ(result.err.size() - 1, result.err.find('\n')) << result.err;
	EXPECT_NE(std::string::npos, result.err.find("; reconnecting\n")) << result.err;
}


// A bar that restarts its script closes the pipe while the desktop is silent:
// the title does not change, nothing is written, and no EPIPE would ever
// come. The feed notices all the same, ends quietly and stores its settings.
TEST_F(Capture, AFeedEndsWhenItsBarHasGoneWhileTheDesktopIsSilent)
{
	int feed = -1;
	std::string errFile = files / "err";
	pid_t player = StartBar(settings.Path(), {"--capture", "--print"}, errFile, &feed);
	ASSERT_GT(player, 0);

	// The first title, the silent bargraph; then nothing more comes.
	std::string got;
	char buffer[4096];
	pollfd wait = {feed, POLLIN, 0};
	while (got.find('\n') == std::string::npos && poll(&wait, 1, kPatienceSeconds * 1000) == 1) {
		ssize_t length = read(feed, buffer, sizeof(buffer));
		if (length <= 0)
			break;
		got.append(buffer, length);
	}
	EXPECT_EQ(0u, got.find("TuneRider - ")) << got;
	close(feed);

	int status = 0;
	if (!EndsByItself(player, &status))
		FAIL() << "the feed played on to nobody";
	ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
	EXPECT_EQ(0, WEXITSTATUS(status)) << ReadFile(errFile);
	EXPECT_EQ("", ReadFile(errFile));
	EXPECT_TRUE(FileExists(settings / "Pennonscope"));
}


// A song change while capturing reaches the window as well as the add-on:
// waybar's tooltip names the song the media player plays now, not the one
// the run began with.
TEST_F(Capture, TheFeedsTooltipFollowsTheSong)
{
	SessionBus bus;
	bus.Export();
	MprisService player("capturetest");
	std::unique_ptr<Program> music = PlayMusic();
	Start({"--capture", "--print=waybar"});
	auto waitFor = [&](const std::string& text) {
		double until = MonotonicSeconds() + kPatienceSeconds;
		while (tunerider.OutputSoFar().find(text) == std::string::npos
			&& MonotonicSeconds() < until)
			Pause(0.02);
		return tunerider.OutputSoFar().find(text) != std::string::npos;
	};
	ASSERT_TRUE(waitFor("\"tooltip\":\"desktop audio")) << tunerider.OutputSoFar();
	player.Send("title First Song");
	player.Send("play");
	EXPECT_TRUE(waitFor("\"tooltip\":\"First Song")) << tunerider.OutputSoFar();
	player.Send("title Second Song");
	EXPECT_TRUE(waitFor("\"tooltip\":\"Second Song")) << tunerider.OutputSoFar();
	player.Quit();
	Stop();
}


// A bar started at login before the sound server waits for it, says so once,
// and records once it comes.
TEST_F(Capture, WaitsForAServerThatIsNotThereYet)
{
	server.Kill();
	std::string outFile = files / "out";
	std::string errFile = files / "err";
	pid_t player = fork();
	if (player == 0) {
		int input = open("/dev/null", O_RDONLY);
		int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(input, 0);
		dup2(out, 1);
		dup2(err, 2);
		std::string program = TuneriderPath();
		execl(program.c_str(), program.c_str(), "--settings-dir", settings.Path().c_str(),
			"--capture", "--titles", "--name", "x", (char*)nullptr);
		_exit(127);
	}
	auto waitFor = [](const std::function<bool()>& done) {
		double until = MonotonicSeconds() + kPatienceSeconds;
		while (!done() && MonotonicSeconds() < until)
			Pause(0.02);
		return done();
	};
	int status = 0;
	bool ended = false;
	EXPECT_TRUE(waitFor([&]() {
		ended = ended || waitpid(player, &status, WNOHANG) == player;
		return ended || ReadFile(errFile).find('\n') != std::string::npos;
	})) << "nothing said";
	EXPECT_FALSE(ended) << "exit " << WEXITSTATUS(status) << ": " << ReadFile(errFile);
	EXPECT_EQ("", ReadFile(outFile));

	server.Restart();
	std::unique_ptr<Program> music = PlayMusic();
	EXPECT_TRUE(waitFor([&]() {
		std::vector<TitleLine> lines = TitleLines(ReadFile(outFile));
		return std::any_of(lines.begin(), lines.end(), Moving);
	})) << ReadFile(outFile);
	if (!ended) {
		kill(player, SIGTERM);
		waitpid(player, &status, 0);
	}
	EXPECT_EQ("tunerider: sound server: Connection refused; waiting for it\n", ReadFile(errFile));
}


// While the server is away there is no sound: the feed shows silence, not the
// last bargraph heard, and plays on once the server is back.
TEST_F(Capture, AnOutageIsSilence)
{
	std::unique_ptr<Program> music = PlayMusic();
	Start({"--capture", "--print=waybar", "--name", "x"});
	auto waitForClass = [&](size_t from, const std::string& className) -> long {
		std::string wanted = "\"class\":\"" + className + "\"";
		double until = MonotonicSeconds() + kPatienceSeconds;
		do {
			std::vector<std::string> lines = WholeLines(tunerider.OutputSoFar());
			for (size_t i = from; i < lines.size(); i++) {
				if (lines[i].find(wanted) != std::string::npos)
					return (long)i;
			}
			Pause(0.02);
		} while (MonotonicSeconds() < until);
		return -1;
	};
	long playing = waitForClass(0, "playing");
	ASSERT_GE(playing, 0) << tunerider.OutputSoFar();

	server.Kill();
	long silent = waitForClass(playing + 1, "silent");
	EXPECT_GE(silent, 0) << tunerider.OutputSoFar();
	std::vector<std::string> lines = WholeLines(tunerider.OutputSoFar());
	if (silent >= 0) {
		EXPECT_EQ(0u, lines[silent].find("{\"text\":\"TuneRider - " + std::string(20, ' ') + "\""))
			<< lines[silent];
	}

	server.Restart();
	music = PlayMusic();
	EXPECT_GE(waitForClass(std::max(silent, playing) + 1, "playing"), 0) << tunerider.OutputSoFar();
	Stop();
}


// A client that asks the server for a latency of 2 ms has it hand the
// recording over in pieces of a millisecond or so, to every client on the
// sink; capture still wakes about once a block, not once a piece.
TEST_F(Capture, KeepsItsOwnPaceNextToALowLatencyClient)
{
	Start({"--capture", "--titles", "--name", "x"});
	ASSERT_EQ(0, WaitForTitle(0, Silent)) << tunerider.OutputSoFar();
	const double kSeconds = 3;
	const double kBlocks = kSeconds * PulseServer::SinkRate() / 1024;

	// Blocks a client shares with the server by memfd can be passed on to
	// capture as they are, and pulseaudio aborts when such a client goes while
	// one is still on its way (its issue 824): the player copies its sound.
	std::string config = files / "client.conf";
	WriteFile(config, "enable-shm = no\n");
	struct {
		const char* what;
		std::vector<std::string> client;
		const char* kind;
		const char* name;
	} cases[] = {
		{"playing",
			{"env", "PULSE_CLIENTCONFIG=" + config, "pacat", "--server=" + server.ServerAddress(),
				"--latency-msec=2", "--client-name=eager", "/dev/zero"},
			"sink-inputs", "eager"},
		{"recording",
			{"parec", "--server=" + server.ServerAddress(), "--latency-msec=2",
				"--client-name=eager", "--device=" + PulseServer::MonitorName(), "/dev/null"},
			"source-outputs", "eager"},
	};
	for (const auto& each : cases) {
		Program client(each.client);
		ASSERT_TRUE(WaitForStream(each.kind, each.name)) << each.what;
		long before = WakeUps(tunerider.Pid());
		Pause(kSeconds);
		long wakeUps = WakeUps(tunerider.Pid()) - before;
		ASSERT_GE(before, 0);
		// Without its own pace it wakes some 40 times a block.
		EXPECT_LT(wakeUps, 5 * kBlocks)
			<< each.what << ": " << wakeUps << " in " << kSeconds << " s";
	}
	Stop();
}


// A monitor's recording comes ahead of the sound by the sink's latency, the
// more so as the recording is taken in large pieces: each block is shown when
// the server's timing says it is heard, not when it is recorded. The block
// that holds a burst's first frame may begin up to a block before it; the
// bounds after are generous, for a loaded machine. The fixture's null sink
// never rewinds, so that its monitor is exact, and such a sink keeps its
// latency at 50 ms at most whatever its clients ask (139 ms here): a block
// handed as it is recorded comes at most that early, less its own length, so
// the bound before is passed by a few milliseconds only. A sink that rewinds
// takes the capture's latency but holds its monitor back by as much, and
// its monitor's timing no longer says when a burst was heard.
TEST_F(Capture, ABurstShowsWhenItIsHeard)
{
	const int kBursts = 4;
	const double kSilence = 1.0;
	WriteBursts(files / "bursts.wav", kBursts, 0.3, kSilence, 0);
	std::string fifo = files / "titles";
	TimedLines lines(fifo);
	// In pieces of a second: the recorder does not lower the sink's latency.
	MonitorRecorder recorder(server, 1000000);
	ASSERT_TRUE(StartInto(lines, fifo, {"--capture", "--titles", "--name", "x"})) << "no title";

	PlayFarAhead(files / "bursts.wav");
	std::vector<int64_t> heard = BurstsHeard(recorder, recorder.Stop(), kBursts, 0.3, kSilence);
	Stop();
	std::vector<int64_t> shown = BurstsShown(lines.SoFar(), SilentTitle);
	ASSERT_EQ((size_t)kBursts, heard.size());
	ASSERT_EQ((size_t)kBursts, shown.size());
	const double kBlockMs = 1000.0 * kBlockFrames / kRate;
	for (int burst = 0; burst < kBursts; burst++) {
		double lag = (shown[burst] - heard[burst]) / 1e6;
		EXPECT_GE(lag, -kBlockMs - 5) << "burst " << burst << " shown " << lag << " ms after";
		EXPECT_LE(lag, 2 * kBlockMs + 100) << "burst " << burst << " shown " << lag << " ms after";
	}
}


// --offset puts each block that much after the server says it is heard, as
// does the sink's own offset in tunerider.conf, which --offset wins over.
TEST_F(Capture, AnOffsetPutsABurstsLineLaterByItsAmount)
{
	const int kBursts = 1;
	const double kSilence = 1.0;
	WriteBursts(files / "bursts.wav", kBursts, 0.3, kSilence, 0);
	struct {
		std::vector<std::string> arguments;
		std::string config;
		double offsetMs;
	} cases[] = {
		{{"--offset", "400"}, "", 400},
		{{}, "[sink " + std::string(PulseServer::SinkName()) + "]\noffset = 300\n", 300},
	};
	for (const auto& each : cases) {
		SCOPED_TRACE(each.offsetMs);
		WriteFile(settings / "tunerider.conf", each.config);
		std::string fifo = files / ("titles" + std::to_string((int)each.offsetMs));
		TimedLines lines(fifo);
		MonitorRecorder recorder(server, 1000000);
		std::vector<std::string> arguments = {"--capture", "--titles", "--name", "x"};
		arguments.insert(arguments.end(), each.arguments.begin(), each.arguments.end());
		ASSERT_TRUE(StartInto(lines, fifo, arguments)) << "no title";

		PlayFarAhead(files / "bursts.wav");
		std::vector<int64_t> heard = BurstsHeard(recorder, recorder.Stop(), kBursts, 0.3, kSilence);
		RunResult result = Stop();
		EXPECT_EQ("", result.err);
		std::vector<int64_t> shown = BurstsShown(lines.SoFar(), SilentTitle);
		ASSERT_EQ((size_t)kBursts, heard.size());
		ASSERT_EQ((size_t)kBursts, shown.size());
		const double kBlockMs = 1000.0 * kBlockFrames / kRate;
		for (int burst = 0; burst < kBursts; burst++) {
			double lag = (shown[burst] - heard[burst]) / 1e6 - each.offsetMs;
			EXPECT_GE(lag, -kBlockMs - 5) << "burst " << burst << " shown " << lag << " ms after";
			EXPECT_LE(lag, 2 * kBlockMs + 100)
				<< "burst " << burst << " shown " << lag << " ms after";
		}
	}
}


// A status bar's feed writes a line a line's time, as many as the rate lets
// it while the music changes the title with every block, each with the newest
// block heard: a burst shows in the first line after it is heard, not a line
// later.
TEST_F(Capture, AFeedsLinesComeAtTheirRateWithTheNewestBlock)
{
	const int kBursts = 3;
	const double kSilence = 1.0;
	const double kBurst = 1.2;
	const double kRateHz = 4;
	WriteBursts(files / "bursts.wav", kBursts, kBurst, kSilence, 0.05);
	std::string fifo = files / "feed";
	TimedLines lines(fifo);
	MonitorRecorder recorder(server, 1000000);
	ASSERT_TRUE(StartInto(lines, fifo,
		{"--capture", "--print=waybar", "--max-rate", "4", "--name", "x"}))
		<< "no line";

	PlayFarAhead(files / "bursts.wav");
	std::vector<int64_t> heard
		= BurstsHeard(recorder, recorder.Stop(), kBursts, kBurst, kSilence);
	Stop();
	std::vector<TimedLines::Line> written = lines.SoFar();
	ASSERT_EQ((size_t)kBursts, heard.size());
	const double kBlockMs = 1000.0 * kBlockFrames / kRate;
	const double kLineMs = 1000 / kRateHz;
	for (int burst = 0; burst < kBursts; burst++) {
		SCOPED_TRACE(burst);
		// The first loud line from a little before the burst was heard on.
		auto showing = std::find_if(written.begin(), written.end(),
			[&](const TimedLines::Line& line) {
				return line.at >= heard[burst] - 100000000 && QuietWaybarLine(line.text) == 0;
			});
		ASSERT_NE(written.end(), showing);
		ASSERT_NE(written.begin(), showing);
		EXPECT_EQ(1, QuietWaybarLine((showing - 1)->text)) << (showing - 1)->text;
		double lag = (showing->at - heard[burst]) / 1e6;
		// The line before the one that shows it came before it was heard.
		double before = ((showing - 1)->at - heard[burst]) / 1e6;
		EXPECT_LE(before, kBlockMs + 30) << "the line before came " << before << " ms after";
		EXPECT_GE(lag, -kBlockMs - 10) << lag << " ms";
		EXPECT_LE(lag, kLineMs + 2 * kBlockMs + 100) << lag << " ms";
		// Lines while the burst plays: one a line's time, give or take one,
		// and at least half as many on a loaded machine.
		int64_t from = heard[burst] + 100000000;
		int64_t to = heard[burst] + (int64_t)((kBurst - 0.1) * 1e9);
		long count = std::count_if(written.begin(), written.end(),
			[&](const TimedLines::Line& line) { return line.at >= from && line.at < to; });
		double expected = (to - from) / 1e6 / kLineMs;
		EXPECT_LE(count, expected + 1.5);
		EXPECT_GE(count, expected / 2);
	}
}


// Three bars of one desktop, each with its own settings, format and rate,
// make one recording between them; when the one that records ends, the
// others go on, from one recording again.
TEST_F(Capture, CapturesOfOneSourceShareOneRecordingAndOutliveTheFirst)
{
	std::unique_ptr<Program> music = PlayMusic();
	ScratchFolder otherSettings;
	Tunerider second(otherSettings.Path());
	Tunerider third(settings.Path());
	Start({"--capture", "--titles", "--name", "x"});
	ASSERT_GE(WaitForTitle(0, Moving), 0) << tunerider.OutputSoFar();
	second.Start({"--capture", "--print=waybar", "--max-rate", "5", "--name", "x"});
	third.Start({"--capture", "--print=waybar", "--block-frames", "512", "--name", "x"});
	for (Tunerider* bar : {&second, &third})
		EXPECT_GE(WaitForLine(*bar, 0, MovingWaybarLine), 0) << bar->OutputSoFar();
	EXPECT_TRUE(WaitForRecordings(1)) << Recordings();
	// Their lines go on, at their own rate, beside a recorder that writes
	// none for them.
	for (Tunerider* bar : {&second, &third}) {
		size_t seen = WholeLines(bar->OutputSoFar()).size();
		EXPECT_GE(WaitForLine(*bar, seen + 5, MovingWaybarLine), 0) << bar->OutputSoFar();
	}

	size_t before[] = {
		WholeLines(second.OutputSoFar()).size(), WholeLines(third.OutputSoFar()).size()};
	RunResult first = Stop();
	EXPECT_EQ(130, first.status) << first.err;
	Tunerider* bars[] = {&second, &third};
	for (int i = 0; i < 2; i++) {
		// Lines after the end of the first, and then moving ones.
		long after = WaitForLine(*bars[i], before[i] + 1, MovingWaybarLine);
		EXPECT_GE(after, 0) << bars[i]->OutputSoFar();
		EXPECT_EQ(0, kill(bars[i]->Pid(), 0));
	}
	EXPECT_TRUE(WaitForRecordings(1)) << Recordings();
	// A bar started now finds the one that took over.
	Start({"--capture", "--titles", "--name", "x"});
	EXPECT_GE(WaitForTitle(0, Moving), 0) << tunerider.OutputSoFar();
	EXPECT_EQ(1, Recordings());

	for (Tunerider* bar : bars) {
		kill(bar->Pid(), SIGINT);
		RunResult result = bar->Finish();
		EXPECT_EQ(130, result.status) << result.err;
		EXPECT_EQ("", result.err);
	}
	Stop();
}


// With nothing playing into the sink, the capture shows the silent bargraph
// and closes its recording, and the sink suspends as a desktop's does when
// idle; the first sound opens it again.
TEST_F(Capture, AnIdleCaptureRecordsNothingAndWakesToSound)
{
	Pactl({"load-module", "module-suspend-on-idle", "timeout=1"});
	Start({"--capture", "--print=waybar", "--name", "x"});
	long silent = WaitForLine(tunerider, 0, SilentWaybarLine);
	ASSERT_GE(silent, 0) << tunerider.OutputSoFar();
	EXPECT_TRUE(WaitForRecordings(0)) << Recordings();
	EXPECT_TRUE(WaitForSinkState("SUSPENDED"));
	std::unique_ptr<Program> music = PlayMusic();
	EXPECT_GE(WaitForLine(tunerider, silent + 1, MovingWaybarLine), 0) << tunerider.OutputSoFar();
	EXPECT_EQ(1, Recordings());
	// Once the music ends, asleep again.
	music.reset();
	EXPECT_TRUE(WaitForRecordings(0)) << Recordings();
	std::vector<std::string> lines = WholeLines(tunerider.OutputSoFar());
	EXPECT_TRUE(SilentWaybarLine(lines.back())) << lines.back();
	RunResult result = Stop();
	EXPECT_EQ("", result.err);
}


// The mean band level of a --print=waybar line, or -1.
int
WaybarPercentage(const std::string& line)
{
	size_t at = line.find("\"percentage\":");
	return at == std::string::npos ? -1 : atoi(line.c_str() + at + 13);
}


// The median level of the lines from the from'th on.
int
MedianPercentage(const std::vector<std::string>& lines, size_t from)
{
	std::vector<int> levels;
	for (size_t i = from; i < lines.size(); i++) {
		if (WaybarPercentage(lines[i]) >= 0)
			levels.push_back(WaybarPercentage(lines[i]));
	}
	if (levels.empty())
		return -1;
	std::sort(levels.begin(), levels.end());
	return levels[levels.size() / 2];
}


// A quiet player of the test's own (the built player, which is a media
// player on the bus) beside loud music from another program: --capture
// player shows the player's level, the whole sink the loud one. A second
// player that starts playing is followed, and the first again once it ends;
// once no player plays, the whole sink again.
TEST_F(Capture, ThePlayersStreamAloneIsRecordedBesideALouderOne)
{
	SessionBus bus;
	bus.Export();
	std::vector<short> quiet = SyntheticMusic(30, kRate);
	for (short& sample : quiet)
		sample = (short)(sample / 30);
	WriteSoundFile(files / "quiet.wav", quiet, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	std::unique_ptr<Program> loud = PlayMusic();
	ScratchFolder playerSettings;
	Tunerider player(playerSettings.Path());
	player.Start({"--realtime", "--sound", "pulse", "--titles", files / "quiet.wav"});
	ASSERT_TRUE(WaitForStream("sink-inputs", "tunerider"));

	ScratchFolder wholeSettings;
	Tunerider whole(wholeSettings.Path());
	whole.Start({"--capture", "--print=waybar", "--name", "x"});
	Start({"--capture", "player", "--print=waybar", "--name", "x"});
	// Both record, each its own.
	ASSERT_TRUE(WaitForRecordings(2)) << Recordings();
	Pause(1.5);
	std::vector<std::string> alone = WholeLines(tunerider.OutputSoFar());
	std::vector<std::string> all = WholeLines(whole.OutputSoFar());
	// From the second half on, once the player's stream was found.
	int playerLevel = MedianPercentage(alone, alone.size() / 2);
	int wholeLevel = MedianPercentage(all, all.size() / 2);
	EXPECT_GT(playerLevel, 0) << tunerider.OutputSoFar();
	EXPECT_GT(wholeLevel, playerLevel + 15) << whole.OutputSoFar();

	auto loudLine = [](const std::string& line) {
		return WaybarPercentage(line) >= kLoudPercentage;
	};
	ScratchFolder secondSettings;
	Tunerider second(secondSettings.Path());
	size_t seen = WholeLines(tunerider.OutputSoFar()).size();
	second.Start({"--realtime", "--sound", "pulse", "--titles", files / "music.wav"});
	EXPECT_GE(WaitForLine(tunerider, seen, loudLine), 0) << tunerider.OutputSoFar();
	kill(second.Pid(), SIGINT);
	second.Finish();
	seen = WholeLines(tunerider.OutputSoFar()).size();
	EXPECT_GE(WaitForLine(tunerider, seen,
				  [&](const std::string& line) {
					  int level = WaybarPercentage(line);
					  return level >= 0 && level <= playerLevel + 5;
				  }),
		0)
		<< tunerider.OutputSoFar();

	kill(player.Pid(), SIGINT);
	player.Finish();
	seen = WholeLines(tunerider.OutputSoFar()).size();
	EXPECT_GE(WaitForLine(tunerider, seen, loudLine), 0) << tunerider.OutputSoFar();
	kill(whole.Pid(), SIGINT);
	whole.Finish();
	RunResult result = Stop();
	EXPECT_EQ("", result.err);
}


// A media player that says it plays but has no stream on the sink: one line
// says so, and the whole sink is recorded.
TEST_F(Capture, APlayerWithoutAStreamIsToldOnceAndTheWholeSinkRecorded)
{
	SessionBus bus;
	bus.Export();
	MprisService player("capturetest");
	std::unique_ptr<Program> music = PlayMusic();
	Start({"--capture", "player", "--print=waybar"});
	player.Send("play");
	EXPECT_GE(WaitForLine(tunerider, 0, MovingWaybarLine), 0) << tunerider.OutputSoFar();
	Pause(1.5);
	RunResult result = Stop();
	EXPECT_EQ("tunerider: capturetest: no stream of its own on the sink; the whole sink is "
			  "recorded\n",
		result.err);
}


// A reader stopped for a while holds the recorder up not at all, and goes on
// from the newest sound once it runs again; a recorder killed outright, its
// socket left behind, is taken over all the same.
TEST_F(Capture, AStoppedReaderHoldsNothingUpAndAKilledRecorderIsTakenOver)
{
	std::unique_ptr<Program> music = PlayMusic();
	Start({"--capture", "--titles", "--name", "x"});
	ASSERT_GE(WaitForTitle(0, Moving), 0) << tunerider.OutputSoFar();
	ScratchFolder readerSettings;
	Tunerider reader(readerSettings.Path());
	reader.Start({"--capture", "--print=waybar", "--name", "x"});
	ASSERT_GE(WaitForLine(reader, 0, MovingWaybarLine), 0) << reader.OutputSoFar();
	ASSERT_TRUE(WaitForRecordings(1)) << Recordings();

	// Some five seconds of blocks: more than the reader's socket holds.
	kill(reader.Pid(), SIGSTOP);
	size_t recorded = Lines().size();
	EXPECT_GE(WaitForTitle(recorded + 200, Moving), 0) << "the recorder waited for its reader";
	kill(reader.Pid(), SIGCONT);
	size_t read = WholeLines(reader.OutputSoFar()).size();
	EXPECT_GE(WaitForLine(reader, read + 5, MovingWaybarLine), 0) << reader.OutputSoFar();

	kill(tunerider.Pid(), SIGKILL);
	tunerider.Finish();
	running = false;
	read = WholeLines(reader.OutputSoFar()).size();
	EXPECT_GE(WaitForLine(reader, read + 5, MovingWaybarLine), 0) << reader.OutputSoFar();
	EXPECT_TRUE(WaitForRecordings(1)) << Recordings();
	kill(reader.Pid(), SIGINT);
	RunResult result = reader.Finish();
	EXPECT_EQ(130, result.status);
	EXPECT_EQ("", result.err);
}


// Something that holds the lock and answers on the socket as no recorder
// does (a frame count past any bound) is left alone: the capture records
// for itself.
TEST_F(Capture, WhatTheSocketSaysIsNotTakenBlindly)
{
	Start({"--capture", "--titles", "--name", "x"});
	ASSERT_EQ(0, WaitForTitle(0, Silent)) << tunerider.OutputSoFar();
	Stop();
	std::string folder = runtime / "tunerider";
	std::string name;
	DIR* listing = opendir(folder.c_str());
	ASSERT_NE(nullptr, listing);
	while (struct dirent* entry = readdir(listing)) {
		std::string file = entry->d_name;
		if (file.size() > 5 && file.compare(file.size() - 5, 5, ".lock") == 0)
			name = file.substr(0, file.size() - 5);
	}
	closedir(listing);
	ASSERT_FALSE(name.empty());

	int lock = open((folder + "/" + name + ".lock").c_str(), O_RDWR);
	ASSERT_EQ(0, flock(lock, LOCK_EX | LOCK_NB));
	std::string path = folder + "/" + name + ".socket";
	int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
	unlink(path.c_str());
	ASSERT_EQ(0, bind(listener, (sockaddr*)&address, sizeof(address)));
	ASSERT_EQ(0, listen(listener, 4));
	std::atomic<int> answered{0};
	std::thread impostor([&]() {
		// The recorder's header, in the machine's order, claiming a billion
		// frames it does not hold.
		struct {
			uint32_t magic = 0x53435254;
			uint16_t kind = 2;
			uint16_t channels = 2;
			uint32_t rate = 44100;
			uint32_t frames = 1u << 30;
			int64_t frame = 0;
			double at = 0;
		} header;
		pollfd waiting = {listener, POLLIN, 0};
		while (poll(&waiting, 1, (int)(kPatienceSeconds * 1000)) == 1) {
			int reader = accept(listener, nullptr, nullptr);
			if (reader < 0)
				break;
			send(reader, &header, sizeof(header), MSG_NOSIGNAL);
			answered++;
			// Open until the end, so that only what it said can end the link.
			if (answered == 1)
				continue;
			close(reader);
		}
	});

	std::unique_ptr<Program> music = PlayMusic();
	size_t before = Lines().size();
	Start({"--capture", "--titles", "--name", "x"});
	EXPECT_GE(WaitForTitle(before, Moving), 0) << tunerider.OutputSoFar();
	EXPECT_TRUE(WaitForRecordings(1)) << Recordings();
	EXPECT_GE(answered.load(), 1);
	RunResult result = Stop();
	EXPECT_EQ("", result.err);
	shutdown(listener, SHUT_RDWR);
	close(listener);
	impostor.join();
	close(lock);
}


// The wake-ups of the process's first thread alone, where a capture waits:
// a sanitizer's own thread, which wakes by the clock, is left out.
long
CaptureWakeUps(pid_t pid)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0)
			return atol(line.c_str() + 24);
	}
	return -1;
}


// The server's recordings of the source named, by the index pactl lists it
// under; -1 when it cannot tell.
int
RecordingsOf(const std::string& server, const std::string& source, const std::string& scratch)
{
	std::string sources = scratch + "/sources";
	std::string outputs = scratch + "/outputs";
	std::string command = "pactl --server=" + server + " list short sources > " + sources
		+ " && pactl --server=" + server + " list short source-outputs > " + outputs;
	if (system(command.c_str()) != 0)
		return -1;
	std::string index;
	for (const std::string& line : Lines(ReadFile(sources))) {
		size_t tab = line.find('\t');
		if (tab != std::string::npos
			&& line.compare(tab + 1, source.size() + 1, source + "\t") == 0)
			index = line.substr(0, tab);
	}
	if (index.empty())
		return -1;
	int count = 0;
	for (const std::string& line : Lines(ReadFile(outputs))) {
		size_t tab = line.find('\t');
		if (tab != std::string::npos && line.compare(tab + 1, index.size() + 1, index + "\t") == 0)
			count++;
	}
	return count;
}


// A source that is not a sink's monitor stands for a headset's microphone
// here, and is the server's default source: whatever --capture is given,
// nothing records it. What records, records the sink's monitor.
TEST_F(Capture, NoSourceButASinksMonitorIsEverRecorded)
{
	Pactl({"load-module", "module-null-source", "source_name=microphone"});
	Pactl({"set-default-source", "microphone"});
	std::unique_ptr<Program> music = PlayMusic();
	const std::string refused = ": a microphone or line input, not a sink's monitor\n";
	struct {
		std::string source;
		bool records;
	} cases[] = {
		{"", true},
		{"player", true},
		{"@DEFAULT_MONITOR@", true},
		{"microphone", false},
		{"@DEFAULT_SOURCE@", false},
	};
	for (const auto& each : cases) {
		std::vector<std::string> arguments = {"--capture"};
		if (!each.source.empty())
			arguments.push_back(each.source);
		arguments.insert(arguments.end(), {"--titles", "--name", "x"});
		if (!each.records) {
			RunResult result = tunerider.Run(arguments);
			EXPECT_EQ(1, result.status) << each.source;
			EXPECT_EQ("tunerider: " + each.source + refused, result.err);
			EXPECT_EQ(0, RecordingsOf(server.ServerAddress(), "microphone", files.Path()));
			continue;
		}
		Start(arguments);
		double until = MonotonicSeconds() + kPatienceSeconds;
		while (RecordingsOf(server.ServerAddress(), PulseServer::MonitorName(), files.Path()) != 1
			&& MonotonicSeconds() < until) {
			Pause(0.05);
		}
		EXPECT_EQ(1, RecordingsOf(server.ServerAddress(), PulseServer::MonitorName(), files.Path()))
			<< each.source;
		EXPECT_EQ(0, RecordingsOf(server.ServerAddress(), "microphone", files.Path()))
			<< each.source;
		RunResult result = Stop();
		EXPECT_EQ("", result.err) << each.source;
	}
}


// The text of a --print=waybar line, as it is in the JSON.
std::string
WaybarText(const std::string& line)
{
	const std::string start = "{\"text\":\"";
	if (line.compare(0, start.size(), start) != 0)
		return "";
	size_t end = line.find("\",\"tooltip\"");
	return end == std::string::npos ? "" : line.substr(start.size(), end - start.size());
}


// A line of style 9, the digits: "TuneRider - " and twenty of them.
bool
DigitsLine(const std::string& line)
{
	std::string text = WaybarText(line);
	if (text.size() < 20)
		return false;
	return std::all_of(text.end() - 20, text.end(), [](char c) { return c >= '0' && c <= '9'; })
		&& std::any_of(text.end() - 20, text.end(), [](char c) { return c > '0'; });
}


// Whether the lines from the second on (the first may be the newest line
// before this bar came) are one run of the recorder's lines, the last left
// out as it may be written here first.
bool
RunOf(const std::vector<std::string>& lines, const std::vector<std::string>& recorder)
{
	if (lines.size() < 3)
		return false;
	auto start = std::search(recorder.begin(), recorder.end(), lines.begin() + 1, lines.end() - 1);
	return start != recorder.end();
}


// Bars started alike (one a monitor) get the recorder's lines, byte for byte,
// and sleep meanwhile; a settings change reaches each of them; when the
// recorder ends one of them takes over and the others get its lines. A bar
// with a settings folder of its own makes its own lines all along.
TEST_F(Capture, BarsStartedAlikeShareTheRecordersLinesAndOutliveIt)
{
	std::unique_ptr<Program> music = PlayMusic();
	const std::vector<std::string> bar = {"--capture", "--print=waybar", "--name", "x"};
	Start(bar);
	ASSERT_GE(WaitForLine(tunerider, 0, MovingWaybarLine), 0) << tunerider.OutputSoFar();
	Tunerider second(settings.Path());
	Tunerider third(settings.Path());
	ScratchFolder ownSettings;
	Tunerider own(ownSettings.Path());
	Tunerider* bars[] = {&second, &third, &own};
	for (Tunerider* each : bars) {
		each->Start(bar);
		EXPECT_GE(WaitForLine(*each, 0, MovingWaybarLine), 0) << each->OutputSoFar();
	}
	EXPECT_TRUE(WaitForRecordings(1)) << Recordings();

	// A bar that made its own lines would wake at least once a line.
	long woke[3];
	size_t had[3];
	for (int i = 0; i < 3; i++) {
		woke[i] = i < 2 ? CaptureWakeUps(bars[i]->Pid()) : WakeUps(bars[i]->Pid());
		had[i] = WholeLines(bars[i]->OutputSoFar()).size();
	}
	size_t recorded = WholeLines(tunerider.OutputSoFar()).size();
	EXPECT_GE(WaitForLine(tunerider, recorded + 20, MovingWaybarLine), 0);
	for (int i = 0; i < 2; i++) {
		size_t lines = WholeLines(bars[i]->OutputSoFar()).size() - had[i];
		EXPECT_GE(lines, 10u) << i;
		EXPECT_LT(CaptureWakeUps(bars[i]->Pid()) - woke[i], 10) << i;
		EXPECT_TRUE(RunOf(WholeLines(bars[i]->OutputSoFar()), WholeLines(tunerider.OutputSoFar())))
			<< bars[i]->OutputSoFar();
	}
	size_t ownLines = WholeLines(own.OutputSoFar()).size() - had[2];
	EXPECT_GE(ownLines, 10u);
	EXPECT_GE(WakeUps(own.Pid()) - woke[2], (long)ownLines);

	// The style of the shared settings folder, changed while they run.
	Tunerider setter(settings.Path());
	RunResult set = setter.Run({"settings", "set", "Pennonscope", "style", "9"});
	ASSERT_EQ(0, set.status) << set.err;
	EXPECT_GE(WaitForLine(tunerider, 0, DigitsLine), 0) << tunerider.OutputSoFar();
	for (Tunerider* each : {&second, &third})
		EXPECT_GE(WaitForLine(*each, 0, DigitsLine), 0) << each->OutputSoFar();

	size_t before[] = {WholeLines(second.OutputSoFar()).size(),
		WholeLines(third.OutputSoFar()).size(), WholeLines(own.OutputSoFar()).size()};
	RunResult first = Stop();
	EXPECT_EQ(130, first.status) << first.err;
	for (int i = 0; i < 3; i++) {
		EXPECT_GE(WaitForLine(*bars[i], before[i] + 5,
					  [i](const std::string& line) {
						  return MovingWaybarLine(line) && DigitsLine(line) == (i < 2);
					  }),
			0)
			<< bars[i]->OutputSoFar();
	}
	EXPECT_TRUE(WaitForRecordings(1)) << Recordings();
	EXPECT_FALSE(DigitsLine(WholeLines(own.OutputSoFar()).back()));
	for (Tunerider* each : bars) {
		kill(each->Pid(), SIGINT);
		RunResult result = each->Finish();
		EXPECT_EQ(130, result.status) << result.err;
		EXPECT_EQ("", result.err);
	}
}


// A bar that has gone while the recorder wrote its lines ends its own run,
// quietly, and the recorder and the other bars go on.
TEST_F(Capture, ABarGoneWhileItsLinesAreSharedEndsItsRunAndNoOther)
{
	std::unique_ptr<Program> music = PlayMusic();
	const std::vector<std::string> bar = {"--capture", "--print=waybar", "--name", "x"};
	Start(bar);
	ASSERT_GE(WaitForLine(tunerider, 0, MovingWaybarLine), 0) << tunerider.OutputSoFar();
	Tunerider other(settings.Path());
	other.Start(bar);
	ASSERT_GE(WaitForLine(other, 0, MovingWaybarLine), 0) << other.OutputSoFar();

	int feed = -1;
	std::string errFile = files / "err";
	pid_t gone = StartBar(settings.Path(), bar, errFile, &feed);
	ASSERT_GT(gone, 0);
	// Lines come, and with them the sleep of a bar whose lines are shared.
	std::string got;
	char buffer[4096];
	pollfd wait = {feed, POLLIN, 0};
	long woke = -1;
	double until = MonotonicSeconds() + kPatienceSeconds;
	while (MonotonicSeconds() < until && poll(&wait, 1, kPatienceSeconds * 1000) == 1) {
		ssize_t length = read(feed, buffer, sizeof(buffer));
		if (length <= 0)
			break;
		got.append(buffer, length);
		long lines = std::count(got.begin(), got.end(), '\n');
		if (lines == 5)
			woke = CaptureWakeUps(gone);
		if (lines >= 25)
			break;
	}
	EXPECT_LT(CaptureWakeUps(gone) - woke, 10) << "the bar made its own lines";
	close(feed);

	int status = 0;
	if (!EndsByItself(gone, &status))
		FAIL() << "the bar's run went on with nobody to read it";
	ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
	EXPECT_EQ(0, WEXITSTATUS(status)) << ReadFile(errFile);
	EXPECT_EQ("", ReadFile(errFile));

	for (Tunerider* each : {&tunerider, &other}) {
		size_t seen = WholeLines(each->OutputSoFar()).size();
		EXPECT_GE(WaitForLine(*each, seen + 10, MovingWaybarLine), 0) << each->OutputSoFar();
	}
	kill(other.Pid(), SIGINT);
	RunResult result = other.Finish();
	EXPECT_EQ(130, result.status) << result.err;
	EXPECT_EQ("", Stop().err);
}


// A bar whose lines are shared and that stops reading finds, when it reads
// again, the line it left and then the newest: here the silent one, written
// while it did not read, after which no line is due any more.
TEST_F(Capture, ASharedBarThatStopsReadingGetsTheLineItLeftThenTheNewest)
{
	std::unique_ptr<Program> music = PlayMusic();
	const std::vector<std::string> bar = {"--capture", "--print=waybar", "--name", "x"};
	Start(bar);
	ASSERT_GE(WaitForLine(tunerider, 0, MovingWaybarLine), 0) << tunerider.OutputSoFar();

	int feed[2];
	ASSERT_EQ(0, pipe(feed));
	pid_t slow = fork();
	if (slow == 0) {
		int quiet = open("/dev/null", O_RDWR);
		dup2(quiet, 0);
		dup2(feed[1], 1);
		dup2(quiet, 2);
		close(feed[0]);
		close(feed[1]);
		std::string program = TuneriderPath();
		execl(program.c_str(), program.c_str(), "--settings-dir", settings.Path().c_str(),
			"--capture", "--print=waybar", "--name", "x", (char*)nullptr);
		_exit(127);
	}
	ASSERT_GT(slow, 0);
	close(feed[1]);
	// Reads what is there, waiting up to seconds for it.
	auto readLines = [&](double seconds) {
		std::string got;
		char buffer[65536];
		pollfd wait = {feed[0], POLLIN, 0};
		if (poll(&wait, 1, (int)(seconds * 1000)) == 1) {
			ssize_t length = read(feed[0], buffer, sizeof(buffer));
			if (length > 0)
				got.assign(buffer, length);
		}
		return ::Lines(got);
	};
	size_t moving = 0;
	double until = MonotonicSeconds() + kPatienceSeconds;
	while (moving < 5 && MonotonicSeconds() < until) {
		for (const std::string& line : readLines(kPatienceSeconds))
			moving += MovingWaybarLine(line);
	}
	ASSERT_GE(moving, 5u);

	// Not read while lines of the music come, and then the music ends and
	// the bargraph falls silent.
	size_t seen = WholeLines(tunerider.OutputSoFar()).size();
	EXPECT_GE(WaitForLine(tunerider, seen + 3, MovingWaybarLine), 0);
	seen = WholeLines(tunerider.OutputSoFar()).size();
	music.reset();
	EXPECT_GE(WaitForLine(tunerider, seen, SilentWaybarLine), 0) << tunerider.OutputSoFar();
	std::vector<std::string> left = readLines(kPatienceSeconds);
	ASSERT_EQ(1u, left.size()) << "the lines missed came too";
	EXPECT_FALSE(SilentWaybarLine(left[0])) << left[0];
	std::vector<std::string> newest = readLines(kPatienceSeconds);
	ASSERT_FALSE(newest.empty()) << "the newest line never came";
	EXPECT_TRUE(SilentWaybarLine(newest.back())) << newest.back();

	close(feed[0]);
	int status = 0;
	until = MonotonicSeconds() + kPatienceSeconds;
	while (waitpid(slow, &status, WNOHANG) == 0 && MonotonicSeconds() < until)
		Pause(0.05);
	if (waitpid(slow, &status, WNOHANG) == 0) {
		kill(slow, SIGKILL);
		waitpid(slow, &status, 0);
	}
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	EXPECT_EQ("", Stop().err);
}
