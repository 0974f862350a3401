/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A private PulseAudio daemon for tests: its own runtime folder and socket, one
 * null sink, no system instance, never exiting when idle. Programs reach it
 * through PULSE_SERVER=ServerAddress(); it is stopped by its pid.
 */
#ifndef PULSE_SERVER_H
#define PULSE_SERVER_H

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>


class PulseServer {
public:
	// How the sink behaves. kExactMonitor never rewinds, so that its monitor
	// passes on each frame exactly as it was played: what a test that reads
	// the monitor needs. kLikeACard rewinds what it holds when a stream
	// changes, as a sound card's sink does: the server then costs a player
	// what a desktop's costs it (a sink that cannot rewind keeps the server
	// busier for a client that writes far ahead, paplay ten times as busy).
	enum sink_kind { kExactMonitor, kLikeACard };

	// Starts the daemon and waits until it answers; throws std::runtime_error,
	// with the end of the daemon's log, when it does not.
	explicit PulseServer(sink_kind kind = kExactMonitor);
	~PulseServer();

	PulseServer(const PulseServer&) = delete;
	PulseServer& operator=(const PulseServer&) = delete;

	// "unix:/path/to/socket", for PULSE_SERVER.
	const std::string& ServerAddress() const { return fAddress; }
	// The only sink, its monitor source, and its sample rate and channels.
	static const char* SinkName() { return "tunerider_test"; }
	static std::string MonitorName() { return std::string(SinkName()) + ".monitor"; }
	static int SinkRate() { return 44100; }
	static int SinkChannels() { return 2; }

	pid_t Pid() const { return fPid; }
	// Kills the daemon as a crash would (SIGKILL), and reaps it.
	void Kill();
	// Starts it again on the same socket, killing it first if it runs.
	void Restart();

	// What the daemon has logged so far.
	std::string Log() const;

private:
	void _Start();
	void _Stop(int signal);

	std::string fFolder;
	std::string fAddress;
	pid_t fPid = -1;
};


// Records a server's sink monitor in the server's own format (16-bit
// interleaved) from construction on, on the client library's thread, and
// notes when each recorded frame was played by the sink.
class MonitorRecorder {
public:
	// Returns once the recording stream runs; throws std::runtime_error when
	// it cannot be set up. It records in pieces of fragment microseconds: a
	// short piece times each read closely, and lowers the sink's latency to
	// about it; a long one leaves the sink's latency to the other clients.
	MonitorRecorder(const PulseServer& server, int64_t fragment = 5000);
	~MonitorRecorder();

	MonitorRecorder(const MonitorRecorder&) = delete;
	MonitorRecorder& operator=(const MonitorRecorder&) = delete;

	// A copy of the interleaved samples recorded so far.
	std::vector<short> Samples() const;
	// Ends the recording once the sink has been silent for 0.2 s (or after
	// 3 s) and returns all of it.
	std::vector<short> Stop();

	// When frame (counted from the start of the recording) was played by the
	// sink, in CLOCK_MONOTONIC nanoseconds, from the server's timing of the
	// recording stream; -1 while nothing is known about it yet.
	int64_t PlayedAt(int64_t frame) const;

	struct State;

private:
	std::unique_ptr<State> fState;
};


// CLOCK_MONOTONIC in nanoseconds, the clock PlayedAt() answers in.
int64_t MonotonicNanoseconds();

// The first frame from which any channel is louder than threshold, or -1.
int64_t FirstLoudFrame(
	const std::vector<short>& samples, int channels, int threshold, int64_t from = 0);

#endif // PULSE_SERVER_H
