/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * tunerider: a stand-in TuneRider player that plays sound files through a
 * visualisation add-on, with the terminal as its main window.
 */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "commands/CommandLine.h"
#include "commands/Commands.h"


namespace {

int
RunCommand(Command command, Options& options, int exitStatus)
{
	switch (command) {
		case Command::kExit:
			return exitStatus;
		case Command::kCaptureList:
			return RunCaptureList(options);
		case Command::kList:
			return RunList(options);
		case Command::kValidate:
			return RunValidate(options);
		case Command::kPanel:
			return RunPanel(options);
		case Command::kStyles:
			return RunStyles(options);
		case Command::kSettingsShow:
			return RunSettingsShow(options);
		case Command::kSettingsSet:
			return RunSettingsSet(options);
		case Command::kSettingsReset:
			return RunSettingsReset(options);
		case Command::kSettingsKeys:
			return RunSettingsKeys(options);
		case Command::kKeys:
			return RunKeys(options);
		case Command::kPlay:
			break;
	}
	return RunPlay(options);
}


// What was printed may still wait in stdio's buffer, and a full disk or a
// closed file shows only when it is flushed or closed: a run whose output was
// lost has failed. A reader that went away wanted no more, so EPIPE is quiet.
int
CloseStandardOutput(int exitStatus)
{
	errno = 0;
	bool failed = fflush(stdout) != 0 || ferror(stdout) != 0;
	int error = errno;
	if (fclose(stdout) != 0 && !failed) {
		failed = true;
		error = errno;
	}
	if (!failed || error == EPIPE)
		return exitStatus;
	Report("standard output", error != 0 ? strerror(error) : "cannot be written");
	return exitStatus == 0 ? kExitFailed : exitStatus;
}

} // namespace


int
main(int argc, char** argv)
{
	// A closed standard output (>&-) would be taken by the first file the
	// run opens, a settings file or its lock, and the titles written there:
	// said once, and nothing done.
	if (fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF) {
		Report("standard output", strerror(EBADF));
		return kExitFailed;
	}
	// stdio keeps no reason for a write that failed as its buffer filled, and
	// the help alone is more than its usual 4 KB: a buffer that holds what a
	// command prints keeps the failure, with its reason, for the close.
	static char sOutputBuffer[1 << 16];
	if (isatty(STDOUT_FILENO) == 0)
		setvbuf(stdout, sOutputBuffer, _IOFBF, sizeof(sOutputBuffer));
	Options options;
	int exitStatus = 0;
	Command command = ParseCommandLine(argc, argv, &options, &exitStatus);
	exitStatus = CloseStandardOutput(RunCommand(command, options, exitStatus));
	int signal = EndingSignal();
	if (signal != 0) {
		struct sigaction action = {};
		action.sa_handler = SIG_DFL;
		sigemptyset(&action.sa_mask);
		sigaction(signal, &action, nullptr);
		sigset_t only;
		sigemptyset(&only);
		sigaddset(&only, signal);
		sigprocmask(SIG_UNBLOCK, &only, nullptr);
		raise(signal);
	}
	return exitStatus;
}
