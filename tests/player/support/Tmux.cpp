/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "Tmux.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs programs inside a private tmux server, so that tests can read what a terminal would show.
// Each request is a separate tmux process started through Command() and aimed at the server by its
// socket name. Start() opens the session, the other methods query it or send keys, and the
// destructor shuts the server down. The waiting methods poll, since tmux is only asked for its
// present state.
extern char** environ;


namespace {

// 600 polls 50 ms apart wait about 30 seconds, plus the time the tmux commands take.
const int kPolls = 600;
const useconds_t kPollInterval = 50000;

} // namespace


std::string
Command(std::vector<std::string> arguments, int* status, bool capture)
{
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(&argument[0]);
	argv.push_back(nullptr);

	int pipes[2];
	// The pipe ends close on exec, so they do not leak into other programs; the copy dup2 makes as
	// descriptor 1 stays open.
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
	// The parent's write end must be closed before reading, or read() would never see the end of
	// the output.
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
	// A failed spawn and a death by signal both come out as 127.
	if (status != nullptr)
		*status = spawned == 0 && WIFEXITED(result) ? WEXITSTATUS(result) : 127;
	if (!output.empty() && output.back() == '\n')
		output.pop_back();
	return output;
}


// The process id and the random end of the folder name make the socket name: a folder ending in
// "-AbC123" adds "AbC123". Two servers in one process thus stay apart. fFolder has to be
// constructed before fSocket.
TmuxServer::TmuxServer()
	:
	fSocket("pennonscope-tmux-test-" + std::to_string(getpid()) + "-"
		+ fFolder.Path().substr(fFolder.Path().rfind('-') + 1))
{
	// Keeps the pane after its program ends, so the last screen can still be read.
	WriteFile(fFolder / "tmux.conf", "set -g remain-on-exit on\n");
	// tmux takes titles and pane text as UTF-8 only in a UTF-8 locale; a
	// bare CI environment has none.
	setenv("LC_ALL", "C.UTF-8", 1);
}


TmuxServer::~TmuxServer()
{
	Command({"tmux", "-L", fSocket, "kill-server"});
	// The server may leave its socket behind.
	if (!fSocketPath.empty())
		unlink(fSocketPath.c_str());
}


int
TmuxServer::Start(const std::vector<std::string>& program, int width, int height)
{
	std::vector<std::string> arguments = {"tmux", "-L", fSocket, "-f", fFolder / "tmux.conf",
		"new-session", "-d", "-x", std::to_string(width), "-y", std::to_string(height), "--"};
	arguments.insert(arguments.end(), program.begin(), program.end());
	int status;
	Command(arguments, &status, false);
	if (status == 0)
		fSocketPath = Display("#{socket_path}");
	return status;
}


std::string
TmuxServer::Display(const char* format)
{
	return Command({"tmux", "-L", fSocket, "display-message", "-p", format});
}


std::string
TmuxServer::Screen()
{
	return Command({"tmux", "-L", fSocket, "capture-pane", "-p"});
}


std::string
TmuxServer::History(bool joinWrapped)
{
	// "-S -" starts the capture at the beginning of the history instead of the visible screen.
	std::vector<std::string> arguments = {"tmux", "-L", fSocket, "capture-pane", "-p", "-S", "-"};
	if (joinWrapped)
		arguments.push_back("-J");
	return Command(arguments);
}


void
TmuxServer::SendKeys(const std::vector<std::string>& keys)
{
	std::vector<std::string> arguments = {"tmux", "-L", fSocket, "send-keys"};
	arguments.insert(arguments.end(), keys.begin(), keys.end());
	Command(arguments);
}


std::string
TmuxServer::WaitForTitle(const std::string& expected, std::vector<std::string>* seen)
{
	std::string title;
	for (int tries = 0; tries < kPolls; tries++) {
		title = Display("#{pane_title}");
		// Only changes are recorded: polls of a, a, b, a leave a, b, a. A title shown only between
		// two polls is missed.
		if (seen->empty() || seen->back() != title)
			seen->push_back(title);
		if (title == expected)
			break;
		usleep(kPollInterval);
	}
	return title;
}


bool
TmuxServer::WaitForScreen(const std::string& text)
{
	for (int tries = 0; tries < kPolls; tries++) {
		// Rows are separated by line ends, so text that wraps in the pane is not found.
		if (Screen().find(text) != std::string::npos)
			return true;
		usleep(kPollInterval);
	}
	return false;
}
