/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "TestStation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>


namespace {

// Reads the monotonic clock, so deadlines built from it hold even if the wall clock is set
// meanwhile.
double
Now()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec + now.tv_nsec / 1e9;
}

// Runs a program of the machine's, its output thrown away; whether it
// succeeded.
bool
RunQuietly(std::vector<std::string> arguments)
{
	std::vector<char*> argv;
	// argv points into the strings' own buffers, so arguments must stay unchanged until the exec.
	for (std::string& argument : arguments)
		argv.push_back(&argument[0]);
	argv.push_back(nullptr);
	pid_t child = fork();
	if (child == 0) {
		int quiet = open("/dev/null", O_RDWR);
		dup2(quiet, 0);
		dup2(quiet, 1);
		dup2(quiet, 2);
		execvp(argv[0], argv.data());
		// Reached only when the exec failed. _exit skips the exit handlers and stdio buffers
		// copied from the parent, and 127 reads as failure below.
		_exit(127);
	}
	int status = 0;
	// The order matters: a failed fork gives -1 and must not reach waitpid, and status means
	// something only once the child is reaped.
	return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)
		&& WEXITSTATUS(status) == 0;
}

} // namespace


bool
EncodeStationMp3(const std::string& from, const std::string& to)
{
	return RunQuietly({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", from, "-c:a",
		"libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3", to});
}


bool
MakeStationCertificate(const std::string& folder)
{
	std::string extensions = folder + "/server.ext";
	FILE* file = fopen(extensions.c_str(), "w");
	if (file == nullptr)
		return false;
	fputs("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n", file);
	fclose(file);
	// Each step needs the files of the one before: the last signs server.csr with ca.key, so the
	// chain stops at the first failure.
	return RunQuietly({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
			   "-subj", "/CN=Station Test Authority", "-keyout", folder + "/ca.key", "-out",
			   folder + "/ca.pem"})
		&& RunQuietly({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
			"-keyout", folder + "/server.key", "-out", folder + "/server.csr"})
		&& RunQuietly({"openssl", "x509", "-req", "-days", "2", "-in", folder + "/server.csr",
			"-CA", folder + "/ca.pem", "-CAkey", folder + "/ca.key", "-set_serial", "1", "-extfile",
			extensions, "-out", folder + "/server.pem"});
}


TestStation::TestStation(const std::vector<std::string>& arguments) :
	fPid(-1),
	fOutput(-1),
	fPort(0)
{
	int output[2];
	// Both ends close on exec, but the copy dup2 makes on descriptor 1 does not, so the station
	// keeps just its standard output.
	if (pipe2(output, O_CLOEXEC) != 0)
		throw std::runtime_error("cannot make a pipe for the test station");
	std::vector<std::string> copy = arguments;
	copy.insert(copy.begin(), TEST_STATION_PATH);
	std::vector<char*> argv;
	for (std::string& argument : copy)
		argv.push_back(&argument[0]);
	argv.push_back(nullptr);
	fPid = fork();
	if (fPid == 0) {
		dup2(output[1], 1);
		execv(TEST_STATION_PATH, argv.data());
		_exit(127);
	}
	// While this process held a write end, reading would never report the end of the station's
	// output.
	close(output[1]);
	fOutput = output[0];
	// Generous: a loaded machine under the sanitizers is slow.
	double until = Now() + 20;
	while (fLines.empty() && Now() < until)
		_Read(100);
	if (fLines.empty() || fLines[0].compare(0, 5, "port ") != 0)
		throw std::runtime_error("the test station did not start");
	fPort = atoi(fLines[0].c_str() + 5);
	// The port line is taken out, so WaitForLine() and Lines() see only what follows it.
	fLines.erase(fLines.begin());
}


TestStation::~TestStation()
{
	if (fOutput >= 0)
		close(fOutput);
	if (fPid > 0) {
		kill(fPid, SIGKILL);
		waitpid(fPid, nullptr, 0);
	}
}


std::string
TestStation::Url(const std::string& path, const std::string& scheme) const
{
	return scheme + "://127.0.0.1:" + std::to_string(fPort) + path;
}


// Counts over all lines kept since the start, not since the call: to wait for a second "dropped"
// after one was seen, pass 2.
bool
TestStation::WaitForLine(const std::string& line, int count, double seconds)
{
	double until = Now() + seconds;
	for (;;) {
		int seen = 0;
		for (const std::string& said : fLines)
			seen += said == line;
		if (seen >= count)
			return true;
		if (Now() >= until)
			return false;
		_Read(100);
	}
}


std::vector<std::string>
TestStation::Lines()
{
	_Read(0);
	return fLines;
}


// Waits up to milliseconds for the first bytes, then drains what is already there without waiting
// again.
void
TestStation::_Read(int milliseconds)
{
	struct pollfd wait = {fOutput, POLLIN, 0};
	while (poll(&wait, 1, milliseconds) > 0) {
		char bytes[256];
		ssize_t got = read(fOutput, bytes, sizeof(bytes));
		if (got <= 0)
			return;
		fRead.append(bytes, got);
		size_t end;
		// A read may end mid-line: "port 40" stays in fRead until "123\n" arrives, then "port
		// 40123" is stored.
		while ((end = fRead.find('\n')) != std::string::npos) {
			fLines.push_back(fRead.substr(0, end));
			fRead.erase(0, end + 1);
		}
		milliseconds = 0;
	}
}
