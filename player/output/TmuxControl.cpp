/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "output/TmuxControl.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "base/Clock.h"


extern char** environ;


namespace {

// How long tmux may take to attach, and to go once its input is closed.
const int64 kAnswerTimeout = 5 * kNanosecondsPerSecond;
const int kEndMilliseconds = 2000;


// A line of the client's output, within the time left; false at its end.
bool
ReadLine(int fd, std::string* pending, std::string* line, int64 deadline)
{
	for (;;) {
		size_t end = pending->find('\n');
		if (end != std::string::npos) {
			*line = pending->substr(0, end);
			pending->erase(0, end + 1);
			return true;
		}
		int64 left = deadline - MonotonicNanoseconds();
		if (left <= 0)
			return false;
		pollfd readable = {fd, POLLIN, 0};
		int ready = poll(&readable, 1, (int)(left / 1000000) + 1);
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0)
			return false;
		char buffer[4096];
		ssize_t count = read(fd, buffer, sizeof(buffer));
		if (count < 0 && errno == EINTR)
			continue;
		if (count <= 0)
			return false;
		pending->append(buffer, (size_t)count);
	}
}

} // namespace


bool
TmuxOptionName(const std::string& name)
{
	if (name.size() < 2 || name[0] != '@')
		return false;
	for (size_t i = 1; i < name.size(); i++) {
		char c = name[i];
		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
				|| c == '_')) {
			return false;
		}
	}
	return true;
}


void
AppendTmuxSetCommand(const std::string& option, const std::string& value, std::string* command)
{
	*command += "set -g ";
	*command += option;
	*command += " '";
	for (char c : value) {
		if (c == '\'')
			*command += "'\\''";
		else if (c == '#')
			*command += "##";
		else if (c == '\n' || c == '\r')
			*command += ' ';
		else
			*command += c;
	}
	*command += "'\n";
}


std::string
TmuxSetCommand(const std::string& option, const std::string& value)
{
	std::string command;
	AppendTmuxSetCommand(option, value, &command);
	return command;
}


TmuxControl::TmuxControl() :
	fPid(-1),
	fInput(-1),
	fOutput(-1)
{
}


TmuxControl::~TmuxControl()
{
	// Its input closed, the client detaches and ends.
	if (fInput >= 0)
		close(fInput);
	if (fPid > 0) {
		int status;
		int waited = 0;
		while (waitpid(fPid, &status, WNOHANG) == 0 && waited < kEndMilliseconds) {
			usleep(10000);
			waited += 10;
		}
		if (waited >= kEndMilliseconds) {
			kill(fPid, SIGTERM);
			waitpid(fPid, &status, 0);
		}
	}
	if (fDrain.joinable())
		fDrain.join();
	if (fOutput >= 0)
		close(fOutput);
}


bool
TmuxControl::Start(const std::string& socketName, std::string* problem)
{
	int input[2];
	int output[2];
	if (pipe2(input, O_CLOEXEC) != 0) {
		*problem = strerror(errno);
		return false;
	}
	if (pipe2(output, O_CLOEXEC) != 0) {
		*problem = strerror(errno);
		close(input[0]);
		close(input[1]);
		return false;
	}
	// Read-only and without the panes' output: the client is told only
	// what it asks, and takes no part in the windows' sizes.
	std::vector<std::string> arguments = {"tmux"};
	if (!socketName.empty()) {
		arguments.push_back("-L");
		arguments.push_back(socketName);
	}
	for (const char* word : {"-C", "attach-session", "-f", "no-output,read-only,ignore-size"})
		arguments.push_back(word);
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(&argument[0]);
	argv.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, input[0], 0);
	posix_spawn_file_actions_adddup2(&actions, output[1], 1);
	posix_spawn_file_actions_adddup2(&actions, output[1], 2);
	int spawned = posix_spawnp(&fPid, "tmux", &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	close(input[0]);
	close(output[1]);
	fInput = input[1];
	fOutput = output[0];
	if (spawned != 0) {
		fPid = -1;
		*problem = std::string("cannot be started: ") + strerror(spawned);
		return false;
	}

	// The attach's answer: %begin, what went wrong if anything, then %end or
	// %error. A client that cannot reach its server says why and ends.
	std::string pending;
	std::string line;
	std::string said;
	int64 deadline = MonotonicNanoseconds() + kAnswerTimeout;
	bool answered = false;
	while (ReadLine(fOutput, &pending, &line, deadline)) {
		if (line.compare(0, 5, "%end ") == 0) {
			answered = true;
			break;
		}
		if (line.compare(0, 7, "%error ") == 0)
			break;
		if (line.compare(0, 7, "%begin ") != 0 && line[0] != '%' && said.empty())
			said = line;
	}
	if (!answered) {
		*problem = !said.empty() ? said : "did not answer";
		return false;
	}
	fDrain = std::thread(&TmuxControl::_Drain, this);
	return true;
}


// What the client says of the commands it runs is of no use, but it must be
// read, or the client would stop once its pipe is full.
void
TmuxControl::_Drain()
{
	char buffer[4096];
	for (;;) {
		ssize_t count = read(fOutput, buffer, sizeof(buffer));
		if (count == 0 || (count < 0 && errno != EINTR))
			return;
	}
}
