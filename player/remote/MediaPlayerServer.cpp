/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "remote/MediaPlayerServer.h"

#include <errno.h>
#include <string.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <DisplayText.h>

#include "base/Saturating.h"


namespace {

const char* const kPath = "/org/mpris/MediaPlayer2";
const char* const kRootInterface = "org.mpris.MediaPlayer2";
const char* const kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The one track id that means no track at all; a song's own are beneath the
// player's own path, as ids under /org/mpris are kept for that one.
const char* const kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
const char* const kTrackPrefix = "/org/pennonscope/tunerider/track/";

const char* const kMimeTypes[] = {"audio/flac", "audio/x-flac", "audio/ogg", "audio/x-vorbis+ogg",
	"audio/opus", "audio/mpeg", "audio/x-wav", "audio/wav", "audio/aiff", "audio/x-aiff", nullptr};
const char* const kUriSchemes[] = {"file", "http", "https", nullptr};


MediaPlayerServer*
Server(void* data)
{
	return static_cast<MediaPlayerServer*>(data);
}


int
Constant(sd_bus_message* reply, const char* signature, int value)
{
	return sd_bus_message_append(reply, signature, value);
}


// Root interface.

int
GetIdentity(
	sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return sd_bus_message_append(reply, "s", "TuneRider");
}


int
GetTrue(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return Constant(reply, "b", 1);
}


int
GetFalse(
	sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return Constant(reply, "b", 0);
}


int
GetStrings(const char* const* strings, sd_bus_message* reply)
{
	return sd_bus_message_append_strv(reply, const_cast<char**>(strings));
}


int
GetUriSchemes(
	sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return GetStrings(kUriSchemes, reply);
}


int
GetMimeTypes(
	sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return GetStrings(kMimeTypes, reply);
}


int
Quit(sd_bus_message* call, void* data, sd_bus_error*)
{
	Server(data)->Control()->Quit();
	return sd_bus_reply_method_return(call, "");
}


int
Raise(sd_bus_message* call, void*, sd_bus_error*)
{
	// A terminal program has no window of its own to raise.
	return sd_bus_reply_method_return(call, "");
}


const sd_bus_vtable kRootTable[] = {
	SD_BUS_VTABLE_START(0),
	SD_BUS_METHOD("Raise", "", "", Raise, 0),
	SD_BUS_METHOD("Quit", "", "", Quit, 0),
	SD_BUS_PROPERTY("CanQuit", "b", GetTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_PROPERTY("CanRaise", "b", GetFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_PROPERTY("HasTrackList", "b", GetFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_PROPERTY("Identity", "s", GetIdentity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_PROPERTY("SupportedUriSchemes", "as", GetUriSchemes, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_PROPERTY("SupportedMimeTypes", "as", GetMimeTypes, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_VTABLE_END,
};


// Player interface: every property is read from the player as asked, so
// that an answer is never older than the question.

const char*
StatusName(playback_status status)
{
	switch (status) {
		case PLAYBACK_PLAYING:
			return "Playing";
		case PLAYBACK_PAUSED:
			return "Paused";
		case PLAYBACK_STOPPED:
			break;
	}
	return "Stopped";
}


double
HeardVolume(const PlaybackState& state)
{
	return state.muted ? 0.0 : state.volume;
}


bool
HasSong(const PlaybackState& state)
{
	return state.count > 0;
}


int
GetStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
	sd_bus_error*)
{
	return sd_bus_message_append(reply, "s", StatusName(Server(data)->Control()->State().status));
}


int
GetLoop(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
	sd_bus_error*)
{
	return sd_bus_message_append(
		reply, "s", Server(data)->Control()->State().loop ? "Playlist" : "None");
}


int
SetLoop(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* data,
	sd_bus_error* error)
{
	const char* loop;
	int result = sd_bus_message_read(value, "s", &loop);
	if (result < 0)
		return result;
	// The player repeats the whole list or nothing.
	if (strcmp(loop, "None") == 0)
		Server(data)->Control()->SetLoop(false);
	else if (strcmp(loop, "Playlist") == 0)
		Server(data)->Control()->SetLoop(true);
	else {
		return sd_bus_error_setf(error, SD_BUS_ERROR_NOT_SUPPORTED,
			"LoopStatus %s: tunerider repeats the whole list or nothing", loop);
	}
	return 0;
}


int
GetShuffle(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
	sd_bus_error*)
{
	return Constant(reply, "b", Server(data)->Control()->State().shuffle);
}


int
SetShuffle(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* data,
	sd_bus_error*)
{
	int shuffle;
	int result = sd_bus_message_read(value, "b", &shuffle);
	if (result < 0)
		return result;
	Server(data)->Control()->SetShuffle(shuffle != 0);
	return 0;
}


// The bus takes only valid UTF-8, and refuses the whole reply for one
// string that is not: a tag or a file name from an old collection, in
// Latin-1, would hide the player from every remote. The control characters
// are left out, as a remote lays the text out in lines of its own.
int
AppendEntry(sd_bus_message* reply, const char* key, const char* signature, const std::string& text)
{
	std::string plain = PlainText(text);
	if (plain.empty())
		return 0;
	if (strcmp(signature, "as") == 0)
		return sd_bus_message_append(reply, "{sv}", key, signature, 1, plain.c_str());
	return sd_bus_message_append(reply, "{sv}", key, signature, plain.c_str());
}


int
GetMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
	sd_bus_error*)
{
	PlaybackState state = Server(data)->Control()->State();
	std::string track = Server(data)->TrackId(state);
	int result = sd_bus_message_open_container(reply, 'a', "{sv}");
	if (result >= 0)
		result = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", track.c_str());
	if (HasSong(state)) {
		if (result >= 0 && state.length >= 0) {
			result = sd_bus_message_append(
				reply, "{sv}", "mpris:length", "x", (int64_t)state.length);
		}
		if (result >= 0)
			result = AppendEntry(reply, "xesam:title", "s", state.title);
		if (result >= 0)
			result = AppendEntry(reply, "xesam:artist", "as", state.artist);
		if (result >= 0)
			result = AppendEntry(reply, "xesam:album", "s", state.album);
		if (result >= 0)
			result = AppendEntry(reply, "xesam:url", "s", state.url);
		if (result >= 0)
			result = AppendEntry(reply, "mpris:artUrl", "s", state.artUrl);
	}
	if (result >= 0)
		result = sd_bus_message_close_container(reply);
	return result;
}


int
GetVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
	sd_bus_error*)
{
	return sd_bus_message_append(reply, "d", HeardVolume(Server(data)->Control()->State()));
}


int
SetVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* data,
	sd_bus_error*)
{
	double volume;
	int result = sd_bus_message_read(value, "d", &volume);
	if (result < 0)
		return result;
	// Below zero is silence; the player's own stream never goes above its
	// full volume.
	if (!(volume > 0))
		volume = 0;
	if (volume > 1)
		volume = 1;
	Server(data)->Control()->SetVolume(volume);
	return 0;
}


int
GetPosition(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
	sd_bus_error*)
{
	return sd_bus_message_append(reply, "x", (int64_t)Server(data)->Control()->Position());
}


int
GetRate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
{
	return sd_bus_message_append(reply, "d", 1.0);
}


int
GetCanGoNext(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
	sd_bus_error*)
{
	return Constant(reply, "b", Server(data)->Control()->State().canNext);
}


int
GetCanGoPrevious(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
	void* data, sd_bus_error*)
{
	return Constant(reply, "b", Server(data)->Control()->State().canPrevious);
}


int
GetCanPlay(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
	sd_bus_error*)
{
	return Constant(reply, "b", HasSong(Server(data)->Control()->State()));
}


int
GetCanSeek(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
	sd_bus_error*)
{
	return Constant(reply, "b", Server(data)->Control()->State().canSeek);
}


int
Reply(sd_bus_message* call)
{
	return sd_bus_reply_method_return(call, "");
}


int
Play(sd_bus_message* call, void* data, sd_bus_error*)
{
	Server(data)->Control()->SetPaused(false);
	return Reply(call);
}


int
Pause(sd_bus_message* call, void* data, sd_bus_error*)
{
	Server(data)->Control()->SetPaused(true);
	return Reply(call);
}


int
PlayPause(sd_bus_message* call, void* data, sd_bus_error*)
{
	Server(data)->Control()->TogglePause();
	return Reply(call);
}


// The player keeps its place in the list; a stop is a pause at the song's
// start, which is where a stopped player plays from.
int
Stop(sd_bus_message* call, void* data, sd_bus_error*)
{
	PlaybackControl* control = Server(data)->Control();
	control->SetPaused(true);
	control->SeekTo(0);
	return Reply(call);
}


int
Next(sd_bus_message* call, void* data, sd_bus_error*)
{
	PlaybackControl* control = Server(data)->Control();
	if (control->State().canNext)
		control->Next();
	return Reply(call);
}


int
Previous(sd_bus_message* call, void* data, sd_bus_error*)
{
	Server(data)->Control()->Previous();
	return Reply(call);
}


int
Seek(sd_bus_message* call, void* data, sd_bus_error*)
{
	int64_t offset;
	int result = sd_bus_message_read(call, "x", &offset);
	if (result < 0)
		return result;
	PlaybackControl* control = Server(data)->Control();
	PlaybackState state = control->State();
	if (state.canSeek) {
		// Past the end is the next song, as a remote expects; before the
		// start is the start. An offset may be as large as the type holds.
		int64 target = SaturatingSum(control->Position(), offset);
		if (offset > 0 && state.length >= 0 && target >= state.length) {
			if (state.canNext)
				control->Next();
			else
				control->SeekTo(state.length);
		} else if (offset < 0 && target <= 0)
			control->SeekTo(0);
		else
			control->SeekBy(offset);
	}
	return Reply(call);
}


int
SetPosition(sd_bus_message* call, void* data, sd_bus_error*)
{
	const char* track;
	int64_t position;
	int result = sd_bus_message_read(call, "ox", &track, &position);
	if (result < 0)
		return result;
	MediaPlayerServer* server = Server(data);
	PlaybackState state = server->Control()->State();
	// A request about a song that is no longer playing is out of date, and
	// one outside the song is ignored, so that a remote's slider that was
	// late does not move the next song.
	if (state.canSeek && server->TrackId(state) == track && position >= 0
		&& (state.length < 0 || position <= state.length))
		server->Control()->SeekTo(position);
	return Reply(call);
}


int
HexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}


// The path a file:// URI of this machine names, its escapes undone; false
// for another host's, or a path that is not whole.
bool
FilePath(const std::string& uri, std::string* path)
{
	std::string rest = uri.substr(7);
	if (rest.compare(0, 9, "localhost") == 0)
		rest.erase(0, 9);
	if (rest.empty() || rest[0] != '/')
		return false;
	path->clear();
	for (size_t i = 0; i < rest.size(); i++) {
		if (rest[i] != '%') {
			path->push_back(rest[i]);
			continue;
		}
		int high = i + 2 < rest.size() ? HexDigit(rest[i + 1]) : -1;
		int low = high >= 0 ? HexDigit(rest[i + 2]) : -1;
		// A NUL would cut the path short of what was named.
		if (low < 0 || (high == 0 && low == 0))
			return false;
		path->push_back((char)(high * 16 + low));
		i += 2;
	}
	return true;
}


// A station plays as its address would on the command line; a file's URI
// as its path.
int
OpenUri(sd_bus_message* call, void* data, sd_bus_error* error)
{
	const char* uri;
	int result = sd_bus_message_read(call, "s", &uri);
	if (result < 0)
		return result;
	std::string name = uri;
	if (strncasecmp(uri, "http://", 7) == 0 || strncasecmp(uri, "https://", 8) == 0) {
		Server(data)->Control()->Open(name);
		return Reply(call);
	}
	std::string path;
	if (strncasecmp(uri, "file://", 7) == 0 && FilePath(name, &path)) {
		Server(data)->Control()->Open(path);
		return Reply(call);
	}
	return sd_bus_error_setf(error, SD_BUS_ERROR_NOT_SUPPORTED,
		"%s: tunerider opens file://, http:// and https:// addresses", uri);
}


const sd_bus_vtable kPlayerTable[] = {
	SD_BUS_VTABLE_START(0),
	SD_BUS_METHOD("Next", "", "", Next, 0),
	SD_BUS_METHOD("Previous", "", "", Previous, 0),
	SD_BUS_METHOD("Pause", "", "", Pause, 0),
	SD_BUS_METHOD("PlayPause", "", "", PlayPause, 0),
	SD_BUS_METHOD("Stop", "", "", Stop, 0),
	SD_BUS_METHOD("Play", "", "", Play, 0),
	SD_BUS_METHOD("Seek", "x", "", Seek, 0),
	SD_BUS_METHOD("SetPosition", "ox", "", SetPosition, 0),
	SD_BUS_METHOD("OpenUri", "s", "", OpenUri, 0),
	SD_BUS_SIGNAL("Seeked", "x", 0),
	SD_BUS_PROPERTY("PlaybackStatus", "s", GetStatus, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
	SD_BUS_WRITABLE_PROPERTY("LoopStatus", "s", GetLoop, SetLoop, 0,
		SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
	SD_BUS_PROPERTY("Rate", "d", GetRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_WRITABLE_PROPERTY("Shuffle", "b", GetShuffle, SetShuffle, 0,
		SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
	SD_BUS_PROPERTY("Metadata", "a{sv}", GetMetadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
	SD_BUS_WRITABLE_PROPERTY("Volume", "d", GetVolume, SetVolume, 0,
		SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
	// Moves with every block: asked for, never announced.
	SD_BUS_PROPERTY("Position", "x", GetPosition, 0, 0),
	SD_BUS_PROPERTY("MinimumRate", "d", GetRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_PROPERTY("MaximumRate", "d", GetRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_PROPERTY("CanGoNext", "b", GetCanGoNext, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
	SD_BUS_PROPERTY(
		"CanGoPrevious", "b", GetCanGoPrevious, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
	SD_BUS_PROPERTY("CanPlay", "b", GetCanPlay, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
	SD_BUS_PROPERTY("CanPause", "b", GetCanPlay, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
	SD_BUS_PROPERTY("CanSeek", "b", GetCanSeek, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
	SD_BUS_PROPERTY("CanControl", "b", GetTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
	SD_BUS_VTABLE_END,
};


bool
SameSong(const PlaybackState& a, const PlaybackState& b)
{
	return a.index == b.index && a.count == b.count && a.length == b.length
		&& a.title == b.title && a.artist == b.artist && a.album == b.album && a.url == b.url
		&& a.artUrl == b.artUrl;
}

} // namespace


PlaybackRemote*
MediaPlayerServer::Start(PlaybackControl* control)
{
	sd_bus* bus = nullptr;
	// Without a session bus there is no desktop to tell: no message.
	if (sd_bus_open_user(&bus) < 0)
		return nullptr;
	int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	if (wake < 0) {
		sd_bus_unref(bus);
		return nullptr;
	}
	return new MediaPlayerServer(control, bus, wake);
}


MediaPlayerServer::MediaPlayerServer(PlaybackControl* control, sd_bus* bus, int wake) :
	PlaybackRemote(wake),
	fControl(control),
	fBus(bus),
	fEvent(nullptr),
	fWake(wake),
	fQuit(false)
{
	fThread = std::thread(&MediaPlayerServer::_Run, this);
}


MediaPlayerServer::~MediaPlayerServer()
{
	fQuit.store(true);
	uint64_t one = 1;
	if (write(fWake, &one, sizeof(one)) < 0) {
		// Only a counter at its limit refuses, and it is read then anyway.
	}
	fThread.join();
	close(fWake);
}


std::string
MediaPlayerServer::TrackId(const PlaybackState& state) const
{
	if (!HasSong(state))
		return kNoTrack;
	return kTrackPrefix + std::to_string(state.index);
}


void
MediaPlayerServer::_Run()
{
	if (_Publish() && !fQuit.load())
		sd_event_loop(fEvent);
	// Closing the connection gives the name up, and the bus tells the
	// remotes so.
	if (fEvent != nullptr) {
		sd_bus_detach_event(fBus);
		sd_event_unref(fEvent);
		fEvent = nullptr;
	}
	sd_bus_flush_close_unref(fBus);
	fBus = nullptr;
}


// The objects first, then the name, so that whoever sees the name finds
// them.
bool
MediaPlayerServer::_Publish()
{
	if (sd_event_new(&fEvent) < 0) {
		fEvent = nullptr;
		return false;
	}
	if (sd_bus_attach_event(fBus, fEvent, SD_EVENT_PRIORITY_NORMAL) < 0
		|| sd_event_add_io(fEvent, nullptr, fWake, EPOLLIN, _Wake, this) < 0
		|| sd_bus_add_object_vtable(fBus, nullptr, kPath, kRootInterface, kRootTable, this) < 0
		|| sd_bus_add_object_vtable(fBus, nullptr, kPath, kPlayerInterface, kPlayerTable, this)
			< 0)
		return false;
	fTold = fControl->State();
	int taken = sd_bus_request_name(fBus, kMediaPlayerBusName, 0);
	if (taken == -EEXIST) {
		std::string instance
			= std::string(kMediaPlayerBusName) + ".instance" + std::to_string(getpid());
		taken = sd_bus_request_name(fBus, instance.c_str(), 0);
	}
	return taken >= 0;
}


int
MediaPlayerServer::_Wake(sd_event_source*, int fd, uint32, void* data)
{
	uint64_t count;
	if (read(fd, &count, sizeof(count)) < 0) {
		// Woken for nothing: another read took the count.
	}
	static_cast<MediaPlayerServer*>(data)->_Woken();
	return 0;
}


void
MediaPlayerServer::_Woken()
{
	if (fQuit.load()) {
		sd_event_exit(fEvent, 0);
		return;
	}
	// A song change may come with the seek to its start: the song first, so
	// that the position a remote reads next is about the song it shows.
	if (TakeStateChanged())
		_TellChanges();
	int64 position;
	if (TakeSeeked(&position))
		sd_bus_emit_signal(fBus, kPath, kPlayerInterface, "Seeked", "x", (int64_t)position);
}


void
MediaPlayerServer::_TellChanges()
{
	PlaybackState now = fControl->State();
	const char* changed[12];
	int count = 0;
	if (now.status != fTold.status)
		changed[count++] = "PlaybackStatus";
	if (now.loop != fTold.loop)
		changed[count++] = "LoopStatus";
	if (now.shuffle != fTold.shuffle)
		changed[count++] = "Shuffle";
	if (!SameSong(now, fTold))
		changed[count++] = "Metadata";
	if (HeardVolume(now) != HeardVolume(fTold))
		changed[count++] = "Volume";
	if (now.canNext != fTold.canNext)
		changed[count++] = "CanGoNext";
	if (now.canPrevious != fTold.canPrevious)
		changed[count++] = "CanGoPrevious";
	if (HasSong(now) != HasSong(fTold)) {
		changed[count++] = "CanPlay";
		changed[count++] = "CanPause";
	}
	if (now.canSeek != fTold.canSeek)
		changed[count++] = "CanSeek";
	changed[count] = nullptr;
	fTold = now;
	if (count > 0) {
		sd_bus_emit_properties_changed_strv(
			fBus, kPath, kPlayerInterface, const_cast<char**>(changed));
	}
}
