/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "EndsWithTest.h"
#include "SessionBus.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>


namespace {

// Starts a dbus-daemon on a socket in a temporary folder and learns its address through a pipe.
// The constructor writes the configuration, forks, and waits for the line that the daemon prints
// once it listens. Stop() may be called early and the destructor calls it again, while the folder
// stays until destruction. Export() has to come before the programs that should inherit the
// address are started.
const int kStartMilliseconds = 20000;


std::string
Config(const std::string& folder)
{
	return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
		   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
		   "<busconfig>\n"
		   "  <type>session</type>\n"
		   "  <listen>unix:path="
		+ folder
		+ "/bus</listen>\n"
		  "  <auth>EXTERNAL</auth>\n"
		  "  <policy context=\"default\">\n"
		  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
		  "    <allow eavesdrop=\"true\"/>\n"
		  "    <allow own=\"*\"/>\n"
		  "  </policy>\n"
		  "</busconfig>\n";
}

} // namespace


SessionBus::SessionBus() :
	fPid(-1)
{
	char folder[] = "/tmp/tunerider-bus-XXXXXX";
	if (mkdtemp(folder) == nullptr)
		throw std::runtime_error("cannot make a folder for the session bus");
	fFolder = folder;
	std::string config = fFolder + "/session.conf";
	// The temporary stream is closed at the end of this statement, so the file is complete before
	// the daemon reads it.
	std::ofstream(config) << Config(fFolder);

	int address[2];
	if (pipe2(address, O_CLOEXEC) != 0)
		throw std::runtime_error("cannot make a pipe for the session bus");
	pid_t test = getpid();
	fPid = fork();
	if (fPid == 0) {
		EndWithTest(test);
		// The daemon's complaints (it cannot raise its descriptor limit, for
		// one) are of no interest to the test's output.
		int quiet = open((fFolder + "/daemon.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(quiet, 1);
		dup2(quiet, 2);
		dup2(address[1], 3);
		std::string configOption = "--config-file=" + config;
		execlp("dbus-daemon", "dbus-daemon", configOption.c_str(), "--nofork", "--print-address=3",
			(char*)nullptr);
		_exit(127);
	}
	// With the parent's copy of the writing end closed, read() reports the end of the pipe if the
	// daemon dies, instead of poll() waiting out its full time.
	close(address[1]);

	std::string line;
	struct pollfd wait = {address[0], POLLIN, 0};
	// The address may arrive in several pieces, so reading goes on up to the newline. The time
	// limit applies to each poll, not to the whole loop.
	while (line.find('\n') == std::string::npos && poll(&wait, 1, kStartMilliseconds) > 0) {
		char bytes[256];
		ssize_t got = read(address[0], bytes, sizeof(bytes));
		if (got <= 0)
			break;
		line.append(bytes, got);
	}
	close(address[0]);
	if (line.find('\n') == std::string::npos) {
		Stop();
		throw std::runtime_error("dbus-daemon did not start");
	}
	fAddress = line.substr(0, line.find('\n'));
}


SessionBus::~SessionBus()
{
	Stop();
	nftw(
		fFolder.c_str(),
		[](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 8,
		FTW_DEPTH | FTW_PHYS);
}


void
SessionBus::Stop()
{
	if (fPid <= 0)
		return;
	kill(fPid, SIGTERM);
	int status;
	// Gives the daemon 500 rounds of 10 ms, about 5 s, to end by itself.
	for (int waited = 0; waited < 500; waited++) {
		if (waitpid(fPid, &status, WNOHANG) == fPid) {
			fPid = -1;
			return;
		}
		usleep(10000);
	}
	kill(fPid, SIGKILL);
	waitpid(fPid, &status, 0);
	fPid = -1;
}


void
SessionBus::Export() const
{
	setenv("DBUS_SESSION_BUS_ADDRESS", fAddress.c_str(), 1);
}
