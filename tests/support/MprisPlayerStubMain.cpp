/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Plays the part of tunerider for its media player server: loads the built
 * desktop library as the player does, starts the server with a playback of
 * its own that plays nothing, and is told on standard input what it plays,
 * one command a line:
 *
 *	set FIELD VALUE	a field of PlaybackState (status playing, paused or
 *			stopped; numbers; true or false), told to no one
 *	changed		tells the server that the state changed
 *	position N	where playback is, in microseconds, told to no one
 *	seeked N	moves there and tells the server of the seek
 *	requests	writes "requests" and what the remotes asked for since the
 *			last time, each after a tab
 *	quit
 *
 * It writes "ready bus" once the server runs, or "ready none" when there is
 * none, and "ok" after each command.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/DesktopLibrary.h"
#include "remote/PlaybackControl.h"


namespace {

class StubPlayback : public PlaybackControl {
public:
	void SetPaused(bool paused) override { _Record("SetPaused " + Flag(paused)); }
	void TogglePause() override { _Record("TogglePause"); }
	void Quit() override { _Record("Quit"); }
	void Next() override { _Record("Next"); }
	void Previous() override { _Record("Previous"); }
	void SeekBy(int64 microseconds) override { _Record("SeekBy " + std::to_string(microseconds)); }
	void SeekTo(int64 microseconds) override { _Record("SeekTo " + std::to_string(microseconds)); }
	void SetVolume(double volume) override
	{
		char text[32];
		snprintf(text, sizeof(text), "SetVolume %.3f", volume);
		_Record(text);
	}
	void ToggleMute() override { _Record("ToggleMute"); }
	void SetLoop(bool loop) override { _Record("SetLoop " + Flag(loop)); }
	void SetShuffle(bool shuffle) override { _Record("SetShuffle " + Flag(shuffle)); }
	void Open(const std::string& name) override { _Record("Open " + name); }

	PlaybackState State() const override
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fState;
	}

	int64 Position() const override
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fPosition;
	}

	bool Set(const std::string& field, const std::string& value)
	{
		std::lock_guard<std::mutex> lock(fLock);
		PlaybackState& state = fState;
		bool flag = value == "true";
		if (field == "status") {
			state.status = value == "playing" ? PLAYBACK_PLAYING
				: value == "paused"			  ? PLAYBACK_PAUSED
											  : PLAYBACK_STOPPED;
		} else if (field == "index")
			state.index = atoi(value.c_str());
		else if (field == "count")
			state.count = atoi(value.c_str());
		else if (field == "length")
			state.length = atoll(value.c_str());
		else if (field == "title")
			state.title = value;
		else if (field == "artist")
			state.artist = value;
		else if (field == "album")
			state.album = value;
		else if (field == "url")
			state.url = value;
		else if (field == "volume")
			state.volume = atof(value.c_str());
		else if (field == "muted")
			state.muted = flag;
		else if (field == "loop")
			state.loop = flag;
		else if (field == "shuffle")
			state.shuffle = flag;
		else if (field == "canNext")
			state.canNext = flag;
		else if (field == "canPrevious")
			state.canPrevious = flag;
		else if (field == "canSeek")
			state.canSeek = flag;
		else
			return false;
		return true;
	}

	void SetPosition(int64 position)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fPosition = position;
	}

	std::vector<std::string> TakeRequests()
	{
		std::lock_guard<std::mutex> lock(fLock);
		std::vector<std::string> taken;
		taken.swap(fRequests);
		return taken;
	}

private:
	static std::string Flag(bool value) { return value ? "true" : "false"; }

	void _Record(const std::string& request)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fRequests.push_back(request);
	}

	mutable std::mutex fLock;
	PlaybackState fState;
	int64 fPosition = 0;
	std::vector<std::string> fRequests;
};


const DesktopEntries*
LoadDesktopLibrary()
{
	void* library = dlopen(TUNERIDER_DESKTOP_PATH, RTLD_NOW | RTLD_LOCAL);
	if (library == nullptr) {
		fprintf(stderr, "mpris_player_stub: %s\n", dlerror());
		return nullptr;
	}
	auto entries =
		reinterpret_cast<desktop_entries_function>(dlsym(library, kDesktopEntriesSymbol));
	return entries != nullptr ? entries() : nullptr;
}

} // namespace


int
main()
{
	const DesktopEntries* entries = LoadDesktopLibrary();
	if (entries == nullptr || entries->size != sizeof(DesktopEntries))
		return 1;
	StubPlayback playback;
	std::unique_ptr<PlaybackRemote> server(entries->startMediaPlayer(&playback));
	PlaybackListener* listener = server.get();
	std::cout << (server ? "ready bus" : "ready none") << std::endl;

	std::string line;
	while (std::getline(std::cin, line)) {
		std::istringstream words(line);
		std::string command;
		words >> command;
		if (command == "quit")
			break;
		if (command == "set") {
			std::string field;
			words >> field;
			std::string value;
			std::getline(words >> std::ws, value);
			if (!playback.Set(field, value)) {
				std::cout << "no field " << field << std::endl;
				continue;
			}
		} else if (command == "changed") {
			if (listener != nullptr)
				listener->StateChanged();
		} else if (command == "position" || command == "seeked") {
			int64 position;
			words >> position;
			playback.SetPosition(position);
			if (command == "seeked" && listener != nullptr)
				listener->Seeked(position);
		} else if (command == "requests") {
			std::cout << "requests";
			for (const std::string& request : playback.TakeRequests())
				std::cout << "\t" << request;
			std::cout << std::endl;
			continue;
		} else {
			std::cout << "no command " << command << std::endl;
			continue;
		}
		std::cout << "ok" << std::endl;
	}
	// The server reads the playback until it ends.
	server.reset();
	return 0;
}
