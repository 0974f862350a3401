/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A media player that plays nothing: it owns org.mpris.MediaPlayer2.NAME on
 * the session bus and says what a real one would, as told on standard input,
 * one command a line:
 *
 *	title TEXT	artist TEXT	(empty TEXT removes it)
 *	play	pause	stop	quit
 *
 * It writes "ready" once it owns its name, and "ok" after each command, once
 * the change has been sent.
 *
 * With --never-answer after the name it takes GetAll calls and never
 * answers them, as a hung or careless player does, and writes "asked" for
 * each; its changes are still announced.
 */
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <systemd/sd-bus.h>


namespace {

const char* const kPath = "/org/mpris/MediaPlayer2";
const char* const kPlayerInterface = "org.mpris.MediaPlayer2.Player";

struct State {
	std::string status = "Stopped";
	std::string title;
	std::string artist;
};


int
GetStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
	sd_bus_error*)
{
	return sd_bus_message_append(reply, "s", static_cast<State*>(data)->status.c_str());
}


int
GetMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
	sd_bus_error*)
{
	State* state = static_cast<State*>(data);
	int result = sd_bus_message_open_container(reply, 'a', "{sv}");
	if (result >= 0)
		result =
			sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", "/org/pennonscope/Track/1");
	if (result >= 0 && !state->title.empty())
		result = sd_bus_message_append(reply, "{sv}", "xesam:title", "s", state->title.c_str());
	if (result >= 0 && !state->artist.empty())
		result =
			sd_bus_message_append(reply, "{sv}", "xesam:artist", "as", 1, state->artist.c_str());
	if (result >= 0)
		result = sd_bus_message_close_container(reply);
	return result;
}


int
GetIdentity(
	sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return sd_bus_message_append(reply, "s", "Pennonscope test player");
}


const sd_bus_vtable kRootTable[] = {
	SD_BUS_VTABLE_START(0),
	SD_BUS_PROPERTY("Identity", "s", GetIdentity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_VTABLE_END,
};

const sd_bus_vtable kPlayerTable[] = {
	SD_BUS_VTABLE_START(0),
	SD_BUS_PROPERTY("PlaybackStatus", "s", GetStatus, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
	SD_BUS_PROPERTY("Metadata", "a{sv}", GetMetadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
	SD_BUS_VTABLE_END,
};


// Returns false for quit or a command it does not know.
bool
Obey(sd_bus* bus, State* state, const std::string& line)
{
	std::string word = line.substr(0, line.find(' '));
	std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
	const char* changed = "PlaybackStatus";
	if (word == "title") {
		state->title = rest;
		changed = "Metadata";
	} else if (word == "artist") {
		state->artist = rest;
		changed = "Metadata";
	} else if (word == "play")
		state->status = "Playing";
	else if (word == "pause")
		state->status = "Paused";
	else if (word == "stop")
		state->status = "Stopped";
	else
		return false;
	sd_bus_emit_properties_changed(bus, kPath, kPlayerInterface, changed, nullptr);
	sd_bus_flush(bus);
	return true;
}


int
SwallowGetAll(sd_bus_message* message, void*, sd_bus_error*)
{
	if (sd_bus_message_is_method_call(message, "org.freedesktop.DBus.Properties", "GetAll") <= 0)
		return 0;
	printf("asked\n");
	fflush(stdout);
	// Handled: nothing else sees the call, and no reply ever goes back.
	return 1;
}

} // namespace


int
main(int argc, char** argv)
{
	bool neverAnswer = argc == 3 && strcmp(argv[2], "--never-answer") == 0;
	if (argc != 2 && !neverAnswer) {
		fprintf(stderr, "usage: mpris_service NAME [--never-answer]\n");
		return 2;
	}
	sd_bus* bus = nullptr;
	State state;
	std::string name = std::string("org.mpris.MediaPlayer2.") + argv[1];
	int result = sd_bus_open_user(&bus);
	if (result >= 0)
		result = sd_bus_add_object_vtable(
			bus, nullptr, kPath, "org.mpris.MediaPlayer2", kRootTable, &state);
	if (result >= 0)
		result =
			sd_bus_add_object_vtable(bus, nullptr, kPath, kPlayerInterface, kPlayerTable, &state);
	if (result >= 0 && neverAnswer)
		result = sd_bus_add_filter(bus, nullptr, SwallowGetAll, nullptr);
	if (result >= 0)
		result = sd_bus_request_name(bus, name.c_str(), 0);
	if (result < 0) {
		fprintf(stderr, "mpris_service: %s: %s\n", name.c_str(), strerror(-result));
		return 1;
	}
	printf("ready\n");
	fflush(stdout);

	std::string input;
	for (;;) {
		while (sd_bus_process(bus, nullptr) > 0) {
		}
		struct pollfd fds[2] = {
			{STDIN_FILENO, POLLIN, 0}, {sd_bus_get_fd(bus), (short)sd_bus_get_events(bus), 0}};
		if (poll(fds, 2, 1000) < 0)
			continue;
		if (fds[0].revents == 0)
			continue;
		char bytes[512];
		ssize_t got = read(STDIN_FILENO, bytes, sizeof(bytes));
		if (got <= 0)
			break;
		input.append(bytes, got);
		size_t end;
		while ((end = input.find('\n')) != std::string::npos) {
			std::string line = input.substr(0, end);
			input.erase(0, end + 1);
			if (!Obey(bus, &state, line)) {
				sd_bus_flush_close_unref(bus);
				return 0;
			}
			printf("ok\n");
			fflush(stdout);
		}
	}
	sd_bus_flush_close_unref(bus);
	return 0;
}
