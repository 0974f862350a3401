/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Signals a user sends a playing tunerider: Ctrl-Z and fg from a shell with
 * job control in a real terminal.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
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
