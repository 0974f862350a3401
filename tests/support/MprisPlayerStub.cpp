/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "MprisPlayerStub.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>


namespace {

// Generous: a loaded machine under the sanitizers is slow.
const int kAnswerMilliseconds = 20000;

} // namespace


// Forks the stub with its three standard streams on pipes, then waits for its first line, which
// tells whether the server runs. _ReadLine() gives an empty string on silence or a closed pipe, so
// both end in the exception.
MprisPlayerStub::MprisPlayerStub() :
	fPid(-1),
	fInput(-1),
	fOutput(-1),
	fErrors(-1),
	fOnBus(false)
{
	int input[2];
	int output[2];
	int errors[2];
	if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0
		|| pipe2(errors, O_CLOEXEC) != 0)
		throw std::runtime_error("cannot make pipes for the stub player");
	fPid = fork();
	if (fPid == 0) {
		// The copies dup2() makes lose the close-on-exec flag, so the stub keeps these three and
		// none of the descriptors pipe2() made.
		dup2(input[0], 0);
		dup2(output[1], 1);
		dup2(errors[1], 2);
		execl(MPRIS_PLAYER_STUB_PATH, MPRIS_PLAYER_STUB_PATH, (char*)nullptr);
		_exit(127);
	}
	// With the child's ends closed here, reads meet the end of the stream once the stub is gone.
	close(input[0]);
	close(output[1]);
	close(errors[1]);
	fInput = input[1];
	fOutput = output[0];
	fErrors = errors[0];
	std::string ready = _ReadLine();
	if (ready != "ready bus" && ready != "ready none")
		throw std::runtime_error("the stub player did not start: " + ready);
	fOnBus = ready == "ready bus";
}


MprisPlayerStub::~MprisPlayerStub()
{
	if (fInput >= 0)
		close(fInput);
	if (fOutput >= 0)
		close(fOutput);
	if (fErrors >= 0)
		close(fErrors);
	if (fPid > 0) {
		kill(fPid, SIGKILL);
		waitpid(fPid, nullptr, 0);
	}
}


void
MprisPlayerStub::Send(const std::string& command)
{
	std::string line = command + "\n";
	// Reading the answer each time keeps commands and replies in step; a line left unread would be
	// taken for the next command's reply.
	if (write(fInput, line.data(), line.size()) != (ssize_t)line.size() || _ReadLine() != "ok")
		throw std::runtime_error("the stub player did not take: " + command);
}


std::vector<std::string>
MprisPlayerStub::Requests()
{
	if (write(fInput, "requests\n", 9) != 9)
		throw std::runtime_error("the stub player is gone");
	std::string line = _ReadLine();
	if (line.compare(0, 8, "requests") != 0)
		throw std::runtime_error("the stub player did not list its requests: " + line);
	std::vector<std::string> requests;
	size_t at = 8;
	// at stands on the tab before an entry: "requests", "Next" and "Quit" joined by tabs give Next
	// and Quit, and a bare "requests" gives none.
	while (at < line.size() && line[at] == '\t') {
		size_t end = line.find('\t', at + 1);
		if (end == std::string::npos)
			end = line.size();
		requests.push_back(line.substr(at + 1, end - at - 1));
		at = end;
	}
	return requests;
}


int
MprisPlayerStub::Quit(std::string* errors)
{
	if (write(fInput, "quit\n", 5) != 5)
		kill(fPid, SIGKILL);
	close(fInput);
	fInput = -1;
	// Standard error closes when the stub ends.
	errors->clear();
	struct pollfd wait = {fErrors, POLLIN, 0};
	while (poll(&wait, 1, kAnswerMilliseconds) > 0) {
		char bytes[256];
		ssize_t got = read(fErrors, bytes, sizeof(bytes));
		if (got <= 0)
			break;
		errors->append(bytes, got);
	}
	int status = 0;
	waitpid(fPid, &status, 0);
	// Keeps the destructor from signalling or waiting for a process that is already reaped.
	fPid = -1;
	// A stub ended by SIGKILL, signal 9, gives 137.
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}


std::string
MprisPlayerStub::_ReadLine()
{
	size_t end;
	while ((end = fRead.find('\n')) == std::string::npos) {
		struct pollfd wait = {fOutput, POLLIN, 0};
		if (poll(&wait, 1, kAnswerMilliseconds) <= 0)
			return "";
		char bytes[256];
		ssize_t got = read(fOutput, bytes, sizeof(bytes));
		if (got <= 0)
			return "";
		fRead.append(bytes, got);
	}
	// Bytes past the newline stay in fRead for the next call, since one read() may bring in
	// several lines.
	std::string line = fRead.substr(0, end);
	fRead.erase(0, end + 1);
	return line;
}
