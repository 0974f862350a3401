/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Sound through a real PulseAudio daemon of the test's own, recorded from its
 * null sink's monitor.
 */
#include <gtest/gtest.h>

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "PulseServer.h"
#include "RunTunerider.h"
#include "SyntheticMusic.h"
#include "Tmux.h"


namespace {

// Where source sits in a recording, and how alike the two are there.
struct Match {
	int64_t offset = -1;	// the recording's frame of the source's first
	double correlation = 0; // over the whole source, every channel
	bool complete = false;	// the recording holds every frame of the source
};


// Lines the loud start of source up with the recording's, then correlates
// the whole source with what was recorded there. A source of fewer channels
// than the recording is compared with each of the recording's channels.
Match
FindInRecording(const std::vector<short>& recording, int recordingChannels,
	const std::vector<short>& source, int sourceChannels)
{
	Match match;
	int64_t sourceStart = FirstLoudFrame(source, sourceChannels, 200);
	int64_t recordingStart = FirstLoudFrame(recording, recordingChannels, 200);
	if (sourceStart < 0 || recordingStart < sourceStart)
		return match;
	match.offset = recordingStart - sourceStart;
	int64_t frames = (int64_t)source.size() / sourceChannels;
	int64_t recorded = (int64_t)recording.size() / recordingChannels;
	match.complete = match.offset + frames <= recorded;
	double both = 0, sourceEnergy = 0, recordingEnergy = 0;
	for (int64_t frame = 0; frame < frames && match.offset + frame < recorded; frame++) {
		for (int channel = 0; channel < recordingChannels; channel++) {
			double a = source[frame * sourceChannels + channel % sourceChannels];
			double b = recording[(match.offset + frame) * recordingChannels + channel];
			both += a * b;
			sourceEnergy += a * a;
			recordingEnergy += b * b;
		}
	}
	if (sourceEnergy > 0 && recordingEnergy > 0)
		match.correlation = both / sqrt(sourceEnergy * recordingEnergy);
	return match;
}


// Points PULSE_SERVER, which the programs a test starts inherit, at an address
// for as long as it lives.
class ServerAddress {
public:
	ServerAddress(const std::string& address) { setenv("PULSE_SERVER", address.c_str(), 1); }
	~ServerAddress() { unsetenv("PULSE_SERVER"); }
};


struct TimedLine {
	int64_t at; // CLOCK_MONOTONIC nanoseconds when it came
	std::string text;
};

struct TimedRun {
	int status = -1;
	std::vector<TimedLine> lines;
	std::string err;
};


// Runs tunerider with standard output on a pipe, noting when each line came,
// and calls during(pid) once the first line is in. Gives up after a minute.
TimedRun
RunTimed(const std::vector<std::string>& arguments, const std::string& settings,
	const std::function<void(pid_t)>& during = nullptr)
{
	ScratchFolder files;
	std::vector<std::string> all = {TuneriderPath(), "--settings-dir", settings};
	all.insert(all.end(), arguments.begin(), arguments.end());
	std::vector<char*> argv;
	for (std::string& argument : all)
		argv.push_back(&argument[0]);
	argv.push_back(nullptr);
	int out[2];
	if (pipe(out) != 0)
		return TimedRun();
	std::string errPath = files / "err";
	pid_t pid = fork();
	if (pid == 0) {
		int input = open("/dev/null", O_RDONLY);
		int error = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(input, 0);
		dup2(out[1], 1);
		dup2(error, 2);
		close(out[0]);
		close(out[1]);
		execv(argv[0], argv.data());
		_exit(127);
	}
	close(out[1]);
	TimedRun run;
	std::string pending;
	bool called = false;
	int64_t deadline = MonotonicNanoseconds() + 60000000000LL;
	for (;;) {
		pollfd readable = {out[0], POLLIN, 0};
		int64_t left = (deadline - MonotonicNanoseconds()) / 1000000;
		if (left <= 0 || poll(&readable, 1, (int)left) <= 0) {
			kill(pid, SIGKILL);
			break;
		}
		char bytes[4096];
		ssize_t got = read(out[0], bytes, sizeof(bytes));
		int64_t now = MonotonicNanoseconds();
		if (got <= 0)
			break;
		pending.append(bytes, got);
		size_t end;
		while ((end = pending.find('\n')) != std::string::npos) {
			run.lines.push_back({now, pending.substr(0, end)});
			pending.erase(0, end + 1);
		}
		if (!called && !run.lines.empty() && during) {
			called = true;
			during(pid);
		}
	}
	close(out[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	run.err = ReadFile(errPath);
	return run;
}


std::string
Capture(const std::string& command)
{
	std::string output;
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return output;
	char buffer[4096];
	size_t got;
	while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
		output.append(buffer, got);
	pclose(pipe);
	return output;
}


// The number after key (as "Buffer Latency: 30430 usec") in pactl's text, or -1.
long
NumberAfter(const std::string& text, const std::string& key)
{
	size_t at = text.find(key);
	return at == std::string::npos ? -1 : atol(text.c_str() + at + key.size());
}


// Music that starts loud and ends loud, so that a lost frame at either end
// shows.
std::vector<short>
LoudMusic(double seconds, int rate)
{
	std::vector<short> samples = SyntheticMusic(seconds, rate);
	std::vector<short> tone = Sine(440, 0.3, (int)(samples.size() / 2), 2, rate);
	for (size_t i = 0; i < samples.size(); i++)
		samples[i] = (short)(samples[i] / 2 + tone[i] / 2);
	return samples;
}

} // namespace


// The fixture itself: a file played into the null sink with the server's own
// client comes back whole from the monitor, and the daemon comes back on the
// same address after being killed.
TEST(PulseServerTest, MonitorRecordsWhatIsPlayedAndServerRestarts)
{
	PulseServer server;
	ScratchFolder files;
	std::vector<short> music = LoudMusic(1.0, 44100);
	WriteSoundFile(files / "music.wav", music, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

	for (int round = 0; round < 2; round++) {
		MonitorRecorder recorder(server);
		ASSERT_EQ(0,
			RunProgram({"paplay", "--server=" + server.ServerAddress(),
				"--device=" + std::string(PulseServer::SinkName()), files / "music.wav"})
				.status);
		std::vector<short> recording = recorder.Stop();
		Match match = FindInRecording(recording, 2, music, 2);
		EXPECT_GE(match.offset, 0) << "round " << round;
		EXPECT_TRUE(match.complete) << "round " << round;
		EXPECT_GT(match.correlation, 0.999) << "round " << round;
		EXPECT_GT(recorder.PlayedAt(match.offset), 0) << "round " << round;
		if (round == 0) {
			pid_t first = server.Pid();
			server.Kill();
			EXPECT_NE(0, RunProgram({"pactl", "--server=" + server.ServerAddress(), "info"}).status);
			server.Restart();
			EXPECT_NE(first, server.Pid());
		}
	}
}


// A stereo file at the sink's rate comes out of the sink whole: nothing lost
// at the start or the end, and the same sound throughout.
TEST(SoundTest, FilePlaysWholeIntoTheSink)
{
	PulseServer server;
	ServerAddress address(server.ServerAddress());
	ScratchFolder files;
	std::vector<short> music = LoudMusic(1.5, 44100);
	WriteSoundFile(files / "music.wav", music, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

	MonitorRecorder recorder(server);
	Tunerider tunerider(files / "settings");
	RunResult result = tunerider.Run({"--sound", "pulse", "--titles", files / "music.wav"});
	std::vector<short> recording = recorder.Stop();
	EXPECT_EQ(0, result.status) << result.err;
	EXPECT_EQ("", result.err);
	Match match = FindInRecording(recording, 2, music, 2);
	EXPECT_GE(match.offset, 0);
	EXPECT_TRUE(match.complete);
	EXPECT_GT(match.correlation, 0.999);
}


// While it plays, the server shows the stream as a mixer would: the song's
// title and the program's name, the file's own rate and channels. A song
// read from a file gets the server's own buffer of seconds, which lets the
// server sleep; samples from a pipe, late by all the stream holds, a short
// one.
TEST(SoundTest, StreamHasTheSongsNameFormatAndALatencyForItsSource)
{
	PulseServer server;
	ServerAddress address(server.ServerAddress());
	ScratchFolder files;
	std::vector<short> tone = Sine(440, 0.3, 48000 * 3, 1, 48000);
	WriteSoundFile(files / "tone.flac", tone, 1, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
		"A Tone For The Mixer");
	std::vector<short> music = SyntheticMusic(3, 44100);
	WriteFile(files / "music.raw", std::string((const char*)music.data(), music.size() * 2));

	// The stream's latency in microseconds: what its buffer holds and what
	// the sink read ahead, once the server shows it.
	auto latencyOf = [](const std::string& inputs) {
		long buffer = NumberAfter(inputs, "Buffer Latency: ");
		long sink = NumberAfter(inputs, "Sink Latency: ");
		return buffer < 0 || sink < 0 ? -1 : buffer + sink;
	};
	auto inputsWhilePlaying = []() {
		std::string inputs;
		for (int tries = 0; tries < 100 && inputs.find("Buffer Latency: ") == std::string::npos;
			 tries++) {
			usleep(20000);
			inputs = Capture("pactl list sink-inputs 2>/dev/null");
		}
		return inputs;
	};

	std::string inputs;
	TimedRun run = RunTimed({"--sound", "pulse", "--titles", files / "tone.flac"},
		files / "settings", [&](pid_t) { inputs = inputsWhilePlaying(); });
	EXPECT_EQ(0, run.status) << run.err;
	// pactl names the stream's sample format, channels and rate on one line.
	EXPECT_NE(std::string::npos, inputs.find(": s16le 1ch 48000Hz\n")) << inputs;
	EXPECT_NE(std::string::npos, inputs.find("media.name = \"A Tone For The Mixer\"")) << inputs;
	EXPECT_NE(std::string::npos, inputs.find("application.name = \"tunerider\"")) << inputs;
	// The server's default is two seconds; the stream is full while the
	// song plays on.
	EXPECT_GE(latencyOf(inputs), 1000000) << inputs;

	std::string live;
	std::thread piped([&]() {
		Capture("cat '" + files / "music.raw" + "' | '" + TuneriderPath() + "' --settings-dir '"
			+ files / "settings" + "' --sound pulse --titles - >/dev/null 2>&1");
	});
	live = inputsWhilePlaying();
	piped.join();
	long latency = latencyOf(live);
	EXPECT_GE(latency, 0) << live;
	// It asks for 200 ms; what the server grants, and how far behind its
	// null sink runs, moves with the machine's load, so the bound is set
	// apart from both that and the default of two seconds.
	EXPECT_LE(latency, 250000) << live;
}


// Which sound a run gets, and what it says when there is none.
TEST(SoundTest, SoundChoiceWithoutAServer)
{
	ScratchFolder files;
	ServerAddress address("unix:" + files / "no-server");
	std::vector<short> tone = Sine(440, 0.3, 4410, 2, 44100);
	WriteSoundFile(files / "tone.wav", tone, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

	struct Case {
		std::vector<std::string> arguments;
		int status;
		const char* err; // the start of the one line expected, or "" for none
	} cases[] = {
		{{"--sound", "pulse", "--titles"}, 1, "tunerider: sound: "},
		{{"--sound", "auto", "--titles"}, 0, "tunerider: sound: "},
		{{"--realtime"}, 0, "tunerider: sound: "},
		{{"--titles"}, 0, ""},
		{{"--fast"}, 0, ""},
		{{"--sound", "none", "--realtime"}, 0, ""},
	};
	for (const Case& test : cases) {
		std::string shown;
		for (const std::string& argument : test.arguments)
			shown += argument + " ";
		Tunerider tunerider(files / "settings");
		std::vector<std::string> arguments = test.arguments;
		arguments.push_back(files / "tone.wav");
		RunResult result = tunerider.Run(arguments);
		EXPECT_EQ(test.status, result.status) << shown << result.err;
		if (test.err[0] == '\0') {
			EXPECT_EQ("", result.err) << shown;
		} else {
			EXPECT_EQ(0u, result.err.find(test.err)) << shown << result.err;
			EXPECT_EQ(1, std::count(result.err.begin(), result.err.end(), '\n'))
				<< shown << result.err;
		}
		// Sound asked for by name and no server: nothing is played.
		if (test.status != 0) {
			EXPECT_EQ("", result.out) << shown;
		}
	}
}


namespace {

const int kRate = 44100;
const int kBlockFrames = 1024;

// Silence, then a loud burst from the first frame of block burstBlock, then
// silence again.
std::vector<short>
SilenceThenBurst(int burstBlock, double burstSeconds, double afterSeconds)
{
	int64_t start = (int64_t)burstBlock * kBlockFrames;
	int64_t burst = (int64_t)(burstSeconds * kRate);
	int64_t frames = start + burst + (int64_t)(afterSeconds * kRate);
	std::vector<short> samples((size_t)frames * 2, 0);
	std::vector<short> loud = Sine(1000, 0.7, (int)burst, 2, kRate);
	std::copy(loud.begin(), loud.end(), samples.begin() + start * 2);
	return samples;
}


// The blocks handed so far and the title of a --titles line.
std::pair<long, std::string>
SplitTitleLine(const std::string& line)
{
	size_t tab = line.find('\t');
	if (tab == std::string::npos)
		return {-1, line};
	return {atol(line.c_str()), line.substr(tab + 1)};
}

} // namespace


// The add-on sees a block when it is heard: the first title that shows a
// burst is set within one block (plus a little for the pipe and the
// scheduler) of the burst reaching the sink, not a buffer's length before.
// Handed over when written, the same title runs ahead of the sound.
TEST(SoundTest, TitleChangesWhenTheBurstIsHeard)
{
	PulseServer server;
	ServerAddress address(server.ServerAddress());
	ScratchFolder files;
	const int burstBlock = 40;
	WriteSoundFile(files / "burst.wav", SilenceThenBurst(burstBlock, 0.5, 0.3), 2, kRate,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16);

	for (const char* sync : {"heard", "written"}) {
		SCOPED_TRACE(sync);
		MonitorRecorder recorder(server);
		TimedRun run = RunTimed(
			{"--sound", "pulse", "--sync", sync, "--titles", files / "burst.wav"},
			files / "settings");
		std::vector<short> recording = recorder.Stop();
		ASSERT_EQ(0, run.status) << run.err;
		ASSERT_GE(run.lines.size(), 2u);

		// The first block's title is the silent one; the next other than the
		// player's own name is the burst's.
		std::string silent = SplitTitleLine(run.lines[0].text).second;
		const TimedLine* shown = nullptr;
		for (const TimedLine& line : run.lines) {
			std::string title = SplitTitleLine(line.text).second;
			if (title != silent && title != "TuneRider") {
				shown = &line;
				break;
			}
		}
		ASSERT_NE(nullptr, shown);
		EXPECT_EQ(burstBlock + 1, SplitTitleLine(shown->text).first) << shown->text;

		int64_t heardFrame = FirstLoudFrame(recording, 2, 1000);
		ASSERT_GE(heardFrame, 0);
		int64_t heardAt = recorder.PlayedAt(heardFrame);
		ASSERT_GT(heardAt, 0);
		double lag = (shown->at - heardAt) / 1e6;
		RecordProperty(std::string("lag_ms_") + sync, std::to_string(lag));
		if (std::string(sync) == "heard") {
			double allowed = 1000.0 * kBlockFrames / kRate + 10;
			EXPECT_LE(fabs(lag), allowed) << "title set " << lag << " ms after the burst was heard";
		} else {
			// The block waits in the server's buffer of about 50 ms.
			EXPECT_LT(lag, -10) << "title set " << lag << " ms after the burst was heard";
		}
	}
}


// A sink that tells less latency than it has shows the bargraph ahead of the
// sound; --offset puts the title that much later, as does the sink's offset in
// tunerider.conf.
TEST(SoundTest, AnOffsetPutsTheTitleLaterByItsAmount)
{
	PulseServer server;
	ServerAddress address(server.ServerAddress());
	ScratchFolder files;
	const int burstBlock = 40;
	WriteSoundFile(files / "burst.wav", SilenceThenBurst(burstBlock, 0.5, 0.6), 2, kRate,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	ScratchFolder settings;
	struct {
		std::vector<std::string> arguments;
		std::string config;
		double offsetMs;
	} cases[] = {
		{{"--offset", "300"}, "", 300},
		{{}, "[sink " + std::string(PulseServer::SinkName()) + "]\noffset = 250\n", 250},
	};
	for (const auto& each : cases) {
		SCOPED_TRACE(each.offsetMs);
		const double kOffsetMs = each.offsetMs;
		WriteFile(settings / "tunerider.conf", each.config);
		std::vector<std::string> arguments = {"--sound", "pulse", "--titles", files / "burst.wav"};
		arguments.insert(arguments.end(), each.arguments.begin(), each.arguments.end());
		MonitorRecorder recorder(server);
		TimedRun run = RunTimed(arguments, settings.Path());
		std::vector<short> recording = recorder.Stop();
		ASSERT_EQ(0, run.status) << run.err;
		ASSERT_GE(run.lines.size(), 2u);
		std::string silent = SplitTitleLine(run.lines[0].text).second;
		auto shown = std::find_if(run.lines.begin(), run.lines.end(), [&](const TimedLine& line) {
			std::string title = SplitTitleLine(line.text).second;
			return title != silent && title != "TuneRider";
		});
		ASSERT_NE(run.lines.end(), shown);
		int64_t heardFrame = FirstLoudFrame(recording, 2, 1000);
		ASSERT_GE(heardFrame, 0);
		int64_t heardAt = recorder.PlayedAt(heardFrame);
		ASSERT_GT(heardAt, 0);
		double lag = (shown->at - heardAt) / 1e6 - kOffsetMs;
		double allowed = 1000.0 * kBlockFrames / kRate + 10;
		EXPECT_LE(fabs(lag), allowed) << "title set " << lag << " ms after the offset";
	}
}


// The server going away while a song plays: one line says so, the song plays
// on silently at playback pace to its last block, and the exit status tells
// that the sound failed.
TEST(SoundTest, ServerGoneDuringPlaybackPlaysOnSilently)
{
	PulseServer server;
	ServerAddress address(server.ServerAddress());
	ScratchFolder files;
	const double seconds = 3;
	std::vector<short> music = LoudMusic(seconds, kRate);
	WriteSoundFile(files / "music.wav", music, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	long blocks = (long)((music.size() / 2 + kBlockFrames - 1) / kBlockFrames);

	int64_t started = MonotonicNanoseconds();
	TimedRun run = RunTimed(
		{"--sound", "pulse", "--titles", files / "music.wav"}, files / "settings", [&](pid_t) {
			usleep(500000);
			server.Kill();
		});
	double took = (MonotonicNanoseconds() - started) / 1e9;
	EXPECT_EQ(1, run.status) << run.err;
	EXPECT_EQ(0u, run.err.find("tunerider: sound: ")) << run.err;
	EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
	ASSERT_FALSE(run.lines.empty());
	EXPECT_EQ(
		std::make_pair(blocks, std::string("TuneRider")), SplitTitleLine(run.lines.back().text));
	// At playback pace, not in a rush once the sound is gone.
	EXPECT_GE(took, seconds - 0.3);
}


namespace {

std::string
WaitForTitleChange(TmuxServer& tmux, const std::string& from)
{
	std::string title;
	for (int tries = 0; tries < 400; tries++) {
		title = tmux.Display("#{pane_title}");
		if (title != from && title.compare(0, 12, "TuneRider - ") == 0)
			break;
		usleep(50000);
	}
	return title;
}


// Whether pactl shows the stream corked (true) or running (false), polled
// until it says want or a generous time has passed.
bool
WaitForCorked(bool want)
{
	std::string expected = want ? "Corked: yes" : "Corked: no";
	for (int tries = 0; tries < 200; tries++) {
		if (Capture("pactl list sink-inputs 2>/dev/null").find(expected) != std::string::npos)
			return true;
		usleep(50000);
	}
	return false;
}

} // namespace


// Space pauses and resumes, with the sound and without: the title and the
// clock stand still meanwhile, and the server's stream is corked so that
// nothing is heard. Keys come from the terminal while the sound comes in on
// a pipe.
TEST(SoundTest, SpacePausesWhileTheSoundComesFromAPipe)
{
	int status;
	Command({"tmux", "-V"}, &status);
	ASSERT_EQ(0, status) << "tmux is needed (scripts/bootstrap installs it)";
	PulseServer server;
	ServerAddress address(server.ServerAddress());
	ScratchFolder files;
	std::vector<short> music = SyntheticMusic(120, kRate);
	WriteFile(files / "music.raw", std::string((const char*)music.data(), music.size() * 2));

	for (const char* sound : {"pulse", "none"}) {
		SCOPED_TRACE(sound);
		bool withSound = std::string(sound) == "pulse";
		std::string done = files / (std::string("done-") + sound);
		TmuxServer tmux;
		ASSERT_EQ(0,
			tmux.Start({"sh", "-c",
						   "cat \"$0\" | \"$1\" --settings-dir \"$2\" --sound "
						   "\"$3\" -; echo $? > \"$4\"",
						   files / "music.raw", TuneriderPath(), files / "settings", sound, done},
				120, 10));

		std::string playing = WaitForTitleChange(tmux, "");
		ASSERT_EQ(0u, playing.find("TuneRider - ")) << playing << tmux.Screen();
		if (withSound) {
			EXPECT_TRUE(WaitForCorked(false));
		}

		tmux.SendKeys({"Space"});
		EXPECT_TRUE(tmux.WaitForScreen("paused")) << tmux.Screen();
		if (withSound) {
			EXPECT_TRUE(WaitForCorked(true));
		}
		// A block heard as the key came may still be on its way to the pane.
		usleep(300000);
		std::string paused = tmux.Display("#{pane_title}");
		std::string clock = tmux.Screen();
		{
			MonitorRecorder recorder(server);
			usleep(400000);
			EXPECT_EQ(-1, FirstLoudFrame(recorder.Stop(), 2, 50)) << "sound while paused";
		}
		EXPECT_EQ(paused, tmux.Display("#{pane_title}"));
		EXPECT_EQ(clock, tmux.Screen());

		tmux.SendKeys({"Space"});
		if (withSound) {
			EXPECT_TRUE(WaitForCorked(false));
		}
		std::string resumed = WaitForTitleChange(tmux, paused);
		EXPECT_NE(paused, resumed);

		tmux.SendKeys({"q"});
		for (int tries = 0; tries < 200 && !FileExists(done); tries++)
			usleep(50000);
		EXPECT_EQ("0\n", ReadFile(done)) << tmux.Screen();
	}
}


namespace {

// A sink of long latency, as network, AirPlay and some Bluetooth sinks have:
// a pipe sink whose pipe is read at a sound card's pace, so that the pipe's
// 64 KB stay full ahead of the "speaker", about 370 ms at 44.1 kHz stereo.
class SlowSink {
public:
	SlowSink(const std::string& folder)
		:
		fPath(folder + "/slow-sink")
	{
		fModule = Capture("pactl load-module module-pipe-sink sink_name=slow file=" + fPath
			+ " format=s16le rate=44100 channels=2 2>&1");
		fReader = std::thread([this]() { _Read(); });
	}

	~SlowSink()
	{
		fStop.store(true);
		fReader.join();
	}

	// pactl's answer: the module's number, or why it failed.
	const std::string& Module() const { return fModule; }
	bool Loaded() const { return !fModule.empty() && isdigit((unsigned char)fModule[0]); }

private:
	void _Read()
	{
		int fd = -1;
		for (int tries = 0; tries < 500 && fd < 0 && !fStop.load(); tries++) {
			fd = open(fPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
			if (fd < 0)
				usleep(10000);
		}
		const int chunk = 4096;
		const int64_t interval = 1000000000LL * chunk / (44100 * 4);
		int64_t next = MonotonicNanoseconds();
		char bytes[chunk];
		while (fd >= 0 && !fStop.load()) {
			next += interval;
			int64_t wait = next - MonotonicNanoseconds();
			if (wait > 0)
				usleep((useconds_t)(wait / 1000));
			if (read(fd, bytes, sizeof(bytes)) < 0 && errno != EAGAIN)
				break;
		}
		if (fd >= 0)
			close(fd);
	}

	std::string fPath;
	std::string fModule;
	std::atomic<bool> fStop{false};
	std::thread fReader;
};


// The monotonic times of the title lines that came between from and to.
size_t
LinesBetween(const TimedRun& run, int64_t from, int64_t to)
{
	size_t count = 0;
	for (const TimedLine& line : run.lines) {
		if (line.at >= from && line.at < to)
			count++;
	}
	return count;
}

} // namespace


// On a sink that holds a third of a second of its own beyond the stream's
// buffer, the song plays to its end in time, each block's title in turn.
TEST(SoundTest, ASinkOfLongLatencyPlaysTheSongToItsEndInTime)
{
	PulseServer server;
	ServerAddress address(server.ServerAddress());
	ScratchFolder files;
	SlowSink sink(files.Path());
	ASSERT_TRUE(sink.Loaded()) << sink.Module();
	const double seconds = 2;
	std::vector<short> music = LoudMusic(seconds, kRate);
	WriteSoundFile(files / "music.wav", music, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	long blocks = (long)((music.size() / 2 + kBlockFrames - 1) / kBlockFrames);

	int64_t started = MonotonicNanoseconds();
	TimedRun run = RunTimed({"--sound", "pulse", "--device", "slow", "--titles",
								files / "music.wav"},
		files / "settings");
	double took = (MonotonicNanoseconds() - started) / 1e9;
	EXPECT_EQ(0, run.status) << run.err;
	EXPECT_EQ("", run.err);
	ASSERT_FALSE(run.lines.empty());
	EXPECT_EQ(
		std::make_pair(blocks, std::string("TuneRider")), SplitTitleLine(run.lines.back().text));
	// The song's length and the sink's delay, not a rush nor a hang.
	EXPECT_GE(took, seconds - 0.3);
	EXPECT_LT(took, seconds + 20);
}


// A server that stops (SIGSTOP) plays nothing, so the bargraph stands still
// too; once it goes on, so does the song, to its end. Stopped as the song
// starts, and once the player asks the server for its timing at its longest
// interval, which bounds how long the clock runs on past a stop.
TEST(SoundTest, TheBargraphStandsStillWhileTheServerIsStopped)
{
	const struct {
		double seconds;
		int64_t stopAfter;
		int64_t stopFor;
	} kCases[] = {
		{4, 700000, 3000000},
		{5, 3000000, 2000000},
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE("stopped after " + std::to_string(test.stopAfter / 1000) + " ms");
		PulseServer server;
		ServerAddress address(server.ServerAddress());
		ScratchFolder files;
		std::vector<short> music = LoudMusic(test.seconds, kRate);
		WriteSoundFile(files / "music.wav", music, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
		long blocks = (long)((music.size() / 2 + kBlockFrames - 1) / kBlockFrames);

		std::atomic<int64_t> stoppedAt(0);
		std::atomic<int64_t> continuedAt(0);
		std::thread stopper;
		TimedRun run = RunTimed({"--sound", "pulse", "--titles", files / "music.wav"},
			files / "settings", [&](pid_t) {
				stopper = std::thread([&]() {
					usleep(test.stopAfter);
					stoppedAt.store(MonotonicNanoseconds());
					kill(server.Pid(), SIGSTOP);
					usleep(test.stopFor);
					continuedAt.store(MonotonicNanoseconds());
					kill(server.Pid(), SIGCONT);
				});
			});
		if (stopper.joinable())
			stopper.join();
		EXPECT_EQ(0, run.status) << run.err;
		ASSERT_FALSE(run.lines.empty());
		EXPECT_EQ(blocks, SplitTitleLine(run.lines.back().text).first);
		// What was heard before the stop may still be shown for a moment;
		// after that, about 43 blocks a second would have been shown had
		// nothing stopped.
		EXPECT_LE(LinesBetween(run, stoppedAt.load() + 1000000000LL, continuedAt.load()), 1u);
	}
}


// A rate no sound server plays (1 Hz) is played without sound, at its pace,
// as it would be with none: not done in an instant.
TEST(SoundTest, ARateTheServerCannotPlayIsPlayedWithoutSoundAtItsPace)
{
	PulseServer server;
	ServerAddress address(server.ServerAddress());
	ScratchFolder files;
	WriteSoundFile(files / "slow.wav", std::vector<short>(3, 4000), 1, 1,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	int64_t started = MonotonicNanoseconds();
	Tunerider tunerider(files / "settings");
	RunResult result = tunerider.Run({"--sound", "pulse", "--titles", files / "slow.wav"});
	double took = (MonotonicNanoseconds() - started) / 1e9;
	EXPECT_NE(std::string::npos,
		result.err.find(": the server cannot play 1 Hz, 1 channel; playing without sound\n"))
		<< result.err;
	EXPECT_GE(took, 2.7);
}


// The server restarting while a list plays: the player says once that the
// sound is gone, plays on at the heard position, and once the server is
// back the rest of the list is heard on it.
TEST(SoundTest, PlaybackFindsTheServerAgainAfterItRestarts)
{
	PulseServer server;
	ServerAddress address(server.ServerAddress());
	ScratchFolder files;
	std::vector<short> music = LoudMusic(2, kRate);
	WriteSoundFile(files / "one.wav", music, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	WriteSoundFile(files / "two.wav", music, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

	// The daemon ends with the thread that started it, so that thread stays
	// until the run is over, and hands the recording over itself.
	std::promise<std::vector<short>> handOver;
	std::future<std::vector<short>> recorded = handOver.get_future();
	std::promise<void> over;
	std::thread restarter;
	TimedRun run = RunTimed(
		{"--sound", "pulse", "--titles", files / "one.wav", files / "two.wav"},
		files / "settings", [&](pid_t) {
			restarter = std::thread([&server, &handOver, ended = over.get_future()]() {
				usleep(500000);
				try {
					server.Restart();
					MonitorRecorder recorder(server);
					ended.wait();
					handOver.set_value(recorder.Stop());
				} catch (...) {
					handOver.set_exception(std::current_exception());
				}
			});
		});
	ASSERT_TRUE(restarter.joinable());
	over.set_value();
	std::vector<short> recording = recorded.get();
	restarter.join();
	EXPECT_EQ(0u, run.err.find("tunerider: sound: ")) << run.err;
	EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
	// The second song and the rest of the first come out of the new server.
	EXPECT_GE(FirstLoudFrame(recording, 2, 1000), 0) << "nothing heard after the restart";
	EXPECT_GE((double)recording.size() / 2 / kRate, 1.5);
}


// A style set from a shell reaches a running feed at once: the add-on is made
// again between two blocks while the sound plays on, whole, with no gap, and
// the feed goes on after it.
TEST(SoundTest, ASettingsChangeReachesAPlayingFeedWithoutAGap)
{
	PulseServer server;
	ServerAddress address(server.ServerAddress());
	ScratchFolder files;
	std::vector<short> music = LoudMusic(4.0, 44100);
	WriteSoundFile(files / "music.wav", music, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
		"Music Without Numbers");

	MonitorRecorder recorder(server);
	Tunerider feed(files / "settings");
	feed.Start({"--sound", "pulse", "--print", files / "music.wav"});
	for (int tries = 0; tries < 400 && feed.OutputSoFar().empty(); tries++)
		usleep(10000);
	ASSERT_FALSE(feed.OutputSoFar().empty());
	Tunerider shell(files / "settings");
	ASSERT_EQ(0, shell.Run({"settings", "set", "Pennonscope", "style", "9"}).status);
	// Style 9 draws with digits, which nothing else in the line holds.
	size_t changedAt = std::string::npos;
	for (int tries = 0; tries < 400 && changedAt == std::string::npos; tries++) {
		changedAt = feed.OutputSoFar().find_first_of("0123456789");
		usleep(10000);
	}
	EXPECT_NE(std::string::npos, changedAt) << feed.OutputSoFar();
	RunResult fed = feed.Finish();
	std::vector<short> recording = recorder.Stop();
	EXPECT_EQ(0, fed.status) << fed.err;
	EXPECT_EQ("", fed.err);
	// Lines came after the change: the feed kept running.
	EXPECT_NE(std::string::npos, fed.out.find('\n', changedAt)) << fed.out;
	Match match = FindInRecording(recording, 2, music, 2);
	EXPECT_GE(match.offset, 0);
	EXPECT_TRUE(match.complete);
	EXPECT_GT(match.correlation, 0.999);
}


namespace {

// The lines a program writes to a named pipe, each with the time it came.
// Opened for writing too, so that the pipe never ends while the program
// starts or after it is gone.
class TimedPipe {
public:
	TimedPipe(const std::string& path)
		:
		fPath(path)
	{
		mkfifo(path.c_str(), 0600);
		fFd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
	}

	~TimedPipe()
	{
		if (fFd >= 0)
			close(fFd);
	}

	const std::string& Path() const { return fPath; }
	const std::vector<TimedLine>& Lines() const { return fLines; }

	// Reads until done says the lines are enough, or a generous time has
	// passed; whether done said so.
	bool ReadUntil(const std::function<bool(const std::vector<TimedLine>&)>& done)
	{
		int64_t deadline = MonotonicNanoseconds() + 30000000000LL;
		while (!done(fLines)) {
			int64_t left = (deadline - MonotonicNanoseconds()) / 1000000;
			pollfd readable = {fFd, POLLIN, 0};
			if (fFd < 0 || left <= 0 || poll(&readable, 1, (int)left) <= 0)
				return false;
			char bytes[4096];
			ssize_t got = read(fFd, bytes, sizeof(bytes));
			int64_t now = MonotonicNanoseconds();
			if (got <= 0)
				continue;
			fPending.append(bytes, got);
			size_t end;
			while ((end = fPending.find('\n')) != std::string::npos) {
				fLines.push_back({now, fPending.substr(0, end)});
				fPending.erase(0, end + 1);
			}
		}
		return true;
	}

private:
	std::string fPath;
	int fFd = -1;
	std::string fPending;
	std::vector<TimedLine> fLines;
};


// The first line whose title is neither the first line's nor the player's
// own name, or -1.
long
FirstOtherTitle(const std::vector<TimedLine>& lines)
{
	if (lines.empty())
		return -1;
	std::string first = SplitTitleLine(lines[0].text).second;
	for (size_t i = 1; i < lines.size(); i++) {
		std::string title = SplitTitleLine(lines[i].text).second;
		if (title != first && title != "TuneRider")
			return (long)i;
	}
	return -1;
}


bool
WaitForFile(const std::string& path)
{
	for (int tries = 0; tries < 400 && !FileExists(path); tries++)
		usleep(50000);
	return FileExists(path);
}

} // namespace


// Two Right keys in a song whose first 8 s are silent and the rest loud:
// the loud title comes with the first block after the seek, not when the
// song would have got there. With sound, that block is heard as its title is
// set, within one block as in steady play: what the stream held before the
// seek is dropped, and what is written after it is known to be heard once
// the sink's own share has played. The titles go to a pipe, the keys come
// from tmux's terminal.
TEST(SoundTest, TheTitleFollowsTheSoundAfterASeek)
{
	int status;
	Command({"tmux", "-V"}, &status);
	ASSERT_EQ(0, status) << "tmux is needed (scripts/bootstrap installs it)";
	PulseServer server;
	ServerAddress address(server.ServerAddress());
	ScratchFolder files;
	const double quietSeconds = 8;
	const double loudSeconds = 6;
	std::vector<short> song((size_t)((quietSeconds + loudSeconds) * kRate) * 2, 0);
	std::vector<short> loud = Sine(1000, 0.7, (int)(loudSeconds * kRate), 2, kRate);
	std::copy(loud.begin(), loud.end(), song.begin() + (size_t)(quietSeconds * kRate) * 2);
	WriteSoundFile(files / "seek.wav", song, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

	for (const char* sound : {"pulse", "none"}) {
		SCOPED_TRACE(sound);
		bool withSound = std::string(sound) == "pulse";
		std::string done = files / (std::string("done-") + sound);
		TimedPipe titles(files / (std::string("titles-") + sound));
		std::unique_ptr<MonitorRecorder> recorder;
		if (withSound)
			recorder.reset(new MonitorRecorder(server));
		TmuxServer tmux;
		ASSERT_EQ(0,
			tmux.Start({"sh", "-c",
				"\"$0\" --settings-dir \"$1\" --sound \"$2\" --realtime --titles \"$3\" "
				"> \"$4\"; echo $? > \"$5\"",
				TuneriderPath(), files / "settings", sound, files / "seek.wav", titles.Path(),
				done}));
		ASSERT_TRUE(titles.ReadUntil([](const std::vector<TimedLine>& lines) {
			return !lines.empty();
		})) << tmux.Screen();
		tmux.SendKeys({"Right", "Right"});
		ASSERT_TRUE(titles.ReadUntil([](const std::vector<TimedLine>& lines) {
			return FirstOtherTitle(lines) >= 0;
		})) << tmux.Screen();
		tmux.SendKeys({"q"});
		EXPECT_TRUE(WaitForFile(done)) << tmux.Screen();
		EXPECT_EQ("0\n", ReadFile(done)) << tmux.Screen();

		const TimedLine& shown = titles.Lines()[FirstOtherTitle(titles.Lines())];
		// Soon after the keys, not when the song would have got to the loud
		// part by itself (block 344).
		EXPECT_LT(SplitTitleLine(shown.text).first, 64) << shown.text;
		if (!withSound)
			continue;
		std::vector<short> recording = recorder->Stop();
		int64_t heardFrame = FirstLoudFrame(recording, 2, 1000);
		ASSERT_GE(heardFrame, 0);
		int64_t heardAt = recorder->PlayedAt(heardFrame);
		ASSERT_GT(heardAt, 0);
		double lag = (shown.at - heardAt) / 1e6;
		RecordProperty("seek_lag_ms", std::to_string(lag));
		double allowed = 1000.0 * kBlockFrames / kRate + 10;
		EXPECT_LE(fabs(lag), allowed) << "title set " << lag << " ms after the loud part was heard";
	}
}


namespace {

// Where the loud part of a recording starts and ends, and the longest run of
// quiet frames within it.
struct LoudSpan {
	int64_t first = -1;
	int64_t last = -1;
	int64_t longestQuiet = 0;
};


LoudSpan
FindLoudSpan(const std::vector<short>& samples, int channels, int threshold)
{
	LoudSpan span;
	int64_t frames = (int64_t)samples.size() / channels;
	int64_t quietSince = -1;
	for (int64_t frame = 0; frame < frames; frame++) {
		bool loud = false;
		for (int channel = 0; channel < channels; channel++)
			loud = loud || abs(samples[frame * channels + channel]) >= threshold;
		if (!loud) {
			if (quietSince < 0)
				quietSince = frame;
			continue;
		}
		if (span.first < 0)
			span.first = frame;
		else if (quietSince >= 0 && frame - quietSince > span.longestQuiet)
			span.longestQuiet = frame - quietSince;
		quietSince = -1;
		span.last = frame;
	}
	return span;
}

} // namespace


// A tone to the last sample of one song and another from the first of the
// next: of the same rate and channels, they follow each other in one stream,
// at most a block of silence between; a song of another rate has a stream
// of its own, and is still heard whole. The two tracks of a CUE sheet are
// one file: not a frame of silence between them.
TEST(SoundTest, SongsOfTheSameRateFollowWithoutAGap)
{
	PulseServer server;
	ServerAddress address(server.ServerAddress());
	ScratchFolder files;
	const double seconds = 0.8;
	struct Case {
		const char* name;
		int nextRate;
		bool gapless;
		size_t streams; // the server's streams the two songs play through
		bool sheet;
	} cases[] = {
		{"the same rate", kRate, true, 1, false},
		{"another rate", 48000, false, 2, false},
		{"a CUE sheet's tracks", kRate, true, 1, true},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		int firstFrames = (int)(seconds * kRate);
		int nextFrames = (int)(seconds * test.nextRate);
		std::vector<short> first = Sine(440, 0.5, firstFrames, 2, kRate);
		std::vector<short> next = Sine(660, 0.5, nextFrames, 2, test.nextRate);
		std::vector<std::string> songs = {files / "first.wav", files / "next.wav"};
		if (test.sheet) {
			// 0.8 s is 60 of the sheet's frames.
			first.insert(first.end(), next.begin(), next.end());
			WriteSoundFile(
				files / "album.flac", first, 2, kRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
			WriteFile(files / "album.cue",
				"FILE \"album.flac\" WAVE\n"
				"  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
				"  TRACK 02 AUDIO\n    INDEX 01 00:00:60\n");
			songs = {files / "album.cue"};
		} else {
			WriteSoundFile(files / "first.wav", first, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
			WriteSoundFile(
				files / "next.wav", next, 2, test.nextRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
		}
		std::vector<std::string> arguments = {"--sound", "pulse", "--titles"};
		arguments.insert(arguments.end(), songs.begin(), songs.end());

		MonitorRecorder recorder(server);
		// The streams the server had while the songs played, by their index.
		std::set<std::string> streams;
		std::atomic<bool> over(false);
		std::thread watcher;
		TimedRun run =
			RunTimed(
				arguments, files / "settings", [&](pid_t) {
					watcher = std::thread([&]() {
						while (!over.load()) {
							for (const std::string& line :
								Lines(Capture("pactl list short sink-inputs 2>/dev/null"))) {
								if (!line.empty())
									streams.insert(line.substr(0, line.find('\t')));
							}
							usleep(20000);
						}
					});
				});
		over.store(true);
		if (watcher.joinable())
			watcher.join();
		std::vector<short> recording = recorder.Stop();
		ASSERT_EQ(0, run.status) << run.err;
		EXPECT_EQ(test.streams, streams.size());
		EXPECT_EQ("", run.err);
		LoudSpan span = FindLoudSpan(recording, 2, 100);
		ASSERT_GE(span.first, 0);
		if (test.gapless) {
			// A sine is quiet for a frame at most where it crosses zero.
			EXPECT_LE(span.longestQuiet, test.sheet ? 1 : kBlockFrames);
		}
		// Both songs, at the sink's rate: what they hold less the silence
		// between them, to a block at each end.
		int64_t expected = firstFrames + (int64_t)nextFrames * kRate / test.nextRate;
		EXPECT_GE(span.last - span.first + 1 - span.longestQuiet, expected - 2 * kBlockFrames);
		EXPECT_LE(span.last - span.first + 1 - span.longestQuiet, expected + 2 * kBlockFrames);
	}
}


namespace {

// The position the status line shows, in seconds, or -1.
int
ShownSeconds(const std::string& screen)
{
	for (size_t at = screen.find(" / "); at != std::string::npos; at = screen.find(" / ", at + 1)) {
		size_t start = screen.rfind(' ', at - 1);
		size_t colon = screen.find(':', start);
		if (start == std::string::npos || colon == std::string::npos || colon > at)
			continue;
		return atoi(screen.c_str() + start + 1) * 60 + atoi(screen.c_str() + colon + 1);
	}
	return -1;
}

} // namespace


// Each key as a user presses it in a terminal, while a list of three tagged
// songs plays into the private server: its effect shows on the status line
// (the song's place and name, its time) or on the server's stream (volume,
// mute). Seeks are made while paused, so that the time moves by the key
// alone.
TEST(SoundTest, KeysMoveInTheListSeekAndSetTheStreamsVolume)
{
	int status;
	Command({"tmux", "-V"}, &status);
	ASSERT_EQ(0, status) << "tmux is needed (scripts/bootstrap installs it)";
	PulseServer server;
	ServerAddress address(server.ServerAddress());
	ScratchFolder files;
	const int rate = 8000;
	const char* const names[] = {"One", "Two", "Three"};
	std::vector<std::string> songs;
	for (const char* name : names) {
		songs.push_back(files / (std::string(name) + ".wav"));
		WriteSoundFile(songs.back(), std::vector<short>(rate * 360, 0), 1, rate,
			SF_FORMAT_WAV | SF_FORMAT_PCM_16, std::string("Song ") + name,
			std::string("Artist ") + name);
	}
	std::string done = files / "done";
	TmuxServer tmux;
	ASSERT_EQ(0,
		tmux.Start({"sh", "-c",
			"\"$0\" --settings-dir \"$1\" --sound pulse \"$2\" \"$3\" \"$4\"; echo $? > \"$5\"",
			TuneriderPath(), files / "settings", songs[0], songs[1], songs[2], done}));
	ASSERT_TRUE(tmux.WaitForScreen("1/3 Artist One - Song One")) << tmux.Screen();
	tmux.SendKeys({"Space"});
	ASSERT_TRUE(tmux.WaitForScreen("paused")) << tmux.Screen();
	usleep(300000);
	int start = ShownSeconds(tmux.Screen());
	ASSERT_GE(start, 0) << tmux.Screen();

	struct Step {
		std::vector<std::string> keys;
		int seconds;		// the time shown after them, from start; -1: any
		const char* stream; // what pactl then shows of the stream; "": no check
		const char* said = ""; // what the status line says of it for a moment
	} steps[] = {
		{{"Up"}, 60, ""},
		// Each seek counts from where the one before went, not from what the
		// sink still holds of the sound before it.
		{std::vector<std::string>(50, "Right"), 310, ""},
		{std::vector<std::string>(50, "Left"), 60, ""},
		{{"Right"}, 65, ""},
		{{"Left"}, 60, ""},
		{{"Down"}, 0, ""},
		{{"-"}, -1, "/  95% /", "  volume 95%"},
		{{"+"}, -1, "/ 100% /", "  volume 100%"},
		{{"-", "-"}, -1, "/  90% /", "  volume 90%"},
		{{"="}, -1, "/  95% /", "  volume 95%"},
		{{"m"}, -1, "Mute: yes", "  muted"},
		{{"m"}, -1, "Mute: no", "  volume 95%"},
	};
	for (const Step& step : steps) {
		std::string shown;
		for (const std::string& key : step.keys)
			shown += key + " ";
		SCOPED_TRACE(step.keys.size() > 2 ? std::to_string(step.keys.size()) + " x " + step.keys[0]
										  : shown);
		tmux.SendKeys(step.keys);
		if (step.seconds >= 0) {
			int seconds = -1;
			for (int tries = 0; tries < 200 && seconds != start + step.seconds; tries++) {
				usleep(50000);
				seconds = ShownSeconds(tmux.Screen());
			}
			EXPECT_EQ(start + step.seconds, seconds) << tmux.Screen();
		}
		if (step.stream[0] != '\0') {
			std::string inputs;
			for (int tries = 0; tries < 200 && inputs.find(step.stream) == std::string::npos;
				 tries++) {
				usleep(50000);
				inputs = Capture("pactl list sink-inputs 2>/dev/null");
			}
			EXPECT_NE(std::string::npos, inputs.find(step.stream)) << inputs;
		}
		if (step.said[0] != '\0') {
			EXPECT_TRUE(tmux.WaitForScreen(step.said)) << tmux.Screen();
		}
	}
	// An answer stands for a moment only, paused as the player is.
	EXPECT_TRUE(tmux.WaitForScreen("  paused")) << tmux.Screen();

	// The list, playing: n and p move in it, p within a song's first 3 s goes
	// to the one before, later it starts the song again.
	tmux.SendKeys({"Space"});
	struct Move {
		const char* key;
		const char* place;
	} moves[] = {
		{"n", "2/3 Artist Two - Song Two"},
		{"n", "3/3 Artist Three - Song Three"},
		{"p", "2/3 Artist Two - Song Two"},
	};
	for (const Move& move : moves) {
		SCOPED_TRACE(move.key);
		tmux.SendKeys({move.key});
		EXPECT_TRUE(tmux.WaitForScreen(move.place)) << tmux.Screen();
	}
	for (int tries = 0; tries < 200 && ShownSeconds(tmux.Screen()) < 4; tries++)
		usleep(50000);
	ASSERT_GE(ShownSeconds(tmux.Screen()), 4) << tmux.Screen();
	tmux.SendKeys({"p"});
	int seconds = 99;
	for (int tries = 0; tries < 200 && seconds > 2; tries++) {
		usleep(50000);
		seconds = ShownSeconds(tmux.Screen());
	}
	EXPECT_LE(seconds, 2) << tmux.Screen();
	EXPECT_NE(std::string::npos, tmux.Screen().find("2/3 Artist Two - Song Two")) << tmux.Screen();

	tmux.SendKeys({"q"});
	EXPECT_TRUE(WaitForFile(done)) << tmux.Screen();
	EXPECT_EQ("0\n", ReadFile(done)) << tmux.Screen();
	// Where the volume was left is kept for the next run.
	std::vector<std::string> kept = Lines(ReadFile(files / "settings/tunerider.conf"));
	EXPECT_EQ(1, std::count(kept.begin(), kept.end(), "volume = 95"))
		<< ReadFile(files / "settings/tunerider.conf");
}


// The stream starts at the volume tunerider.conf keeps, or at --volume for
// one run, which leaves the kept one as it is; a change of the file while
// playing reaches the stream at once.
TEST(SoundTest, TheVolumeStartsWhereItWasKept)
{
	PulseServer server;
	ServerAddress address(server.ServerAddress());
	ScratchFolder files;
	std::string song = files / "song.wav";
	WriteSoundFile(
		song, std::vector<short>(8000 * 60, 0), 1, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	std::string config = files / "settings/tunerider.conf";
	Tunerider tunerider(files / "settings");
	ASSERT_EQ(0, tunerider.Run({"settings", "set", "tunerider", "volume", "70"}).status);
	auto streamShows = [](const std::string& volume) {
		std::string inputs;
		for (int tries = 0; tries < 200 && inputs.find(volume) == std::string::npos; tries++) {
			usleep(50000);
			inputs = Capture("pactl list sink-inputs 2>/dev/null");
		}
		return inputs.find(volume) != std::string::npos;
	};
	const struct {
		std::vector<std::string> more;
		const char* stream;
	} kRuns[] = {
		{{}, "/  70% /"},
		{{"--volume", "40"}, "/  40% /"},
	};
	for (const auto& run : kRuns) {
		SCOPED_TRACE(run.stream);
		std::vector<std::string> arguments = {"--sound", "pulse", "--realtime"};
		arguments.insert(arguments.end(), run.more.begin(), run.more.end());
		arguments.push_back(song);
		tunerider.Start(arguments);
		EXPECT_TRUE(streamShows(run.stream)) << Capture("pactl list sink-inputs 2>/dev/null");
		kill(tunerider.Pid(), SIGINT);
		RunResult result = tunerider.Finish();
		EXPECT_EQ(130, result.status) << result.err;
		std::vector<std::string> kept = Lines(ReadFile(config));
		EXPECT_EQ(1, std::count(kept.begin(), kept.end(), "volume = 70")) << ReadFile(config);
	}

	tunerider.Start({"--sound", "pulse", "--realtime", song});
	ASSERT_TRUE(streamShows("/  70% /")) << Capture("pactl list sink-inputs 2>/dev/null");
	Tunerider beside(files / "settings");
	ASSERT_EQ(0, beside.Run({"settings", "set", "tunerider", "volume", "55"}).status);
	EXPECT_TRUE(streamShows("/  55% /")) << Capture("pactl list sink-inputs 2>/dev/null");
	kill(tunerider.Pid(), SIGINT);
	EXPECT_EQ(130, tunerider.Finish().status);
}
