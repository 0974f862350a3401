/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * What the desktop plays, recorded from its sound server (any server that
 * speaks the PulseAudio protocol, PipeWire's included): the monitor of the
 * default sink, followed when the user switches sinks, or a source named by
 * the user. The song name comes from the desktop's media players.
 */
#ifndef CAPTURE_SOURCE_H
#define CAPTURE_SOURCE_H

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/LatencyOffsets.h"
#include "input/AudioSource.h"


// What problems with the server are told under.
static const char* const kCaptureServerName = "sound server";


struct CaptureOptions {
	// A source or monitor by name; empty for the default sink's monitor.
	std::string source;
	// Of the default sink, only the stream of the media player that plays,
	// the whole sink while none of its own is found.
	bool playerOnly = false;
	int32 blockFrames = 1024;
	// How often what shows the blocks shows one at most (a status bar's
	// line), in seconds; 0 when it shows each. Blocks then come in runs, one
	// a line: each wake-up hands every block heard by then, not one a
	// wake-up. Runs longer than a second are cut to one.
	double lineSeconds = 0;
	// A fixed song name; empty to ask the media players on the session bus.
	std::string songName;
	// Added to the latency the server tells: for a sink that says it plays
	// sooner than it does.
	LatencyOffsets offsets;
	// Ends a Read() waiting for sound, within a tenth of a second.
	const std::atomic<bool>* stop = nullptr;
	// Told, once, that the server went away (or is not there at the start)
	// while reconnecting goes on, and with an empty problem once recording
	// again. Called within OpenCapture() and Read().
	std::function<void(const std::string& problem)> notice;
	// A line for the user about subject, such as the media player whose
	// stream is not found.
	std::function<void(const std::string& subject, const std::string& reason)> note;

	// Captures whose lines would be the same, byte for byte and at the same
	// times, write them once: what makes them so (the source, the format,
	// the rate, the settings folder, every option that changes a line);
	// empty when this capture's lines are its own alone.
	std::string lineKey;
	// Where this capture's lines go, handed to a recorder of the same key,
	// which writes them there while this capture sleeps until it goes; -1
	// when they cannot be handed over.
	int lineOutput = -1;
	// Told true when a recorder takes this capture's lines, which it watches
	// the output for meanwhile, and false when they are this capture's again.
	std::function<void(bool taken)> linesTaken;
	// Readable once a stop is asked for by a signal: what a capture asleep
	// that long waits on.
	int stopFd = -1;
	// For the recorder: takes a reader's output, to write each line to
	// beside its own (and to close), and returns what dropLines is told
	// when the reader goes; -1 when it cannot take it.
	std::function<int32(int output)> adoptLines;
	std::function<void(int32 copy)> dropLines;
};


// Connects and starts recording. A server that is not there (yet) is waited
// for, told once by notice; null, with problem about subject (the server or
// the source), when the server refuses us, there is no such source, or stop is
// set first. Once it runs, the source outlives the server going away and
// coming back, handing silent blocks at the pace of sound while it is away.
// Live: Read() returns blocks as they are recorded, and 0 once stopped.
std::unique_ptr<AudioSource> OpenCapture(
	const CaptureOptions& options, std::string* subject, std::string* problem);


struct SourceListing {
	std::string name;
	std::string description;
};

// The server's sources, monitors included. False with problem when there is no
// server.
bool ListSources(std::vector<SourceListing>* sources, std::string* problem);

#endif // CAPTURE_SOURCE_H
