/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Running an add-on's code where it cannot harm the caller: in a child process
 * that answers through a pipe, is killed when it takes too long, and dies with
 * its parent.
 */
#ifndef CHILD_PROCESS_H
#define CHILD_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>


struct ChildOutcome {
	std::string			answer;			// everything the child wrote to its pipe
	bool				timedOut = false;
	bool				started = true;	// false when no child could be made
	int					status = 0;		// as waitpid gives it, when not timed out
};

// Forks a child, in a process group of its own and killed when this thread
// ends, that runs body with the pipe's writing end; body ends with _exit, or
// the child exits 0 after it. Collects what the child writes until it closes
// the pipe and ends; after seconds, the child's process group is killed. With
// running, the child's pid is there while it runs (for a signal handler that
// must kill it), and 0 otherwise. With meanwhile, that runs here once the
// child is on its way (or could not be made), before its answer is collected;
// it must start no thread.
ChildOutcome RunInChild(const std::function<void(int fd)>& body, int seconds,
	volatile pid_t* running = nullptr, const std::function<void()>& meanwhile = nullptr);

// RunInChild() in two halves, for an answer collected later: StartInChild()
// forks the child and returns at once; CollectChild() waits for its answer,
// for seconds from then, and kills it past that. A child never collected is
// killed and reaped by ForgetChild().
struct StartedChild {
	pid_t				pid = -1;
	int					pipe = -1;
	std::string			problem;		// why no child could be made
};

StartedChild StartInChild(const std::function<void(int fd)>& body);
ChildOutcome CollectChild(StartedChild* child, int seconds, volatile pid_t* running = nullptr);
void ForgetChild(StartedChild* child);

// How a child ended, for messages: "SIGSEGV", "exit status 3".
std::string DescribeEnd(int status);
std::string SignalName(int signal);

#endif // CHILD_PROCESS_H
