/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/Signals.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "base/Clock.h"
#include "output/ClockOutput.h"
#include "output/TerminalWindow.h"
#include "panel/Keyboard.h"


namespace {

std::atomic<bool> sStopRequested(false);
std::atomic<int> sStopSignal(0);
std::atomic<int> sReloadDescriptor(-1);
// Written once before the handlers are installed; read from them too.
std::atomic<int> sStopRead(-1);
std::atomic<int> sStopWrite(-1);
// The window to put back after a stop by job control, while there is one.
std::atomic<TerminalWindow*> sWindow(nullptr);


void
StopPlayback(int signal)
{
	int savedErrno = errno;
	sStopSignal.store(signal);
	sStopRequested.store(true);
	char poke = 1;
	int descriptor = sStopWrite.load();
	if (descriptor >= 0 && write(descriptor, &poke, 1) < 0) {
		// Full: readable already.
	}
	errno = savedErrno;
}


void
Reload(int)
{
	int savedErrno = errno;
	int descriptor = sReloadDescriptor.load();
	char poke = 1;
	if (descriptor >= 0 && write(descriptor, &poke, 1) < 0) {
		// A full pipe has a reload coming already.
	}
	errno = savedErrno;
}


// Ends the system call the player's thread waits in (a read, an open, a
// sleep) so that it sees the stop; does nothing else.
void
Interrupted(int)
{
}


// Ctrl-Z: the shell gets the terminal back as it was while the player is
// stopped; once continued, raw keys, the title and the status line come back,
// and the playback clock leaves the stop out.
void
Suspend(int)
{
	int savedErrno = errno;
	bool wasRaw = Keyboard::LeaveRawMode();
	int64 stoppedAt = MonotonicNanoseconds();

	struct sigaction action = {};
	sigemptyset(&action.sa_mask);
	action.sa_handler = SIG_DFL;
	sigaction(SIGTSTP, &action, nullptr);
	// The signal is blocked while its handler runs: raised as it is, it would
	// only be delivered after the handler has put itself back, and so on for
	// ever.
	sigset_t own;
	sigemptyset(&own);
	sigaddset(&own, SIGTSTP);
	pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
	raise(SIGTSTP);
	// Stopped until here.
	pthread_sigmask(SIG_BLOCK, &own, nullptr);
	action.sa_handler = Suspend;
	sigaction(SIGTSTP, &action, nullptr);

	ClockOutput::LeaveOut(MonotonicNanoseconds() - stoppedAt);
	if (wasRaw)
		Keyboard::ReturnToRawMode();
	TerminalWindow* window = sWindow.load();
	if (window != nullptr)
		window->Continued();
	errno = savedErrno;
}


} // namespace


std::atomic<bool>*
StopRequested()
{
	return &sStopRequested;
}


int
StopSignal()
{
	return sStopSignal.load();
}


int
WakeSignal()
{
	return SIGRTMIN + 1;
}


int
StopDescriptor()
{
	return sStopRead.load();
}


void
InstallStopHandlers(TerminalWindow* window)
{
	sWindow.store(window);
	int ends[2];
	if (sStopRead.load() < 0 && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
		sStopRead.store(ends[0]);
		sStopWrite.store(ends[1]);
	}
	struct sigaction action = {};
	action.sa_handler = StopPlayback;
	sigemptyset(&action.sa_mask);
	// No SA_RESTART: a read of standard input or a pacing sleep ends at once.
	action.sa_flags = 0;
	sigaction(SIGINT, &action, nullptr);
	sigaction(SIGTERM, &action, nullptr);
	// A closed terminal ends playback as Ctrl-C does, so the settings are
	// stored all the same; unless the run was started to outlive it (nohup).
	struct sigaction hangup;
	if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
		sigaction(SIGHUP, &action, nullptr);
	action.sa_handler = Interrupted;
	sigaction(WakeSignal(), &action, nullptr);
	action.sa_handler = Suspend;
	sigaction(SIGTSTP, &action, nullptr);
	// A reader that closed standard output shows as EPIPE, and the window
	// ends playback quietly.
	action.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &action, nullptr);
}


void
InstallReloadHandler(int descriptor)
{
	sReloadDescriptor.store(descriptor);
	struct sigaction action = {};
	action.sa_handler = Reload;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;
	sigaction(SIGUSR1, &action, nullptr);
}


void
RemoveSuspendHandler()
{
	struct sigaction action = {};
	action.sa_handler = SIG_DFL;
	sigemptyset(&action.sa_mask);
	sigaction(SIGTSTP, &action, nullptr);
	sWindow.store(nullptr);
}
