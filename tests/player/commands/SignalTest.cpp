/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Signals a user sends a playing tunerider: Ctrl-Z and fg from a shell with
 * job control in a real terminal; a terminal closed under it, and a reader of
 * its titles that stops reading.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>

#include "RunTunerider.h"
#include "Tmux.h"


namespace {

double
Now()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec + now.tv_nsec / 1e9;
}


// A spectrum file of frames frames, every band half full.
std::string
SpectrumFile(int frames)
{
	std::string frame;
	for (int bin = 0; bin < 256; bin++)
		frame += std::string("\x00\x80", 2);
	std::string bytes;
	for (int i = 0; i < frames; i++)
		bytes += frame;
	return bytes;
}


// The state letter of /proc/PID/stat (R, S, T, ...), or 0 when pid is gone.
char
State(pid_t pid)
{
	std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
	size_t close = stat.rfind(')');
	return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}


bool
WaitForState(pid_t pid, const std::function<bool(char)>& passes)
{
	for (int tries = 0; tries < 600; tries++) {
		if (passes(State(pid)))
			return true;
		usleep(50000);
	}
	return false;
}


// The child of parent whose program is named name.
pid_t
ChildNamed(pid_t parent, const std::string& name)
{
	for (int tries = 0; tries < 600; tries++) {
		DIR* proc = opendir("/proc");
		while (dirent* entry = readdir(proc)) {
			pid_t pid = atoi(entry->d_name);
			if (pid <= 0)
				continue;
			std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
			size_t open = stat.find('(');
			size_t close = stat.rfind(')');
			if (open == std::string::npos || close == std::string::npos)
				continue;
			pid_t ppid = atoi(stat.c_str() + close + 4);
			if (ppid == parent && stat.substr(open + 1, close - open - 1) == name) {
				closedir(proc);
				return pid;
			}
		}
		closedir(proc);
		usleep(50000);
	}
	return -1;
}


// Seconds played as the status line last shows them ("M:SS / M:SS [..."),
// or -1 while there is none.
int
ShownElapsed(const std::string& screen, const std::string& total)
{
	size_t at = screen.rfind(" / " + total + " [");
	if (at == std::string::npos)
		return -1;
	size_t start = screen.rfind(' ', at - 1);
	if (start == std::string::npos)
		return -1;
	std::string shown = screen.substr(start + 1, at - start - 1);
	size_t colon = shown.find(':');
	if (colon == std::string::npos)
		return -1;
	return atoi(shown.c_str()) * 60 + atoi(shown.c_str() + colon + 1);
}

} // namespace


TEST(Signals, CtrlZStopsThePlayerAndFgPlaysOnFromWhereItWas)
{
	int status;
	Command({"tmux", "-V"}, &status);
	ASSERT_EQ(0, status) << "tmux is needed (scripts/bootstrap installs it)";

	ScratchFolder files;
	// 1300 blocks of 1024 frames at 44100 Hz: half a minute.
	std::string song = files / "song.spectrum";
	WriteFile(song, SpectrumFile(1300));
	const std::string total = "0:30";

	// An interactive shell with job control, as a user has.
	TmuxServer tmux;
	ASSERT_EQ(0, tmux.Start({"env", "PS1=ready$ ", "bash", "--norc", "--noprofile", "-i"}));
	ASSERT_TRUE(tmux.WaitForScreen("ready$")) << tmux.Screen();
	tmux.SendKeys(
		{TuneriderPath() + " --settings-dir " + files.Path() + " --spectrum " + song, "Enter"});
	pid_t shell = atoi(tmux.Display("#{pane_pid}").c_str());
	pid_t player = ChildNamed(shell, "tunerider");
	ASSERT_GT(player, 0);

	int before = -1;
	for (int tries = 0; tries < 600 && before < 1; tries++) {
		usleep(50000);
		before = ShownElapsed(tmux.Screen(), total);
	}
	double shownBefore = Now();
	ASSERT_GE(before, 1) << tmux.Screen();

	tmux.SendKeys({"C-z"});
	ASSERT_TRUE(WaitForState(player, [](char state) { return state == 'T'; }))
		<< "state " << State(player);
	double stopped = Now();
	EXPECT_TRUE(tmux.WaitForScreen("Stopped")) << tmux.Screen();
	// The shell has a line editor again: the terminal is as it was.
	tmux.SendKeys({"echo typed", "Enter"});
	EXPECT_TRUE(tmux.WaitForScreen("\ntyped")) << tmux.Screen();
	sleep(3);
	EXPECT_EQ('T', State(player));

	double continued = Now();
	tmux.SendKeys({"clear; fg", "Enter"});
	ASSERT_TRUE(WaitForState(player, [](char state) { return state != 'T'; }));
	int after = -1;
	for (int tries = 0; tries < 600 && after < 0; tries++) {
		usleep(50000);
		after = ShownElapsed(tmux.Screen(), total);
	}
	sleep(1);
	after = ShownElapsed(tmux.Screen(), total);
	double shownAfter = Now();
	// It played only while it was not stopped: no burst of blocks to catch
	// up with the time the stop took. A second for the display's rounding.
	double played = (shownAfter - shownBefore) - (continued - stopped);
	EXPECT_LE(after - before, played + 1.5)
		<< "shown " << before << " s, then " << after << " s after " << played << " s of playing";

	// Plays on, keys and all: q ends it as usual.
	int later = after;
	for (int tries = 0; tries < 600 && later <= after; tries++) {
		usleep(50000);
		later = ShownElapsed(tmux.Screen(), total);
	}
	EXPECT_GT(later, after) << tmux.Screen();
	tmux.SendKeys({"q"});
	EXPECT_TRUE(WaitForState(player, [](char state) { return state == 0 || state == 'Z'; }));
	std::string statusFile = files / "status";
	tmux.SendKeys({"echo $? > " + statusFile, "Enter"});
	for (int tries = 0; tries < 600 && ReadFile(statusFile).empty(); tries++)
		usleep(50000);
	EXPECT_EQ("0\n", ReadFile(statusFile));
}


namespace {

// Runs a long replay of alternating full and silent frames with --titles on a
// pseudo-terminal (standard output a pipe when viaPipe), presses ] once the
// first title is out, and once the next style shows, closes the pipe's far
// end or the terminal itself.
struct CutRun {
	int status = -1;
	std::string err;
	bool styleShown = false;
};


CutRun
PlayAndCut(const std::string& settings, const std::string& song, bool viaPipe)
{
	CutRun run;
	ScratchFolder scratch;
	std::string errPath = scratch / "err";
	int pipeEnds[2] = {-1, -1};
	if (viaPipe && pipe(pipeEnds) != 0)
		return run;
	std::vector<std::string> words = {TuneriderPath(), "--settings-dir", settings, "--realtime",
		"--titles", "--spectrum", song};
	std::vector<char*> argv;
	for (std::string& word : words)
		argv.push_back(&word[0]);
	argv.push_back(nullptr);
	winsize size = {};
	size.ws_col = 200;
	size.ws_row = 24;
	int master = -1;
	pid_t pid = forkpty(&master, nullptr, nullptr, &size);
	if (pid < 0)
		return run;
	if (pid == 0) {
		setenv("TERM", "xterm", 1);
		setenv("LC_ALL", "C.UTF-8", 1);
		if (viaPipe) {
			dup2(pipeEnds[1], STDOUT_FILENO);
			close(pipeEnds[0]);
			close(pipeEnds[1]);
		}
		int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(err, STDERR_FILENO);
		execv(argv[0], argv.data());
		_exit(127);
	}
	if (viaPipe)
		close(pipeEnds[1]);
	int watched = viaPipe ? pipeEnds[0] : master;
	// Style 1's highest glyph twice over, as written raw and as shown.
	const std::string nextStyle = viaPipe ? "\xE0\x81\x89\xE0\x81\x89" : "IIII";
	std::string seen;
	bool pressed = false;
	double deadline = Now() + 60;
	while (Now() < deadline) {
		pollfd waits[2] = {{watched, POLLIN, 0}, {master, POLLIN, 0}};
		if (poll(waits, viaPipe ? 2 : 1, 1000) <= 0)
			continue;
		char buffer[4096];
		if (viaPipe && (waits[1].revents & POLLIN) != 0 && read(master, buffer, sizeof(buffer)) < 0)
			break;
		if ((waits[0].revents & (POLLIN | POLLHUP)) == 0)
			continue;
		ssize_t count = read(watched, buffer, sizeof(buffer));
		if (count <= 0)
			break;
		seen.append(buffer, count);
		if (!pressed && seen.find("TuneRider - ") != std::string::npos) {
			pressed = write(master, "]", 1) == 1;
			seen.clear();
		} else if (pressed && seen.find(nextStyle) != std::string::npos) {
			run.styleShown = true;
			break;
		}
	}
	close(watched);
	// The terminal goes away too once the player is done.
	if (viaPipe) {
		for (double until = Now() + 60; Now() < until;) {
			char buffer[4096];
			pollfd wait = {master, POLLIN, 0};
			if (poll(&wait, 1, 1000) > 0 && read(master, buffer, sizeof(buffer)) <= 0)
				break;
		}
		close(master);
	}
	int status = 0;
	for (double until = Now() + 60; waitpid(pid, &status, WNOHANG) != pid;) {
		if (Now() > until) {
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			break;
		}
		usleep(10000);
	}
	run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	run.err = ReadFile(errPath);
	return run;
}

} // namespace


// A closed terminal and a reader that stops reading end playback as Ctrl-C
// does: the instance is destroyed and the style chosen meanwhile is stored.
TEST(Signals, HangupAndAGoneReaderStoreTheSettings)
{
	const struct {
		const char* what;
		bool viaPipe;
		int status;
	} kCases[] = {
		// Ended by the hangup itself, as the shell that started it expects.
		{"terminal closed", false, 128 + SIGHUP},
		// As quiet as q: whoever read the titles has all they wanted.
		{"reader gone", true, 0},
	};
	for (const auto& test : kCases) {
		ScratchFolder files;
		std::string song = files / "song.spectrum";
		std::string frames;
		for (int block = 0; block < 650; block++)
			frames += std::string(512, '\xff') + std::string(512, '\0');
		WriteFile(song, frames);
		CutRun run = PlayAndCut(files.Path(), song, test.viaPipe);
		EXPECT_TRUE(run.styleShown) << test.what;
		EXPECT_EQ(test.status, run.status) << test.what << ": " << run.err;
		if (test.viaPipe) {
			EXPECT_EQ("", run.err) << test.what;
		}
		Tunerider tunerider(files.Path());
		RunResult shown = tunerider.Run({"settings", "show", "Pennonscope"});
		EXPECT_NE(shown.out.find("pnbr:graph\tint32\t1\t"), std::string::npos)
			<< test.what << ": " << shown.out << shown.err;
	}
}


namespace {

// The player playing song at playback pace, its titles in a file, once the
// first title is there; -1 when none came. With ignoreHangup, started as
// nohup starts it.
pid_t
StartPlaying(const ScratchFolder& files, const std::string& song, bool ignoreHangup)
{
	std::string out = files / "out";
	pid_t pid = fork();
	if (pid == 0) {
		if (ignoreHangup)
			signal(SIGHUP, SIG_IGN);
		int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(output, STDOUT_FILENO);
		execl(TuneriderPath().c_str(), "tunerider", "--settings-dir", files.Path().c_str(),
			"--realtime", "--titles", "--spectrum", song.c_str(), (char*)nullptr);
		_exit(127);
	}
	for (int tries = 0; tries < 600 && pid > 0 && ReadFile(out).empty(); tries++)
		usleep(50000);
	if (pid > 0 && ReadFile(out).empty()) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
		return -1;
	}
	return pid;
}

} // namespace


// A run ended by a signal stores its settings, then tells its parent so in
// the way each signal is read: SIGTERM and SIGHUP end the process by that
// signal, as a service manager or timeout looks for; Ctrl-C's SIGINT ends it
// with status 130, as programs that catch it do.
TEST(Signals, EachSignalEndsTheRunAsItsSenderExpects)
{
	const struct {
		int signal;
		bool bySignal;
		int status;
	} kCases[] = {
		{SIGTERM, true, SIGTERM},
		{SIGHUP, true, SIGHUP},
		{SIGINT, false, 130},
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE(strsignal(test.signal));
		ScratchFolder files;
		std::string song = files / "song.spectrum";
		WriteFile(song, SpectrumFile(1300));
		pid_t pid = StartPlaying(files, song, false);
		ASSERT_GT(pid, 0);
		kill(pid, test.signal);
		int status = 0;
		waitpid(pid, &status, 0);
		if (test.bySignal) {
			EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == test.status) << status;
		} else {
			EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == test.status) << status;
		}
		// The instance was destroyed first: its settings are stored.
		Tunerider tunerider(files.Path());
		RunResult shown = tunerider.Run({"settings", "show", "Pennonscope"});
		EXPECT_NE(std::string::npos, shown.out.find("pnbr:graph")) << shown.out << shown.err;
	}
}


// A run started to outlive its terminal (nohup) keeps playing through a hangup.
TEST(Signals, AnIgnoredHangupStaysIgnored)
{
	ScratchFolder files;
	std::string song = files / "song.spectrum";
	WriteFile(song, SpectrumFile(1300));
	pid_t pid = StartPlaying(files, song, true);
	ASSERT_GT(pid, 0);
	kill(pid, SIGHUP);
	usleep(500000);
	EXPECT_EQ(0, waitpid(pid, nullptr, WNOHANG)) << "ended by the hangup";
	kill(pid, SIGINT);
	int status = 0;
	waitpid(pid, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
}
