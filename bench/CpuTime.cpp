/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * cpu_time FILE COMMAND [ARGUMENT...]: runs COMMAND and writes to FILE the CPU
 * seconds (user and system, its children's included) it used, to the
 * microsecond, where the shell's own timing gives milliseconds: a player's
 * start-up is a few of them. Exits with COMMAND's status.
 */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>


int
main(int argc, char** argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: cpu_time FILE COMMAND [ARGUMENT...]\n");
		return 2;
	}
	pid_t pid = fork();
	if (pid == 0) {
		execvp(argv[2], argv + 2);
		perror(argv[2]);
		_exit(127);
	}
	int status = 0;
	rusage used = {};
	if (pid < 0 || wait4(pid, &status, 0, &used) != pid) {
		perror("cpu_time");
		return 1;
	}
	FILE* file = fopen(argv[1], "w");
	if (file == nullptr) {
		perror(argv[1]);
		return 1;
	}
	fprintf(file, "%.6f\n", used.ru_utime.tv_sec + used.ru_utime.tv_usec / 1e6
		+ used.ru_stime.tv_sec + used.ru_stime.tv_usec / 1e6);
	fclose(file);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
