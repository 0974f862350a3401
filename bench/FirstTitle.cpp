/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * first_title COMMAND [ARGUMENT...]: runs COMMAND (a player with --titles)
 * with its standard output on a pipe, and reports how long after the start
 * the first line came, then stops COMMAND:
 *
 *   first_title_ms=3.41
 */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>


namespace {

double
Now()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec + now.tv_nsec / 1e9;
}

} // namespace


int
main(int argc, char** argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: first_title COMMAND [ARGUMENT...]\n");
		return 2;
	}
	int pipeEnds[2];
	if (pipe(pipeEnds) != 0) {
		fprintf(stderr, "first_title: pipe: %s\n", strerror(errno));
		return 1;
	}
	double started = Now();
	pid_t child = fork();
	if (child < 0) {
		fprintf(stderr, "first_title: fork: %s\n", strerror(errno));
		return 1;
	}
	if (child == 0) {
		dup2(pipeEnds[1], STDOUT_FILENO);
		close(pipeEnds[0]);
		close(pipeEnds[1]);
		execvp(argv[1], argv + 1);
		fprintf(stderr, "first_title: %s: %s\n", argv[1], strerror(errno));
		_exit(127);
	}
	close(pipeEnds[1]);

	double arrived = -1;
	char bytes[4096];
	ssize_t count;
	while (arrived < 0 && ((count = read(pipeEnds[0], bytes, sizeof(bytes))) > 0
		|| (count < 0 && errno == EINTR))) {
		if (count > 0 && memchr(bytes, '\n', count) != nullptr)
			arrived = Now();
	}
	kill(child, SIGTERM);
	close(pipeEnds[0]);
	int status;
	while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
	}
	if (arrived < 0) {
		fprintf(stderr, "first_title: %s wrote no line\n", argv[1]);
		return 1;
	}
	printf("first_title_ms=%.2f\n", (arrived - started) * 1000);
	return 0;
}
