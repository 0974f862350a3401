/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "addons/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "base/Clock.h"


namespace {

[[noreturn]] void
StartChild(const std::function<void(int fd)>& body, int fd, pid_t parent)
{
	setpgid(0, 0);
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	// The parent may have ended before the request took hold.
	if (getppid() != parent)
		_exit(1);
	// Whatever the parent does on these (killing its child among it) is not for
	// the child to do.
	signal(SIGINT, SIG_DFL);
	signal(SIGTERM, SIG_DFL);
	signal(SIGHUP, SIG_DFL);
	body(fd);
	_exit(0);
}


// Kills the child's process group and reaps it; how it ended.
int
KillChild(pid_t child)
{
	kill(-child, SIGKILL);
	kill(child, SIGKILL);
	int status = 0;
	while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
	}
	return status;
}

} // namespace


std::string
SignalName(int signal)
{
	const char* abbreviation = sigabbrev_np(signal);
	if (abbreviation != nullptr)
		return std::string("SIG") + abbreviation;
	return "signal " + std::to_string(signal);
}


std::string
DescribeEnd(int status)
{
	if (WIFSIGNALED(status))
		return SignalName(WTERMSIG(status));
	return "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}


StartedChild
StartInChild(const std::function<void(int fd)>& body)
{
	StartedChild started;
	int pipes[2];
	if (pipe2(pipes, O_CLOEXEC) != 0) {
		started.problem = std::string("cannot make a pipe: ") + strerror(errno);
		return started;
	}
	fflush(nullptr);
	pid_t parent = getpid();
	pid_t child = fork();
	if (child < 0) {
		started.problem = std::string("cannot start a process: ") + strerror(errno);
		close(pipes[0]);
		close(pipes[1]);
		return started;
	}
	if (child == 0) {
		close(pipes[0]);
		StartChild(body, pipes[1], parent);
	}
	close(pipes[1]);
	// Set here as well, so that a kill of the group cannot come before the
	// child has made it.
	setpgid(child, child);
	started.pid = child;
	started.pipe = pipes[0];
	return started;
}


ChildOutcome
CollectChild(StartedChild* started, int seconds, volatile pid_t* running)
{
	ChildOutcome outcome;
	if (started->pid < 0) {
		outcome.started = false;
		outcome.answer = started->problem;
		return outcome;
	}
	pid_t child = started->pid;
	if (running != nullptr)
		*running = child;
	// Its end is waited for on a descriptor where the kernel has them, so
	// that the answer is taken the moment the child is gone.
	int ending = static_cast<int>(syscall(SYS_pidfd_open, child, 0));

	int64_t deadline = MonotonicNanoseconds() / 1000000 + static_cast<int64_t>(seconds) * 1000;
	bool open = true;
	int status = 0;
	bool ended = false;
	while (!ended) {
		int64_t left = deadline - MonotonicNanoseconds() / 1000000;
		if (left <= 0) {
			outcome.timedOut = true;
			break;
		}
		if (open) {
			pollfd wait = {started->pipe, POLLIN, 0};
			int ready = poll(&wait, 1, static_cast<int>(left));
			if (ready < 0 && errno != EINTR)
				open = false;
			if (ready <= 0)
				continue;
			char buffer[4096];
			ssize_t count = read(started->pipe, buffer, sizeof(buffer));
			if (count < 0 && errno == EINTR)
				continue;
			if (count > 0)
				outcome.answer.append(buffer, count);
			else
				open = false;
			continue;
		}
		// The pipe is closed: the child is ending, or has shut it and goes on.
		pid_t done = waitpid(child, &status, WNOHANG);
		if (done == child)
			ended = true;
		else if (done < 0 && errno != EINTR)
			break;
		else if (ending >= 0) {
			pollfd wait = {ending, POLLIN, 0};
			poll(&wait, 1, static_cast<int>(left));
		} else
			usleep(1000);
	}
	if (ending >= 0)
		close(ending);
	close(started->pipe);
	started->pipe = -1;
	if (!ended)
		status = KillChild(child);
	started->pid = -1;
	if (running != nullptr)
		*running = 0;
	outcome.status = status;
	return outcome;
}


void
ForgetChild(StartedChild* started)
{
	if (started->pipe >= 0)
		close(started->pipe);
	started->pipe = -1;
	if (started->pid >= 0)
		KillChild(started->pid);
	started->pid = -1;
}


ChildOutcome
RunInChild(const std::function<void(int fd)>& body, int seconds, volatile pid_t* running,
	const std::function<void()>& meanwhile)
{
	StartedChild child = StartInChild(body);
	if (running != nullptr && child.pid > 0)
		*running = child.pid;
	if (meanwhile)
		meanwhile();
	return CollectChild(&child, seconds, running);
}
