/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "MprisService.h"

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


MprisService::MprisService(const std::string& name, answers answering) :
	fPid(-1),
	fInput(-1),
	fOutput(-1),
	fQuestions(0)
{
	int input[2];
	int output[2];
	if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
		throw std::runtime_error("cannot make pipes for the media player");
	fPid = fork();
	if (fPid == 0) {
		dup2(input[0], 0);
		dup2(output[1], 1);
		if (answering == kNeverAnswers) {
			execl(MPRIS_SERVICE_PATH, MPRIS_SERVICE_PATH, name.c_str(), "--never-answer",
				(char*)nullptr);
		} else
			execl(MPRIS_SERVICE_PATH, MPRIS_SERVICE_PATH, name.c_str(), (char*)nullptr);
		_exit(127);
	}
	close(input[0]);
	close(output[1]);
	fInput = input[1];
	fOutput = output[0];
	if (_ReadLine(kAnswerMilliseconds) != "ready")
		throw std::runtime_error("the media player " + name + " did not start");
}


MprisService::~MprisService()
{
	if (fInput >= 0)
		close(fInput);
	if (fOutput >= 0)
		close(fOutput);
	if (fPid > 0) {
		kill(fPid, SIGKILL);
		waitpid(fPid, nullptr, 0);
	}
}


void
MprisService::Send(const std::string& command)
{
	std::string line = command + "\n";
	if (write(fInput, line.data(), line.size()) != (ssize_t)line.size()
		|| _ReadLine(kAnswerMilliseconds) != "ok")
		throw std::runtime_error("the media player did not take: " + command);
}


void
MprisService::Quit()
{
	if (fPid <= 0)
		return;
	if (write(fInput, "quit\n", 5) != 5)
		kill(fPid, SIGKILL);
	waitpid(fPid, nullptr, 0);
	fPid = -1;
}


int
MprisService::Questions()
{
	// Each question is a line of its own, counted as it is read.
	while (!_ReadLine(0).empty()) {
	}
	return fQuestions;
}


// The next line but the questions' (counted), or "" when none came within
// milliseconds.
std::string
MprisService::_ReadLine(int milliseconds)
{
	for (;;) {
		size_t end;
		while ((end = fRead.find('\n')) == std::string::npos) {
			struct pollfd wait = {fOutput, POLLIN, 0};
			if (poll(&wait, 1, milliseconds) <= 0)
				return "";
			char bytes[256];
			ssize_t got = read(fOutput, bytes, sizeof(bytes));
			if (got <= 0)
				return "";
			fRead.append(bytes, got);
		}
		std::string line = fRead.substr(0, end);
		fRead.erase(0, end + 1);
		if (line != "asked")
			return line;
		fQuestions++;
	}
}
