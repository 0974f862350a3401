/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * sound_lag lags TUNERIDER: plays a file of tone bursts through TUNERIDER into a
 * private PulseAudio daemon's null sink, records the sink's monitor, and
 * reports how long after each burst was heard the title showing it was set:
 * once with each block handed over when it is heard (--sync heard), once when
 * it is written (--sync written), one after the other on the same server. Also
 * the stream's latency during the first, which is about the lead the second
 * should show:
 *
 *   bursts=8 median_lag_ms=0.12 worst_lag_ms=0.61 written_median_lag_ms=-38.2
 *   written_worst_lag_ms=-45.0 stream_latency_ms=34.6
 *
 * A negative lag is a title set before its burst was heard.
 *
 * Then two songs of a tone each, one ending on its last sample and the next
 * starting on its first, and the longest silence heard between them; and a
 * song of silence then sound, sought into with two Right keys on a terminal
 * of its own, and how long after the first sound after the seek was heard
 * its title was set:
 *
 *   song_gap_ms=0.02 seek_lag_ms=1.3 pause_median_ms=14.8 pause_worst_ms=26.1
 *
 * and three times a steady tone, paused with Space on its terminal once it
 * plays steadily, and how long after the key the monitor's recording ends
 * (the sink never rewinds, so that is what it read ahead plays out: the
 * most a user waits).
 *
 * sound_lag cost TUNERIDER WAKE_FLOOR SONG SHORT ROUNDS plays SONG on a
 * server whose sink rewinds as a sound card's does, in ROUNDS rounds, the
 * order turned each round: with TUNERIDER --sound pulse --titles; with paplay,
 * while WAKE_FLOOR wakes once a block for as long beside it (the floor of a
 * player that shows each block); and with mpv --no-video where it is
 * installed. The first two play the SHORT song too, right after SONG, so that
 * what starting costs each can be told from what playing costs. Each round is
 * one line of CPU seconds, each program's own and the server's for it (its
 * threads' scheduler accounting), and the server's wake-ups a second (its
 * threads' voluntary context switches):
 *
 *   round=1 tunerider_cpu_s=0.412 tunerider_server_cpu_s=0.080
 *   tunerider_server_wakeups_per_s=9 paplay_cpu_s=0.090 paplay_server_cpu_s=0.015
 *   paplay_server_wakeups_per_s=3 wake_cpu_s=0.061 mpv_cpu_s=1.164
 *   mpv_server_cpu_s=0.238 tunerider_short_cpu_s=0.035
 *   tunerider_short_server_cpu_s=0.002 paplay_short_cpu_s=0.011
 *   paplay_short_server_cpu_s=0.001 wake_short_cpu_s=0.002
 *
 * (mpv's -1 where it is not installed.)
 *
 * sound_lag syscalls TUNERIDER SONG SHORT: the system calls of the player's run
 * over SONG with sound less those over the SHORT song (strace -f), titles on
 * standard output left out, per block that SONG has more:
 *
 *   syscalls_per_block=1.5
 */
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pulse/pulseaudio.h>

#include "PulseServer.h"


namespace {

const int kRate = 44100;
const int kBlockFrames = 1024;
const int kBursts = 8;
// Each burst starts on a block's first frame, so that the block that shows
// it is heard just when it is.
const int kFirstBurstBlock = 40;
const int kBurstEvery = 40;
const int kBurstBlocks = 10;
const int kLoud = 1000;


struct Line {
	int64_t at;
	std::string title;
};


bool
WriteBursts(const std::string& path)
{
	int64_t frames = (int64_t)(kFirstBurstBlock + kBursts * kBurstEvery) * kBlockFrames;
	std::vector<short> samples((size_t)frames * 2, 0);
	for (int burst = 0; burst < kBursts; burst++) {
		int64_t start = (int64_t)(kFirstBurstBlock + burst * kBurstEvery) * kBlockFrames;
		for (int64_t frame = 0; frame < kBurstBlocks * kBlockFrames; frame++) {
			short value = (short)(0.7 * 32767 * sin(2 * M_PI * 1000 * frame / kRate));
			samples[(start + frame) * 2] = samples[(start + frame) * 2 + 1] = value;
		}
	}
	SF_INFO info = {};
	info.samplerate = kRate;
	info.channels = 2;
	info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
	SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
	if (file == nullptr)
		return false;
	bool written = sf_writef_short(file, samples.data(), frames) == frames;
	return sf_close(file) == 0 && written;
}


// The argument vector execv() takes, pointing into arguments.
std::vector<char*>
ArgumentVector(std::vector<std::string>& arguments)
{
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(&argument[0]);
	argv.push_back(nullptr);
	return argv;
}


// Runs the player with its titles on a pipe, noting when each line came.
bool
RunPlayer(const std::vector<std::string>& arguments, std::vector<Line>* lines)
{
	std::vector<std::string> copy = arguments;
	std::vector<char*> argv = ArgumentVector(copy);
	int out[2];
	if (pipe(out) != 0)
		return false;
	pid_t pid = fork();
	if (pid == 0) {
		dup2(out[1], 1);
		close(out[0]);
		close(out[1]);
		execv(argv[0], argv.data());
		_exit(127);
	}
	close(out[1]);
	std::string pending;
	for (;;) {
		pollfd readable = {out[0], POLLIN, 0};
		if (poll(&readable, 1, 60000) <= 0) {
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
			std::string line = pending.substr(0, end);
			size_t tab = line.find('\t');
			lines->push_back({now, tab == std::string::npos ? line : line.substr(tab + 1)});
			pending.erase(0, end + 1);
		}
	}
	close(out[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}


// Starts a program with its output to /dev/null; its pid, or -1.
pid_t
Spawn(const std::vector<std::string>& arguments)
{
	std::vector<std::string> copy = arguments;
	std::vector<char*> argv = ArgumentVector(copy);
	pid_t pid = fork();
	if (pid == 0) {
		int null = open("/dev/null", O_WRONLY);
		dup2(null, 1);
		dup2(null, 2);
		execv(argv[0], argv.data());
		_exit(127);
	}
	return pid;
}


// Waits for a program Spawn() started; the CPU seconds it used, or -1 when it
// failed.
double
Reap(pid_t pid)
{
	int status = 0;
	rusage used = {};
	if (pid < 0 || wait4(pid, &status, 0, &used) != pid || !WIFEXITED(status)
		|| WEXITSTATUS(status) != 0)
		return -1;
	return used.ru_utime.tv_sec + used.ru_utime.tv_usec / 1e6 + used.ru_stime.tv_sec
		+ used.ru_stime.tv_usec / 1e6;
}


// Runs the player with its output to /dev/null; the CPU seconds it used, or
// -1 when it failed.
double
PlayerCpu(const std::vector<std::string>& arguments)
{
	return Reap(Spawn(arguments));
}


// The CPU time of all of a process's threads so far, in seconds, from the
// scheduler's own accounting.
double
ThreadsCpu(pid_t pid)
{
	std::string command = "cat /proc/" + std::to_string(pid) + "/task/*/schedstat 2>/dev/null";
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return 0;
	double total = 0;
	double used, waited, slices;
	while (fscanf(pipe, "%lf %lf %lf", &used, &waited, &slices) == 3)
		total += used;
	pclose(pipe);
	return total / 1e9;
}


// The times all of a process's threads have slept so far, each a wake-up
// to come (the voluntary context switches the kernel counts).
long
ThreadsWakeUps(pid_t pid)
{
	std::string command = "cat /proc/" + std::to_string(pid) + "/task/*/status 2>/dev/null";
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return 0;
	long total = 0;
	char line[256];
	while (fgets(line, sizeof(line), pipe) != nullptr) {
		long count = 0;
		if (sscanf(line, "voluntary_ctxt_switches: %ld", &count) == 1)
			total += count;
	}
	pclose(pipe);
	return total;
}


// The system calls of a run of arguments under strace -f, the writes to
// standard output (the titles) left out; -1 when it failed.
long
SystemCalls(const std::vector<std::string>& arguments, const std::string& trace)
{
	std::vector<std::string> traced = {"/usr/bin/strace", "-f", "-qq", "-o", trace};
	traced.insert(traced.end(), arguments.begin(), arguments.end());
	if (PlayerCpu(traced) < 0)
		return -1;
	std::ifstream lines(trace);
	std::string line;
	long calls = 0;
	while (std::getline(lines, line)) {
		// "PID call(...", the second half of a call another thread broke
		// into ("<... call resumed>"), and signals are not calls.
		size_t space = line.find(' ');
		if (space == std::string::npos)
			continue;
		std::string call = line.substr(space + 1);
		if (call.compare(0, 4, "<...") == 0 || call.compare(0, 3, "---") == 0
			|| call.compare(0, 3, "+++") == 0 || call.compare(0, 8, "write(1,") == 0)
			continue;
		calls++;
	}
	return calls;
}


// The total of the numbers after "Buffer Latency: " and "Sink Latency: " in
// pactl's list of streams, in milliseconds, or -1.
double
StreamLatency()
{
	FILE* pipe = popen("pactl list sink-inputs 2>/dev/null", "r");
	if (pipe == nullptr)
		return -1;
	std::string text;
	char buffer[4096];
	size_t got;
	while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
		text.append(buffer, got);
	pclose(pipe);
	size_t bufferAt = text.find("Buffer Latency: ");
	size_t sinkAt = text.find("Sink Latency: ");
	if (bufferAt == std::string::npos || sinkAt == std::string::npos)
		return -1;
	return (atol(text.c_str() + bufferAt + 16) + atol(text.c_str() + sinkAt + 14)) / 1000.0;
}



// How long after each burst was heard the title showing it was set, in
// milliseconds, for one run of the player with --sync sync.
bool
MeasureLags(const PulseServer& server, const std::string& player, const std::string& sync,
	const std::string& song, const std::string& settings, std::vector<double>* lags,
	double* latency)
{
	std::vector<Line> lines;
	std::vector<int64_t> heardAt;
	MonitorRecorder recorder(server);
	bool sampled = latency != nullptr;
	double sample = -1;
	std::thread sampler([&sample, sampled]() {
		for (int tries = 0; sampled && tries < 40 && sample < 0; tries++) {
			usleep(100000);
			sample = StreamLatency();
		}
	});
	bool played = RunPlayer({player, "--sound", "pulse", "--sync", sync, "--titles",
		"--settings-dir", settings, song}, &lines);
	sampler.join();
	if (latency != nullptr)
		*latency = sample;
	std::vector<short> recording = recorder.Stop();
	// Each burst where the sink played it, after a stretch of silence.
	int64_t from = 0;
	while (heardAt.size() < (size_t)kBursts) {
		int64_t frame = FirstLoudFrame(recording, 2, kLoud, from);
		if (frame < 0)
			break;
		heardAt.push_back(recorder.PlayedAt(frame));
		from = frame + (kBurstBlocks + kBurstEvery / 2) * kBlockFrames;
	}
	if (!played || lines.empty()) {
		fprintf(stderr, "sound_lag: the player failed (--sync %s)\n", sync.c_str());
		return false;
	}

	// A burst is shown by the first title after a silent one that is not.
	std::string silent = lines[0].title;
	std::vector<int64_t> shownAt;
	bool quiet = true;
	for (const Line& line : lines) {
		if (line.title == "TuneRider")
			continue;
		bool now = line.title == silent;
		if (quiet && !now)
			shownAt.push_back(line.at);
		quiet = now;
	}
	if (shownAt.size() != (size_t)kBursts || heardAt.size() != (size_t)kBursts) {
		fprintf(stderr, "sound_lag: %zu bursts shown, %zu heard, of %d (--sync %s)\n",
			shownAt.size(), heardAt.size(), kBursts, sync.c_str());
		return false;
	}
	for (int burst = 0; burst < kBursts; burst++)
		lags->push_back((shownAt[burst] - heardAt[burst]) / 1e6);
	return true;
}


bool
WriteSong(const std::string& path, const std::vector<short>& samples)
{
	SF_INFO info = {};
	info.samplerate = kRate;
	info.channels = 2;
	info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
	SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
	if (file == nullptr)
		return false;
	sf_count_t frames = (sf_count_t)samples.size() / 2;
	bool written = sf_writef_short(file, samples.data(), frames) == frames;
	return sf_close(file) == 0 && written;
}


// frames of a tone, from frame from of it on.
void
AddTone(std::vector<short>* samples, int64_t from, int64_t frames, double frequency)
{
	for (int64_t frame = 0; frame < frames; frame++) {
		short value = (short)(0.5 * 32767 * sin(2 * M_PI * frequency * frame / kRate));
		(*samples)[(from + frame) * 2] = (*samples)[(from + frame) * 2 + 1] = value;
	}
}


// The longest silence between the first and the last loud frame of two
// songs of a tone each played one after the other, in milliseconds.
bool
MeasureGap(const PulseServer& server, const std::string& player, const std::string& folder,
	double* gap)
{
	const int64_t frames = kRate;
	std::vector<short> first((size_t)frames * 2), next((size_t)frames * 2);
	AddTone(&first, 0, frames, 440);
	AddTone(&next, 0, frames, 660);
	if (!WriteSong(folder + "/first.wav", first) || !WriteSong(folder + "/next.wav", next))
		return false;
	MonitorRecorder recorder(server);
	std::vector<Line> lines;
	bool played = RunPlayer({player, "--sound", "pulse", "--titles", "--settings-dir",
		folder + "/settings", folder + "/first.wav", folder + "/next.wav"}, &lines);
	std::vector<short> recording = recorder.Stop();
	int64_t longest = 0, quietSince = -1;
	bool started = false;
	for (size_t frame = 0; frame < recording.size() / 2; frame++) {
		bool loud = abs(recording[frame * 2]) >= 100 || abs(recording[frame * 2 + 1]) >= 100;
		if (!loud) {
			if (quietSince < 0)
				quietSince = (int64_t)frame;
			continue;
		}
		if (started && quietSince >= 0 && (int64_t)frame - quietSince > longest)
			longest = (int64_t)frame - quietSince;
		started = true;
		quietSince = -1;
	}
	if (!played || !started) {
		fprintf(stderr, "sound_lag: the two songs were not heard\n");
		return false;
	}
	*gap = 1000.0 * longest / kRate;
	return true;
}


// Reads the player's lines from fd until one satisfies done, or a minute
// has passed.
bool
ReadLinesUntil(int fd, std::string* pending, std::vector<Line>* lines,
	bool (*done)(const std::vector<Line>&))
{
	int64_t deadline = MonotonicNanoseconds() + 60000000000LL;
	while (!done(*lines)) {
		pollfd readable = {fd, POLLIN, 0};
		int64_t left = (deadline - MonotonicNanoseconds()) / 1000000;
		if (left <= 0 || poll(&readable, 1, (int)left) <= 0)
			return false;
		char bytes[4096];
		ssize_t got = read(fd, bytes, sizeof(bytes));
		int64_t now = MonotonicNanoseconds();
		if (got <= 0)
			return false;
		pending->append(bytes, got);
		size_t end;
		while ((end = pending->find('\n')) != std::string::npos) {
			std::string line = pending->substr(0, end);
			size_t tab = line.find('\t');
			lines->push_back({now, tab == std::string::npos ? line : line.substr(tab + 1)});
			pending->erase(0, end + 1);
		}
	}
	return true;
}


// Whether a title other than the first and the player's own name came.
bool
OtherTitleCame(const std::vector<Line>& lines)
{
	for (const Line& line : lines) {
		if (line.title != lines[0].title && line.title != "TuneRider")
			return true;
	}
	return false;
}


bool
SomeLineCame(const std::vector<Line>& lines)
{
	return !lines.empty();
}


// Starts the player on a pseudo-terminal of its own, which its keys come
// from, with its standard output (the titles) on a pipe. Returns its pid,
// with the terminal and the pipe's reading end; -1 when it did not start.
pid_t
StartOnTerminal(const std::vector<std::string>& arguments, int* terminal, int* titles)
{
	std::vector<std::string> copy = arguments;
	std::vector<char*> argv = ArgumentVector(copy);
	int out[2];
	if (pipe(out) != 0)
		return -1;
	*terminal = -1;
	pid_t pid = forkpty(terminal, nullptr, nullptr, nullptr);
	if (pid == 0) {
		dup2(out[1], 1);
		close(out[0]);
		close(out[1]);
		execv(argv[0], argv.data());
		_exit(127);
	}
	close(out[1]);
	if (pid < 0) {
		close(out[0]);
		return -1;
	}
	*titles = out[0];
	return pid;
}


// The player on a terminal of the benchmark's own, its terminal read all
// along on a thread of its own, so that the player never waits to draw its
// status line: a player held up on its terminal plays nothing. With
// drainTitles its titles are read and dropped there too; otherwise Titles()
// is the caller's to read.
class TerminalPlayer {
public:
	TerminalPlayer(const std::vector<std::string>& arguments, bool drainTitles)
		:
		fPid(StartOnTerminal(arguments, &fTerminal, &fTitles)),
		fReading(fPid > 0)
	{
		if (fPid > 0)
			fReader = std::thread([this, drainTitles]() { _Read(drainTitles); });
	}

	~TerminalPlayer() { Quit(); }

	TerminalPlayer(const TerminalPlayer&) = delete;
	TerminalPlayer& operator=(const TerminalPlayer&) = delete;

	bool Started() const { return fPid > 0; }
	int Titles() const { return fTitles; }
	// Writes keys, as the terminal sends them, to the player.
	bool Press(const std::string& keys)
	{
		return fPid > 0 && write(fTerminal, keys.data(), keys.size()) == (ssize_t)keys.size();
	}

	// q, or SIGTERM where the key cannot be written; returns once the player
	// has ended.
	void Quit()
	{
		if (fPid <= 0)
			return;
		if (!Press("q"))
			kill(fPid, SIGTERM);
		int status = 0;
		waitpid(fPid, &status, 0);
		fPid = -1;
		fReading.store(false);
		fReader.join();
		close(fTitles);
		close(fTerminal);
	}

private:
	void _Read(bool drainTitles)
	{
		char bytes[4096];
		pollfd readable[2] = {{fTerminal, POLLIN, 0}, {drainTitles ? fTitles : -1, POLLIN, 0}};
		while (fReading.load() && (readable[0].fd >= 0 || readable[1].fd >= 0)) {
			if (poll(readable, 2, 100) < 0)
				break;
			for (pollfd& one : readable) {
				if (one.fd >= 0 && (one.revents & (POLLIN | POLLHUP)) != 0
					&& read(one.fd, bytes, sizeof(bytes)) <= 0)
					one.fd = -1;
			}
		}
	}

	int fTerminal = -1;
	int fTitles = -1;
	pid_t fPid;
	std::atomic<bool> fReading;
	std::thread fReader;
};


// How long after the first sound heard after a seek its title was set, in
// milliseconds: 8 s of silence then 6 s of sound, and two Right keys on the
// player's terminal as its first title comes.
bool
MeasureSeekLag(const PulseServer& server, const std::string& player, const std::string& folder,
	double* lag)
{
	std::vector<short> song((size_t)14 * kRate * 2, 0);
	AddTone(&song, 8 * kRate, 6 * kRate, 1000);
	std::string path = folder + "/seek.wav";
	if (!WriteSong(path, song))
		return false;
	MonitorRecorder recorder(server);
	TerminalPlayer playing({player, "--sound", "pulse", "--realtime", "--titles",
							   "--settings-dir", folder + "/settings", path},
		false);
	std::vector<Line> lines;
	std::string pending;
	bool seen = playing.Started()
		&& ReadLinesUntil(playing.Titles(), &pending, &lines, SomeLineCame)
		&& playing.Press("\033[C\033[C")
		&& ReadLinesUntil(playing.Titles(), &pending, &lines, OtherTitleCame);
	// The sound whose title came goes on to the monitor's recording before
	// q takes the stream away.
	if (seen)
		usleep(500000);
	playing.Quit();
	std::vector<short> recording = recorder.Stop();
	int64_t heard = FirstLoudFrame(recording, 2, kLoud);
	if (!seen || heard < 0 || recorder.PlayedAt(heard) <= 0) {
		fprintf(stderr, "sound_lag: the sound after a seek was not %s\n",
			seen ? "heard" : "shown");
		return false;
	}
	int64_t shownAt = 0;
	for (const Line& line : lines) {
		if (line.title != lines[0].title && line.title != "TuneRider") {
			shownAt = line.at;
			break;
		}
	}
	*lag = (shownAt - recorder.PlayedAt(heard)) / 1e6;
	return true;
}


// The frame after the last loud one from frame from on that is followed by
// a tenth of a second of quiet, or -1.
int64_t
EndOfSound(const std::vector<short>& recording, int64_t from)
{
	const int64_t quietFrames = kRate / 10;
	int64_t frames = (int64_t)recording.size() / 2;
	int64_t lastLoud = from;
	for (int64_t frame = from; frame < frames; frame++) {
		if (abs(recording[frame * 2]) > kLoud || abs(recording[frame * 2 + 1]) > kLoud)
			lastLoud = frame;
		else if (frame - lastLoud >= quietFrames)
			return lastLoud + 1;
	}
	return -1;
}


// The first recorded frame played at or after at, or -1.
int64_t
FramePlayedAt(const MonitorRecorder& recorder, int64_t frames, int64_t at)
{
	int64_t low = 0, high = frames;
	while (low < high) {
		int64_t middle = (low + high) / 2;
		if (recorder.PlayedAt(middle) < at)
			low = middle + 1;
		else
			high = middle;
	}
	return low < frames ? low : -1;
}


// The sink's configured latency, in milliseconds (how far ahead of the
// speaker the server lets it read for its streams), or -1.
double
SinkReadAhead()
{
	FILE* pipe = popen("pactl list sinks 2>/dev/null", "r");
	if (pipe == nullptr)
		return -1;
	char line[512];
	double configured = -1;
	while (fgets(line, sizeof(line), pipe) != nullptr) {
		const char* at = strstr(line, "configured ");
		if (strstr(line, "Latency:") != nullptr && at != nullptr)
			configured = atof(at + strlen("configured ")) / 1000;
	}
	pclose(pipe);
	return configured;
}


// How long after Space the sound stopped, in milliseconds: a steady tone
// played at pace on a terminal of the benchmark's own, Space pressed once
// the stream plays steadily, and the end of the sound the monitor recorded
// (the last loud frame before a tenth of a second of quiet), by the server's
// timing of that frame.
bool
MeasurePause(const PulseServer& server, const std::string& player, const std::string& folder,
	double* pause, double* readAhead)
{
	std::vector<short> song((size_t)20 * kRate * 2, 0);
	AddTone(&song, 0, 20 * kRate, 1000);
	std::string path = folder + "/pause.wav";
	if (!WriteSong(path, song))
		return false;
	TerminalPlayer playing({player, "--sound", "pulse", "--realtime", "--titles",
							   "--settings-dir", folder + "/settings", path},
		false);
	std::vector<Line> lines;
	std::string pending;
	int64_t keyAt = 0;
	bool pressed = false;
	std::unique_ptr<MonitorRecorder> recorder;
	if (playing.Started() && ReadLinesUntil(playing.Titles(), &pending, &lines, SomeLineCame)) {
		// The recording is in pieces of two seconds: the monitor's latency
		// is asked of the sink too, and a shorter one than the player's
		// would have the sink read no further ahead than it.
		try {
			recorder.reset(new MonitorRecorder(server, 2000000));
		} catch (const std::exception& error) {
			fprintf(stderr, "sound_lag: %s\n", error.what());
		}
		// Space once the tone is heard, and a second more, when the stream's
		// buffer is full and the server asks for more as it plays. (A
		// rewinding sink's monitor passes on as silence the start of a
		// stream that it rewound over: the tone is heard on the recording
		// up to a piece late.)
		bool sounds = false;
		for (int tries = 0; recorder != nullptr && tries < 100 && !sounds; tries++) {
			usleep(100000);
			sounds = FirstLoudFrame(recorder->Samples(), 2, kLoud) >= 0;
		}
		usleep(1000000);
		*readAhead = std::max(*readAhead, SinkReadAhead());
		keyAt = MonotonicNanoseconds();
		pressed = sounds && playing.Press(" ");
	}
	// The monitor's pieces come seconds apart: the recording goes on until
	// it holds the quiet after the key. The tone played a tenth of a second
	// before it must be on the recording.
	int64_t before = -1, end = -1;
	for (int tries = 0; pressed && tries < 100 && end < 0; tries++) {
		usleep(100000);
		std::vector<short> samples = recorder->Samples();
		before = FramePlayedAt(*recorder, (int64_t)samples.size() / 2, keyAt - 100000000);
		end = before >= 0 ? EndOfSound(samples, before) : -1;
	}
	std::vector<short> recording;
	if (recorder != nullptr)
		recording = recorder->Stop();
	if (pressed) {
		before = FramePlayedAt(*recorder, (int64_t)recording.size() / 2, keyAt - 100000000);
		end = before >= 0 ? EndOfSound(recording, before) : -1;
	}
	playing.Quit();
	int64_t loud = before >= 0 ? FirstLoudFrame(recording, 2, kLoud, before) : -1;
	if (!pressed || loud < 0 || loud - before > kRate / 100) {
		fprintf(stderr, "sound_lag: the tone was not %s before Space\n",
			pressed ? "heard" : "shown");
		return false;
	}
	if (end < 0) {
		fprintf(stderr, "sound_lag: the tone did not stop after Space\n");
		return false;
	}
	*pause = (recorder->PlayedAt(end) - keyAt) / 1e6;
	return true;
}


// What the server says of the player's stream, news by news: when the
// newest change came, and when the change came that showed it corked.
struct StreamWatch {
	int64_t corkedAt = -1;
	bool playing = false;
	bool armed = false;
};

struct InputQuestion {
	StreamWatch* watch;
	int64_t changedAt;
};


void
InputAnswered(pa_context*, const pa_sink_input_info* info, int last, void* data)
{
	InputQuestion* question = (InputQuestion*)data;
	if (last != 0) {
		delete question;
		return;
	}
	StreamWatch* watch = question->watch;
	if (!info->corked)
		watch->playing = true;
	else if (watch->armed && watch->corkedAt < 0)
		watch->corkedAt = question->changedAt;
}


void
InputChanged(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data)
{
	if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT
		|| (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE)
		return;
	InputQuestion* question = new InputQuestion{(StreamWatch*)data, MonotonicNanoseconds()};
	pa_operation* operation =
		pa_context_get_sink_input_info(context, index, InputAnswered, question);
	if (operation != nullptr)
		pa_operation_unref(operation);
	else
		delete question;
}


// Runs the library's loop until done() or nanoseconds have passed.
bool
RunLoopUntil(pa_mainloop* loop, int64_t nanoseconds, const std::function<bool()>& done)
{
	int64_t deadline = MonotonicNanoseconds() + nanoseconds;
	while (!done()) {
		int64_t left = deadline - MonotonicNanoseconds();
		if (left <= 0)
			return false;
		if (pa_mainloop_prepare(loop, (int)std::min<int64_t>(left / 1000, 100000)) < 0
			|| pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
			return false;
	}
	return true;
}


// How long after Space the server had the player's stream corked, in
// milliseconds: a steady tone at pace on a terminal of the benchmark's own,
// Space once the stream has played a second and a half, and the server's
// news of the stream. A sink that rewinds, as a sound card's does, drops at
// the cork what it read ahead of the speaker (the server's log at debug
// level says "Requesting rewind due to corking"), so from then on the
// speaker plays none of the stream: this is the pause as heard there, which
// its monitor cannot time (docs/performance.md).
bool
MeasureCork(
	const PulseServer& server, const std::string& player, const std::string& folder, double* cork)
{
	std::vector<short> song((size_t)20 * kRate * 2, 0);
	AddTone(&song, 0, 20 * kRate, 1000);
	std::string path = folder + "/cork.wav";
	if (!WriteSong(path, song))
		return false;
	pa_mainloop* loop = pa_mainloop_new();
	pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "sound-lag");
	StreamWatch watch;
	bool ready =
		pa_context_connect(context, server.ServerAddress().c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
			>= 0
		&& RunLoopUntil(loop, 5000000000LL,
			[context]() {
				pa_context_state_t state = pa_context_get_state(context);
				return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
			})
		&& pa_context_get_state(context) == PA_CONTEXT_READY;
	if (ready) {
		pa_context_set_subscribe_callback(context, InputChanged, &watch);
		pa_operation* operation =
			pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr);
		if (operation != nullptr)
			pa_operation_unref(operation);
	}
	std::unique_ptr<TerminalPlayer> playing;
	if (ready)
		playing.reset(new TerminalPlayer({player, "--sound", "pulse", "--realtime", "--titles",
											 "--settings-dir", folder + "/settings", path},
			true));
	bool plays = playing != nullptr && playing->Started()
		&& RunLoopUntil(loop, 10000000000LL, [&watch]() { return watch.playing; });
	int64_t keyAt = 0;
	bool corked = false;
	if (plays) {
		RunLoopUntil(loop, 1500000000LL, []() { return false; });
		watch.armed = true;
		keyAt = MonotonicNanoseconds();
		corked = playing->Press(" ")
			&& RunLoopUntil(loop, 3000000000LL, [&watch]() { return watch.corkedAt >= 0; });
	}
	playing.reset();
	pa_context_disconnect(context);
	pa_context_unref(context);
	pa_mainloop_free(loop);
	if (!corked) {
		fprintf(stderr, "sound_lag: the server %s\n",
			!ready		 ? "did not answer"
				: !plays ? "never played the tone"
						 : "never corked the stream after Space");
		return false;
	}
	*cork = (watch.corkedAt - keyAt) / 1e6;
	return true;
}


double
Median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	size_t middle = values.size() / 2;
	return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}


// The lag furthest from zero, either way.
double
Worst(const std::vector<double>& values)
{
	double worst = 0;
	for (double value : values)
		worst = fabs(value) > fabs(worst) ? value : worst;
	return worst;
}


// One program's share of a round: its own CPU, the server's for it, and the
// server's wake-ups a second meanwhile.
struct ServerShare {
	double cpu = -1;
	double serverCpu = -1;
	double serverWakeUps = -1;
};


// Runs programs at once on the server (the first one timed against it, the
// others beside it); their own CPU seconds in cpus, -1 for one that failed.
ServerShare
PlayOnServer(const PulseServer& server, const std::vector<std::vector<std::string>>& programs,
	std::vector<double>* cpus)
{
	ServerShare share;
	double before = ThreadsCpu(server.Pid());
	long wakeUpsBefore = ThreadsWakeUps(server.Pid());
	int64_t startedAt = MonotonicNanoseconds();
	std::vector<pid_t> pids;
	for (const std::vector<std::string>& program : programs)
		pids.push_back(Spawn(program));
	cpus->clear();
	for (pid_t pid : pids)
		cpus->push_back(Reap(pid));
	share.cpu = (*cpus)[0];
	share.serverCpu = ThreadsCpu(server.Pid()) - before;
	share.serverWakeUps = (ThreadsWakeUps(server.Pid()) - wakeUpsBefore)
		/ ((MonotonicNanoseconds() - startedAt) / 1e9);
	return share;
}


int
Lags(const std::string& player)
{
	char folder[] = "/tmp/sound-lag-XXXXXX";
	if (mkdtemp(folder) == nullptr)
		return 1;
	std::string song = std::string(folder) + "/bursts.wav";
	std::string settings = std::string(folder) + "/settings";
	bool measured = false;
	std::vector<double> heard, written;
	double latency = -1;
	double gap = -1;
	double seekLag = 0;
	// Three pauses: the key falls anywhere in the sink's cycle.
	double pause = 0, pause2 = 0, pause3 = 0, readAhead = -1;
	double cork = 0, cork2 = 0, cork3 = 0;
	if (!WriteBursts(song)) {
		fprintf(stderr, "sound_lag: %s: cannot write\n", song.c_str());
	} else {
		try {
			PulseServer server;
			setenv("PULSE_SERVER", server.ServerAddress().c_str(), 1);
			measured = MeasureLags(server, player, "heard", song, settings, &heard, &latency)
				&& MeasureLags(server, player, "written", song, settings, &written, nullptr)
				&& MeasureGap(server, player, folder, &gap)
				&& MeasureSeekLag(server, player, folder, &seekLag)
				&& MeasurePause(server, player, folder, &pause, &readAhead)
				&& MeasurePause(server, player, folder, &pause2, &readAhead)
				&& MeasurePause(server, player, folder, &pause3, &readAhead);
			if (measured) {
				PulseServer card(PulseServer::kLikeACard);
				setenv("PULSE_SERVER", card.ServerAddress().c_str(), 1);
				measured = MeasureCork(card, player, folder, &cork)
					&& MeasureCork(card, player, folder, &cork2)
					&& MeasureCork(card, player, folder, &cork3);
			}
		} catch (const std::exception& error) {
			fprintf(stderr, "sound_lag: %s\n", error.what());
		}
	}
	std::string command = std::string("rm -rf ") + folder;
	if (system(command.c_str()) != 0)
		fprintf(stderr, "sound_lag: %s: not removed\n", folder);
	if (!measured)
		return 1;
	printf("bursts=%d median_lag_ms=%.2f worst_lag_ms=%.2f written_median_lag_ms=%.2f "
		   "written_worst_lag_ms=%.2f stream_latency_ms=%.1f\n",
		kBursts, Median(heard), Worst(heard), Median(written), Worst(written), latency);
	printf("song_gap_ms=%.2f seek_lag_ms=%.2f pause_median_ms=%.2f pause_worst_ms=%.2f "
		   "sink_ahead_ms=%.1f cork_median_ms=%.2f cork_worst_ms=%.2f\n",
		gap, seekLag, Median({pause, pause2, pause3}), std::max(pause, std::max(pause2, pause3)),
		readAhead, Median({cork, cork2, cork3}), std::max(cork, std::max(cork2, cork3)));
	return 0;
}


// A song's length in seconds as wake_floor takes it, or "" when it cannot be
// read.
std::string
SongSeconds(const std::string& song)
{
	SF_INFO info = {};
	SNDFILE* file = sf_open(song.c_str(), SFM_READ, &info);
	if (file == nullptr) {
		fprintf(stderr, "sound_lag: %s: %s\n", song.c_str(), sf_strerror(nullptr));
		return "";
	}
	sf_close(file);
	return std::to_string((double)info.frames / info.samplerate);
}


// What the user pays: on a sink that behaves as a sound card's does (the
// monitor's exactness does not matter here), so that a client that writes
// far ahead costs the server what it costs a desktop's.
int
Cost(const std::string& player, const std::string& wakeFloor, const std::string& song,
	const std::string& shortSong, int rounds)
{
	char folder[] = "/tmp/sound-cost-XXXXXX";
	if (mkdtemp(folder) == nullptr)
		return 1;
	std::string settings = std::string(folder) + "/settings";
	std::string seconds = SongSeconds(song);
	std::string shortSeconds = SongSeconds(shortSong);
	if (seconds.empty() || shortSeconds.empty())
		return 1;
	bool mpv = access("/usr/bin/mpv", X_OK) == 0;
	bool measured = true;
	try {
		PulseServer card(PulseServer::kLikeACard);
		setenv("PULSE_SERVER", card.ServerAddress().c_str(), 1);
		for (int round = 0; round < rounds && measured; round++) {
			ServerShare sides[3];
			ServerShare shortSides[2];
			double wake = -1;
			double shortWake = -1;
			int count = mpv ? 3 : 2;
			for (int turn = 0; turn < count; turn++) {
				int side = (turn + round) % count;
				std::vector<double> cpus;
				if (side == 0) {
					sides[0] = PlayOnServer(card, {{player, "--sound", "pulse", "--titles",
						"--settings-dir", settings, song}}, &cpus);
					shortSides[0] = PlayOnServer(card, {{player, "--sound", "pulse", "--titles",
						"--settings-dir", settings, shortSong}}, &cpus);
				} else if (side == 1) {
					sides[1] = PlayOnServer(card, {{"/usr/bin/paplay", song},
						{wakeFloor, seconds}}, &cpus);
					wake = cpus[1];
					shortSides[1] = PlayOnServer(card, {{"/usr/bin/paplay", shortSong},
						{wakeFloor, shortSeconds}}, &cpus);
					shortWake = cpus[1];
				} else {
					sides[2] = PlayOnServer(card, {{"/usr/bin/mpv", "--no-config",
						"--no-video", "--no-terminal", "--ao=pulse", song}}, &cpus);
				}
				measured = measured && sides[side].cpu >= 0 && (side != 1 || wake >= 0)
					&& (side == 2 || shortSides[side].cpu >= 0)
					&& (side != 1 || shortWake >= 0);
			}
			if (!measured)
				break;
			printf("round=%d tunerider_cpu_s=%.3f tunerider_server_cpu_s=%.3f "
				   "tunerider_server_wakeups_per_s=%.1f paplay_cpu_s=%.3f "
				   "paplay_server_cpu_s=%.3f paplay_server_wakeups_per_s=%.1f wake_cpu_s=%.3f "
				   "mpv_cpu_s=%.3f mpv_server_cpu_s=%.3f tunerider_short_cpu_s=%.3f "
				   "tunerider_short_server_cpu_s=%.3f paplay_short_cpu_s=%.3f "
				   "paplay_short_server_cpu_s=%.3f wake_short_cpu_s=%.3f\n",
				round + 1, sides[0].cpu, sides[0].serverCpu, sides[0].serverWakeUps, sides[1].cpu,
				sides[1].serverCpu, sides[1].serverWakeUps, wake, sides[2].cpu,
				sides[2].serverCpu, shortSides[0].cpu, shortSides[0].serverCpu,
				shortSides[1].cpu, shortSides[1].serverCpu, shortWake);
			fflush(stdout);
		}
	} catch (const std::exception& error) {
		fprintf(stderr, "sound_lag: %s\n", error.what());
		measured = false;
	}
	std::string command = std::string("rm -rf ") + folder;
	if (system(command.c_str()) != 0)
		fprintf(stderr, "sound_lag: %s: not removed\n", folder);
	return measured ? 0 : 1;
}


int
Syscalls(const std::string& player, const std::string& song, const std::string& shortSong)
{
	char folder[] = "/tmp/sound-calls-XXXXXX";
	if (mkdtemp(folder) == nullptr)
		return 1;
	std::string settings = std::string(folder) + "/settings";
	double perBlock = -1;
	try {
		PulseServer card(PulseServer::kLikeACard);
		setenv("PULSE_SERVER", card.ServerAddress().c_str(), 1);
		std::string trace = std::string(folder) + "/trace";
		long calls = SystemCalls(
			{player, "--sound", "pulse", "--titles", "--settings-dir", settings, song}, trace);
		long shortCalls = SystemCalls(
			{player, "--sound", "pulse", "--titles", "--settings-dir", settings, shortSong},
			trace);
		SF_INFO longInfo = {}, shortInfo = {};
		SNDFILE* longFile = sf_open(song.c_str(), SFM_READ, &longInfo);
		SNDFILE* shortFile = sf_open(shortSong.c_str(), SFM_READ, &shortInfo);
		if (longFile != nullptr && shortFile != nullptr && calls > 0 && shortCalls > 0)
			perBlock = (double)(calls - shortCalls)
				/ ((double)(longInfo.frames - shortInfo.frames) / kBlockFrames);
		if (longFile != nullptr)
			sf_close(longFile);
		if (shortFile != nullptr)
			sf_close(shortFile);
	} catch (const std::exception& error) {
		fprintf(stderr, "sound_lag: %s\n", error.what());
	}
	std::string command = std::string("rm -rf ") + folder;
	if (system(command.c_str()) != 0)
		fprintf(stderr, "sound_lag: %s: not removed\n", folder);
	if (perBlock <= 0)
		return 1;
	printf("syscalls_per_block=%.2f\n", perBlock);
	return 0;
}

} // namespace


int
main(int argc, char** argv)
{
	std::string mode = argc >= 2 ? argv[1] : "";
	if (mode == "lags" && argc == 3)
		return Lags(argv[2]);
	if (mode == "cost" && argc == 7 && atoi(argv[6]) > 0)
		return Cost(argv[2], argv[3], argv[4], argv[5], atoi(argv[6]));
	if (mode == "syscalls" && argc == 5)
		return Syscalls(argv[2], argv[3], argv[4]);
	fprintf(stderr, "usage: sound_lag lags TUNERIDER\n"
					"       sound_lag cost TUNERIDER WAKE_FLOOR SONG SHORT ROUNDS\n"
					"       sound_lag syscalls TUNERIDER SONG SHORT\n");
	return 2;
}
