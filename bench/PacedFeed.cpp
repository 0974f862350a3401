/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * paced_feed SECONDS COMMAND [ARGUMENT...]: runs COMMAND with the benchmark
 * song on its standard input as raw signed 16-bit little-endian stereo PCM at
 * 44100 Hz, written at playback pace, and reports the CPU time COMMAND used:
 *
 *   audio_seconds=30 cpu_seconds=0.042 wall_seconds=30.01
 *
 * The song is made here and only handed over, so its making is not counted:
 * what COMMAND uses is what playing costs once the audio is decoded.
 */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "TestSignal.h"


namespace {

const int32_t kRate = 44100;
const int32_t kChannels = 2;
// One write a player block (1024 frames, 23 ms), as a decoder hands on one
// output period at a time.
const int32_t kChunkFrames = 1024;


double
Seconds(const timeval& value)
{
	return value.tv_sec + value.tv_usec / 1e6;
}


double
Now()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec + now.tv_nsec / 1e9;
}


void
SleepUntil(double deadline)
{
	timespec when;
	when.tv_sec = time_t(deadline);
	when.tv_nsec = long((deadline - when.tv_sec) * 1e9);
	while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
	}
}


bool
WriteAll(int fd, const unsigned char* bytes, size_t size)
{
	while (size > 0) {
		ssize_t written = write(fd, bytes, size);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return false;
		bytes += written;
		size -= written;
	}
	return true;
}

} // namespace


int
main(int argc, char** argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: paced_feed SECONDS COMMAND [ARGUMENT...]\n");
		return 2;
	}
	char* end;
	double seconds = strtod(argv[1], &end);
	if (*end != '\0' || !(seconds > 0) || seconds > 3600) {
		fprintf(stderr, "paced_feed: %s: not a length in seconds from 0 to 3600\n", argv[1]);
		return 2;
	}

	int pipeEnds[2];
	if (pipe(pipeEnds) != 0) {
		fprintf(stderr, "paced_feed: pipe: %s\n", strerror(errno));
		return 1;
	}
	signal(SIGPIPE, SIG_IGN);
	double started = Now();
	pid_t child = fork();
	if (child < 0) {
		fprintf(stderr, "paced_feed: fork: %s\n", strerror(errno));
		return 1;
	}
	if (child == 0) {
		dup2(pipeEnds[0], STDIN_FILENO);
		close(pipeEnds[0]);
		close(pipeEnds[1]);
		signal(SIGPIPE, SIG_DFL);
		execvp(argv[2], argv + 2);
		fprintf(stderr, "paced_feed: %s: %s\n", argv[2], strerror(errno));
		_exit(127);
	}
	close(pipeEnds[0]);

	TestSignal song(kRate);
	std::vector<float> samples(kChunkFrames * kChannels);
	std::vector<unsigned char> bytes(samples.size() * 2);
	long chunks = long(seconds * kRate / kChunkFrames);
	bool fed = true;
	for (long chunk = 0; chunk < chunks && fed; chunk++) {
		song.Render(samples.data(), kChunkFrames);
		for (size_t i = 0; i < samples.size(); i++) {
			int32_t value = int32_t(lrintf(samples[i] * 32767));
			value = value > 32767 ? 32767 : value < -32768 ? -32768 : value;
			bytes[2 * i] = uint16_t(value) & 0xff;
			bytes[2 * i + 1] = uint16_t(value) >> 8;
		}
		SleepUntil(started + double(chunk) * kChunkFrames / kRate);
		fed = WriteAll(pipeEnds[1], bytes.data(), bytes.size());
	}
	close(pipeEnds[1]);

	int status;
	rusage usage;
	if (wait4(child, &status, 0, &usage) != child) {
		fprintf(stderr, "paced_feed: waiting for %s: %s\n", argv[2], strerror(errno));
		return 1;
	}
	double wall = Now() - started;
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		fprintf(stderr, "paced_feed: %s ended with status %d\n", argv[2],
			WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
		return 1;
	}
	if (!fed) {
		fprintf(stderr, "paced_feed: %s stopped reading its input\n", argv[2]);
		return 1;
	}
	printf("audio_seconds=%g cpu_seconds=%.4f wall_seconds=%.2f\n", seconds,
		Seconds(usage.ru_utime) + Seconds(usage.ru_stime), wall);
	return 0;
}
