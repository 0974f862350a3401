/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * first_title [--hold SECONDS] COMMAND [ARGUMENT...]: runs COMMAND (a player
 * with --titles) with its standard output on a pipe, and reports how long
 * after the start the first line came, then stops COMMAND:
 *
 *   first_title_ms=3.41
 *
 * With --hold, COMMAND plays on for SECONDS after its first line (what it
 * reads meanwhile, a long list, counts), and the most memory it held is
 * reported too, on a line of its own:
 *
 *   max_rss_mb=21.4
 */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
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
	double hold = -1;
	if (argc > 2 && strcmp(argv[1], "--hold") == 0) {
		hold = atof(argv[2]);
		argv += 2;
		argc -= 2;
	}
	if (argc < 2) {
		fprintf(stderr, "usage: first_title [--hold SECONDS] COMMAND [ARGUMENT...]\n");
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
	// Drained meanwhile, or the player would wait on a full pipe.
	while (arrived >= 0 && hold > 0 && Now() < arrived + hold) {
		pollfd ready = {pipeEnds[0], POLLIN, 0};
		int wait = (int)((arrived + hold - Now()) * 1000) + 1;
		if (poll(&ready, 1, wait) > 0 && read(pipeEnds[0], bytes, sizeof(bytes)) <= 0)
			break;
	}
	kill(child, SIGTERM);
	close(pipeEnds[0]);
	int status;
	rusage usage = {};
	while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
	}
	if (arrived < 0) {
		fprintf(stderr, "first_title: %s wrote no line\n", argv[1]);
		return 1;
	}
	printf("first_title_ms=%.2f\n", (arrived - started) * 1000);
	if (hold >= 0)
		printf("max_rss_mb=%.1f\n", usage.ru_maxrss / 1024.0);
	return 0;
}
