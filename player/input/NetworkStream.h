/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A stream from the network, an internet radio station as a rule: decoded
 * on a thread of its own into a buffer of some seconds, so that the
 * network's pauses are not the player's. A station's titles (Icecast's and
 * Shoutcast's StreamTitle) are songs of their own; a connection that drops
 * is made again.
 */
#ifndef NETWORK_STREAM_H
#define NETWORK_STREAM_H

#include <SupportDefs.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "input/AudioSource.h"


struct NetworkStreamOptions {
	// What the stream is doing while it lasts, for a status line: "buffering
	// 40%", "reconnecting"; empty once it plays again. Told on the stream's
	// thread.
	std::function<void(const std::string& note)> notice;
	// A line for the user, once for each time the connection dropped. Told
	// on the stream's thread.
	std::function<void(const std::string& problem)> report;
	// Ends a connection being made, as the player's stop does.
	const std::atomic<bool>* stop = nullptr;
};


// The stream at url (http:// or https://), connected and its first bytes
// read to know its rate and channels. Null with error, the server's answer
// or the system's reason in a user's words, when it cannot be played.
std::unique_ptr<AudioSource> OpenNetworkStream(const std::string& url,
	const NetworkStreamOptions& options, std::string* error);

// The text at url (http:// or https://), a station's list as a rule, of at
// most limit bytes. False with problem, in a user's words, when it cannot be
// fetched or is longer; stopping, asked while it waits for the server, ends
// the wait.
bool FetchNetworkText(const std::string& url, size_t limit, std::string* text,
	std::string* problem, const std::function<bool()>& stopping);

typedef bool (*text_fetch_function)(const std::string& url, size_t limit, std::string* text,
	std::string* problem, const std::function<bool()>& stopping);

// What FetchNetworkText() calls: the program sets it before the list is read
// (DecoderLibrary::FetchText, which loads FFmpeg then).
void SetTextFetcher(text_fetch_function fetch);

#endif // NETWORK_STREAM_H
