/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * tunerider in a real terminal: a tmux pane, whose title is what the player
 * wrote into the terminal's title bar.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RunTunerider.h"

extern char** environ;


namespace {

// Runs a program (no shell) and returns its standard output. A program that
// leaves a daemon behind (tmux starting its server) gets no pipe to keep open:
// capture false sends its output to /dev/null.
std::string
Command(std::vector<std::string> arguments, int* status = nullptr, bool capture = true)
{
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(&argument[0]);
	argv.push_back(nullptr);

	int pipes[2];
	if (pipe2(pipes, O_CLOEXEC) != 0)
		return "";
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	if (capture)
		posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
	else
		posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addclose(&actions, pipes[0]);
	posix_spawn_file_actions_addclose(&actions, pipes[1]);
	pid_t pid;
	int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	close(pipes[1]);
	std::string output;
	char buffer[4096];
	ssize_t count;
	while (spawned == 0 && (count = read(pipes[0], buffer, sizeof(buffer))) > 0)
		output.append(buffer, count);
	close(pipes[0]);
	int result = 127;
	if (spawned == 0)
		waitpid(pid, &result, 0);
	if (status != nullptr)
		*status = spawned == 0 && WIFEXITED(result) ? WEXITSTATUS(result) : 127;
	if (!output.empty() && output.back() == '\n')
		output.pop_back();
	return output;
}


// A tmux server of its own, on a socket no other test or user shares, killed
// at the end whatever happens.
class TmuxServer {
public:
	TmuxServer()
		:
		fSocket("pennonscope-tmux-test-" + std::to_string(getpid()) + "-"
			+ fFolder.Path().substr(fFolder.Path().rfind('-') + 1))
	{
		WriteFile(fFolder / "tmux.conf", "set -g remain-on-exit on\n");
		// tmux takes titles and pane text as UTF-8 only in a UTF-8 locale; a
		// bare CI environment has none.
		setenv("LC_ALL", "C.UTF-8", 1);
	}

	~TmuxServer()
	{
		Command({"tmux", "-L", fSocket, "kill-server"});
		// The server may leave its socket behind.
		if (!fSocketPath.empty())
			unlink(fSocketPath.c_str());
	}

	int
	Start(const std::vector<std::string>& program)
	{
		std::vector<std::string> arguments = {"tmux", "-L", fSocket, "-f", fFolder / "tmux.conf",
			"new-session", "-d", "-x", "160", "-y", "10", "--"};
		arguments.insert(arguments.end(), program.begin(), program.end());
		int status;
		Command(arguments, &status, false);
		if (status == 0)
			fSocketPath = Display("#{socket_path}");
		return status;
	}

	std::string
	Display(const char* format)
	{
		return Command({"tmux", "-L", fSocket, "display-message", "-p", format});
	}

	std::string Screen() { return Command({"tmux", "-L", fSocket, "capture-pane", "-p"}); }

	// Polls until the pane's title is expected or a generous time has passed.
	std::string
	WaitForTitle(const std::string& expected, std::vector<std::string>* seen)
	{
		std::string title;
		for (int tries = 0; tries < 600; tries++) {
			title = Display("#{pane_title}");
			if (seen->empty() || seen->back() != title)
				seen->push_back(title);
			if (title == expected)
				break;
			usleep(50000);
		}
		return title;
	}

private:
	ScratchFolder fFolder;
	std::string fSocket;
	std::string fSocketPath;
};

} // namespace


TEST(Tmux, TheTitleReachesThePaneAndHostileNamesDoNotGetThroughRaw)
{
	int status;
	Command({"tmux", "-V"}, &status);
	ASSERT_EQ(0, status) << "tmux is needed (scripts/bootstrap installs it)";

	ScratchFolder settings;
	ScratchFolder files;
	Tunerider tunerider(settings.Path());
	ASSERT_EQ(0, tunerider.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool",
		"true"}).status);

	// Every band full, for about six seconds at playback pace; the song is
	// named after the file, which sets a title of its own if sent raw.
	std::string frame;
	for (int bin = 0; bin < 256; bin++)
		frame += "\xff\xff";
	std::string spectrum;
	for (int block = 0; block < 260; block++)
		spectrum += frame;
	std::string file = files / "evil\x1b]2;pwned\x07name.spectrum";
	WriteFile(file, spectrum);

	// The shell in between keeps the exit status: tmux does not always reap a
	// pane's program in good time to report it.
	TmuxServer tmux;
	std::string statusFile = files / "status";
	ASSERT_EQ(0, tmux.Start({"sh", "-c", "\"$@\"; echo $? > \"$0.new\"; mv \"$0.new\" \"$0\"",
		statusFile, TuneriderPath(), "--settings-dir", settings.Path(), "--spectrum", file}));

	// ESC and BEL as their pictures; the three-byte glyph forms decoded to
	// I (U+0049) and the dotted I (U+0130).
	std::string bargraph = "I";
	for (int band = 1; band < 20; band++)
		bargraph += "\xC4\xB0";
	std::string expected = "TuneRider - evil\xE2\x90\x9B]2;pwned\xE2\x90\x87name - " + bargraph;
	std::vector<std::string> seen;
	EXPECT_EQ(expected, tmux.WaitForTitle(expected, &seen));
	for (const std::string& title : seen)
		EXPECT_NE(0u, title.find("pwned")) << "a raw escape set the title: " << title;
	EXPECT_NE(std::string::npos, tmux.Screen().find("evil\xE2\x90\x9B]2;pwned\xE2\x90\x87name"))
		<< tmux.Screen();

	// Destroying the instance at the end puts the plain title back.
	EXPECT_EQ("TuneRider", tmux.WaitForTitle("TuneRider", &seen));
	for (int tries = 0; tries < 600 && !FileExists(statusFile); tries++)
		usleep(50000);
	EXPECT_EQ("0\n", ReadFile(statusFile));
}
