/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef ENDS_WITH_TEST_H
#define ENDS_WITH_TEST_H

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>


// Called in a forked child before exec: a test that a sanitizer or a crash
// ends never reaches its fixtures' destructors, and the servers it started
// would live on and hold their sockets and folders. The kernel ends them with
// the test instead. The fixtures fork from the test's main thread, which lives
// as long as the test does.
inline void
EndWithTest(pid_t test)
{
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	// The test may have ended between fork and prctl.
	if (getppid() != test)
		_exit(127);
}

#endif // ENDS_WITH_TEST_H
