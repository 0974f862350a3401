/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * wake_floor SECONDS [LINE_BYTES]: sleeps to each block's time (1024 frames
 * at 44.1 kHz), as a player at playback pace does, and does nothing else but,
 * with LINE_BYTES, write a line of that many bytes to standard output at each
 * wake-up, as a player shows a title a block; reports on standard error the
 * CPU time each wake-up cost it, which is what the machine charges any program
 * for waking up that often:
 *
 *   wake_floor_us=41.2
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>


int
main(int argc, char** argv)
{
	double seconds = argc >= 2 ? atof(argv[1]) : 0;
	long lineBytes = argc == 3 ? atol(argv[2]) : 0;
	if (argc < 2 || argc > 3 || seconds <= 0 || seconds > 3600 || lineBytes < 0
		|| lineBytes > 4096) {
		fprintf(stderr, "usage: wake_floor SECONDS [LINE_BYTES]\n");
		return 2;
	}
	char line[4096];
	memset(line, 'x', sizeof(line));
	if (lineBytes > 0)
		line[lineBytes - 1] = '\n';
	const long long kBlockNanoseconds = 1024LL * 1000000000LL / 44100;
	long long wakeUps = (long long)(seconds * 1e9 / kBlockNanoseconds);
	timespec start, used;
	clock_gettime(CLOCK_MONOTONIC, &start);
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
	long long before = used.tv_sec * 1000000000LL + used.tv_nsec;
	long long startAt = start.tv_sec * 1000000000LL + start.tv_nsec;
	for (long long wakeUp = 1; wakeUp <= wakeUps; wakeUp++) {
		long long deadline = startAt + wakeUp * kBlockNanoseconds;
		timespec until = {(time_t)(deadline / 1000000000LL), (long)(deadline % 1000000000LL)};
		while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
		}
		if (lineBytes > 0 && write(STDOUT_FILENO, line, lineBytes) != lineBytes) {
			perror("wake_floor: standard output");
			return 1;
		}
	}
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
	long long after = used.tv_sec * 1000000000LL + used.tv_nsec;
	fprintf(stderr, "wake_floor_us=%.1f\n", (after - before) / 1e3 / wakeUps);
	return 0;
}
