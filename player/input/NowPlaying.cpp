/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/NowPlaying.h"

#include <string.h>

#include <algorithm>

#include "base/Clock.h"


// Keeps track of the media players on the session bus and works out one name to show for what they
// play. Connect() only sends requests and signal matches; the answers arrive later in static
// handlers, run from within Process(). The handlers keep fPlayers up to date, joining signals to
// players by the owner's unique name and replies by the bus name they asked about. _Choose() then
// derives the name, process, application and serial from that list, so a handler that changes what
// is playing must call it. A null fBus stands for no connection throughout.
const char* const kDesktopAudioName = "desktop audio";


namespace {

// The trailing dot matters: IsPlayerName() wants something after it, and _Choose() cuts off
// exactly this length.
const char* const kPrefix = "org.mpris.MediaPlayer2.";
const char* const kPath = "/org/mpris/MediaPlayer2";
const char* const kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// Only the players' names and their player interface's changes, so that the
// bus wakes us for nothing else.
const char* const kOwnerMatch =
	"type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
	"member='NameOwnerChanged',arg0namespace='org.mpris.MediaPlayer2'";
// Names no sender, so changes from any program at this path arrive; _PropertiesChanged() sorts
// them by owner.
const char* const kPropertiesMatch =
	"type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
	"path='/org/mpris/MediaPlayer2',arg0='org.mpris.MediaPlayer2.Player'";


// Takes "org.mpris.MediaPlayer2.vlc" but not the bare "org.mpris.MediaPlayer2", which the
// namespace match above lets through as well.
bool
IsPlayerName(const char* name)
{
	return strncmp(name, kPrefix, strlen(kPrefix)) == 0 && name[strlen(kPrefix)] != '\0';
}


// Peeks without moving the read position, so the caller can still read the variant, or skip it
// whole when its type is not the expected one.
bool
VariantHolds(sd_bus_message* message, const char* signature)
{
	char type;
	const char* contents;
	return sd_bus_message_peek_type(message, &type, &contents) > 0 && type == SD_BUS_TYPE_VARIANT
		&& contents != nullptr && strcmp(contents, signature) == 0;
}


// A reply that must find its way back to the player it asked about.
struct Question {
	// Not owned. It stays valid because the destructor closes the bus, which frees the questions,
	// before the object is gone.
	NowPlaying* asker;
	// A copy rather than a pointer into fPlayers: the player may have left, or the vector moved,
	// by the time the answer comes.
	std::string busName;
};


// Runs when the slot is freed, after its answer or together with the bus, so a handler must not
// delete its own question.
void
ForgetQuestion(void* data)
{
	delete static_cast<Question*>(data);
}


// The question is the slot's from here on, freed with it, and the slot the
// bus's.
void
Float(sd_bus_slot* slot)
{
	sd_bus_slot_set_destroy_callback(slot, ForgetQuestion);
	// The bus must hold the slot before our reference is dropped; the other way round, the unref
	// would cancel the call and its answer.
	sd_bus_slot_set_floating(slot, 1);
	sd_bus_slot_unref(slot);
}

} // namespace


NowPlaying::NowPlaying() :
	fBus(nullptr),
	fStarts(0),
	fName(kDesktopAudioName),
	fChanged(false),
	fPlaying(false),
	fPlayingProcess(0),
	fPlayingSerial(0)
{
}


NowPlaying::~NowPlaying()
{
	_Disconnect();
}


// The matches go out before ListNames, so a player that appears in between is seen by signal, in
// the list, or both; _NamesListed() passes over one already known. True means the requests are
// queued, not that a player has answered.
bool
NowPlaying::Connect()
{
	if (fBus != nullptr)
		return true;
	if (sd_bus_open_user(&fBus) < 0) {
		fBus = nullptr;
		return false;
	}
	// Every slot floats: the bus owns it and frees it with itself.
	if (sd_bus_add_match_async(fBus, nullptr, kOwnerMatch, _NameOwnerChanged, nullptr, this) < 0
		|| sd_bus_add_match_async(
			   fBus, nullptr, kPropertiesMatch, _PropertiesChanged, nullptr, this)
			< 0
		|| sd_bus_call_method_async(fBus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
			   "org.freedesktop.DBus", "ListNames", _NamesListed, this, "")
			< 0) {
		// A half set up connection is given up whole, so that Fd() reports -1 and a later call can
		// start afresh.
		_Disconnect();
		return false;
	}
	return true;
}


int
NowPlaying::Fd() const
{
	return fBus != nullptr ? sd_bus_get_fd(fBus) : -1;
}


short
NowPlaying::Events() const
{
	if (fBus == nullptr)
		return 0;
	int events = sd_bus_get_events(fBus);
	// An error from sd-bus is a negative number, which as poll events would be meaningless bits.
	return events > 0 ? (short)events : 0;
}


// sd-bus gives an absolute monotonic time in microseconds, UINT64_MAX for none; poll wants
// milliseconds from now.
int
NowPlaying::Timeout() const
{
	uint64 until;
	if (fBus == nullptr || sd_bus_get_timeout(fBus, &until) < 0 || until == UINT64_MAX)
		return -1;
	uint64 nowMicroseconds = (uint64)MonotonicNanoseconds() / 1000;
	if (until <= nowMicroseconds)
		return 0;
	// Rounded up, so that poll does not wake just before the time and spin: 1500 microseconds left
	// become 2 ms, not 1. The cap of a minute keeps the value within an int; waking early merely
	// means asking again.
	return (int)std::min<uint64>((until - nowMicroseconds + 999) / 1000, 60000);
}


void
NowPlaying::Process()
{
	while (fBus != nullptr) {
		// Each call handles one step at most, and a positive result means there may be more, so
		// the loop goes on until 0.
		int result = sd_bus_process(fBus, nullptr);
		if (result < 0) {
			// With the list emptied, _Choose() falls back to the default name and process 0, and
			// flags the change for TakeChange().
			_Disconnect();
			fPlayers.clear();
			_Choose();
		}
		if (result <= 0)
			break;
	}
}


bool
NowPlaying::TakeChange()
{
	// Several changes between two calls are told once, and a name that changed and changed back
	// still counts.
	bool changed = fChanged;
	fChanged = false;
	return changed;
}


int
NowPlaying::_NameOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*)
{
	NowPlaying* self = static_cast<NowPlaying*>(data);
	const char* name;
	const char* oldOwner;
	const char* newOwner;
	if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0 || !IsPlayerName(name))
		return 0;

	std::vector<MediaPlayer>& players = self->fPlayers;
	auto found = std::find_if(players.begin(), players.end(),
		[name](const MediaPlayer& player) { return player.busName == name; });
	// An empty new owner means that the name was given up.
	if (newOwner[0] == '\0') {
		if (found != players.end())
			players.erase(found);
	} else {
		// A new owner is a new program: nothing of the old one holds.
		if (found == players.end())
			found = players.insert(players.end(), MediaPlayer());
		*found = MediaPlayer();
		found->busName = name;
		found->owner = newOwner;
		self->_Ask(name);
		// The entry was just reset to process 0 and not playing, so both its state and its process
		// are asked for again.
		self->_AskBus("GetConnectionUnixProcessID", _ProcessFound, name);
	}
	self->_Choose();
	return 0;
}


int
NowPlaying::_PropertiesChanged(sd_bus_message* message, void* data, sd_bus_error*)
{
	NowPlaying* self = static_cast<NowPlaying*>(data);
	// The sender is a unique name such as ":1.42", never the player's well-known name, hence the
	// comparison with owner below.
	const char* sender = sd_bus_message_get_sender(message);
	const char* interface;
	if (sender == nullptr || sd_bus_message_read_basic(message, SD_BUS_TYPE_STRING, &interface) < 0
		|| strcmp(interface, kPlayerInterface) != 0)
		return 0;

	// The body is read in its order: the interface, the changed values, then the names of
	// properties changed without a value.
	Update update;
	if (!_ReadProperties(message, &update))
		return 0;
	// Properties named as changed without their values must be asked for.
	bool askAgain = false;
	if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "s") > 0) {
		const char* property;
		while (sd_bus_message_read_basic(message, SD_BUS_TYPE_STRING, &property) > 0) {
			askAgain = askAgain || strcmp(property, "PlaybackStatus") == 0
				|| strcmp(property, "Metadata") == 0;
		}
	}

	// One program may own several names.
	std::vector<std::string> ask;
	// A sender that no player is matched to yet changes nothing here.
	for (MediaPlayer& player : self->fPlayers) {
		if (player.owner != sender)
			continue;
		self->_Apply(player, update);
		if (askAgain)
			ask.push_back(player.busName);
	}
	for (const std::string& busName : ask)
		self->_Ask(busName);
	self->_Choose();
	return 0;
}


int
NowPlaying::_NamesListed(sd_bus_message* message, void* data, sd_bus_error*)
{
	NowPlaying* self = static_cast<NowPlaying*>(data);
	if (sd_bus_message_is_method_error(message, nullptr)
		|| sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "s") <= 0)
		return 0;
	const char* name;
	while (sd_bus_message_read_basic(message, SD_BUS_TYPE_STRING, &name) > 0) {
		if (!IsPlayerName(name))
			continue;
		bool known = std::any_of(self->fPlayers.begin(), self->fPlayers.end(),
			[name](const MediaPlayer& player) { return player.busName == name; });
		if (known)
			continue;
		// Starts without an owner and not playing, so nothing needs choosing until the answers to
		// the questions below arrive.
		MediaPlayer player;
		player.busName = name;
		self->fPlayers.push_back(player);
		self->_AskBus("GetNameOwner", _OwnerFound, name);
		self->_Ask(name);
		self->_AskBus("GetConnectionUnixProcessID", _ProcessFound, name);
	}
	return 0;
}


int
NowPlaying::_OwnerFound(sd_bus_message* message, void* data, sd_bus_error*)
{
	Question* question = static_cast<Question*>(data);
	NowPlaying* self = question->asker;
	const char* owner;
	if (sd_bus_message_is_method_error(message, nullptr)
		|| sd_bus_message_read_basic(message, SD_BUS_TYPE_STRING, &owner) < 0)
		return 0;
	// The bus answers in order with its NameOwnerChanged signals, so the
	// owner it names is the one of now; signals from it count from here on.
	for (MediaPlayer& player : self->fPlayers) {
		// Matched by name, so an answer about a player that has left in the meantime finds no
		// entry and is dropped.
		if (player.busName == question->busName)
			player.owner = owner;
	}
	return 0;
}


int
NowPlaying::_ProcessFound(sd_bus_message* message, void* data, sd_bus_error*)
{
	Question* question = static_cast<Question*>(data);
	NowPlaying* self = question->asker;
	uint32 process;
	if (sd_bus_message_is_method_error(message, nullptr)
		|| sd_bus_message_read_basic(message, SD_BUS_TYPE_UINT32, &process) < 0)
		return 0;
	for (MediaPlayer& player : self->fPlayers) {
		if (player.busName == question->busName)
			player.process = process;
	}
	// The process may belong to the player already chosen; the serial must then move although the
	// name stays the same.
	self->_Choose();
	return 0;
}


// GetAll answers with the same dictionary a change signal carries, so _ReadProperties() serves
// both.
int
NowPlaying::_PropertiesRead(sd_bus_message* message, void* data, sd_bus_error*)
{
	Question* question = static_cast<Question*>(data);
	NowPlaying* self = question->asker;
	Update update;
	if (sd_bus_message_is_method_error(message, nullptr) || !_ReadProperties(message, &update))
		return 0;
	const char* sender = sd_bus_message_get_sender(message);
	for (MediaPlayer& player : self->fPlayers) {
		if (player.busName != question->busName)
			continue;
		// The answer comes from the owner's own name, which signals carry.
		if (sender != nullptr)
			player.owner = sender;
		self->_Apply(player, update);
	}
	self->_Choose();
	return 0;
}


// Leaves the message just behind the dictionary, where _PropertiesChanged() reads on. Each value
// must be read or skipped in full and each container left again, or the reads after it fail. On
// false the callers drop the whole update, including what was read before the error.
bool
NowPlaying::_ReadProperties(sd_bus_message* message, Update* update)
{
	if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0)
		return false;
	while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
		const char* key;
		if (sd_bus_message_read_basic(message, SD_BUS_TYPE_STRING, &key) < 0)
			return false;
		int result;
		if (strcmp(key, "PlaybackStatus") == 0 && VariantHolds(message, "s")) {
			const char* status;
			result = sd_bus_message_read(message, "v", "s", &status);
			if (result >= 0) {
				update->hasStatus = true;
				// "Paused" and "Stopped" both count as not playing. The text lies in the message,
				// so it is compared at once and not kept.
				update->playing = strcmp(status, "Playing") == 0;
			}
		} else if (strcmp(key, "Metadata") == 0 && VariantHolds(message, "a{sv}")) {
			result = sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, "a{sv}");
			if (result >= 0 && !_ReadMetadata(message, update))
				return false;
			if (result >= 0)
				result = sd_bus_message_exit_container(message);
		} else
			result = sd_bus_message_skip(message, "v");
		if (result < 0 || sd_bus_message_exit_container(message) < 0)
			return false;
	}
	return sd_bus_message_exit_container(message) >= 0;
}


bool
NowPlaying::_ReadMetadata(sd_bus_message* message, Update* update)
{
	// The metadata describes a whole song, so both fields start empty: a song without an artist
	// must not inherit the last one's.
	update->hasMetadata = true;
	update->title.clear();
	update->artist.clear();
	if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0)
		return false;
	while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
		const char* key;
		if (sd_bus_message_read_basic(message, SD_BUS_TYPE_STRING, &key) < 0)
			return false;
		int result;
		const char* text;
		if (strcmp(key, "xesam:title") == 0 && VariantHolds(message, "s")) {
			result = sd_bus_message_read(message, "v", "s", &text);
			if (result >= 0)
				update->title = text;
		} else if (strcmp(key, "xesam:artist") == 0 && VariantHolds(message, "as")) {
			result = sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, "as");
			if (result >= 0)
				result = sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "s");
			// The result is positive for a string, 0 at the end of the array and negative on
			// error, so the containers are left only after a full read. Artists "A" and "B" become
			// "A, B".
			while (result >= 0
				&& (result = sd_bus_message_read_basic(message, SD_BUS_TYPE_STRING, &text)) > 0) {
				if (!update->artist.empty())
					update->artist += ", ";
				update->artist += text;
			}
			// Leaves the array, then the variant; the dictionary entry is left below for all the
			// cases alike.
			if (result >= 0)
				result = sd_bus_message_exit_container(message);
			if (result >= 0)
				result = sd_bus_message_exit_container(message);
		} else if (strcmp(key, "xesam:artist") == 0 && VariantHolds(message, "s")) {
			// Against the letter of MPRIS, but some players send one string.
			result = sd_bus_message_read(message, "v", "s", &text);
			if (result >= 0)
				update->artist = text;
		} else
			result = sd_bus_message_skip(message, "v");
		if (result < 0 || sd_bus_message_exit_container(message) < 0)
			return false;
	}
	return sd_bus_message_exit_container(message) >= 0;
}


// Called from the bus's handlers, so fBus is set here.
void
NowPlaying::_Ask(const std::string& busName)
{
	Question* question = new Question{this, busName};
	sd_bus_slot* slot = nullptr;
	if (sd_bus_call_method_async(fBus, &slot, busName.c_str(), kPath,
			"org.freedesktop.DBus.Properties", "GetAll", _PropertiesRead, question, "s",
			kPlayerInterface)
		< 0) {
		// No slot was made, so nothing else would free the question.
		delete question;
		return;
	}
	Float(slot);
}


// A question of the bus itself about a player's name: who owns it (a player
// found by its name is matched to its signals by the unique name that owns it,
// whether or not it ever answers GetAll), and which process plays (what the
// sound server's streams are matched by).
void
NowPlaying::_AskBus(
	const char* method, sd_bus_message_handler_t answered, const std::string& busName)
{
	// The answering handler gets this question as its data, not the NowPlaying that the signal
	// handlers get.
	Question* question = new Question{this, busName};
	sd_bus_slot* slot = nullptr;
	if (sd_bus_call_method_async(fBus, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
			"org.freedesktop.DBus", method, answered, question, "s", busName.c_str())
		< 0) {
		delete question;
		return;
	}
	Float(slot);
}


void
NowPlaying::_Apply(MediaPlayer& player, const Update& update)
{
	if (update.hasStatus) {
		// Only the step from not playing to playing counts as a start. If A starts as 1 and B as
		// 2, A repeating "Playing" stays at 1 and B stays chosen; if B pauses, A is chosen, and B
		// resuming gets 3.
		if (update.playing && !player.playing)
			player.playingSince = ++fStarts;
		player.playing = update.playing;
	}
	if (update.hasMetadata) {
		player.title = update.title;
		player.artist = update.artist;
	}
}


// Works everything out anew from fPlayers, so it may be called after any change, and does no harm
// when nothing changed.
void
NowPlaying::_Choose()
{
	const MediaPlayer* chosen = nullptr;
	for (const MediaPlayer& player : fPlayers) {
		// Each start has its own number, so two playing players never tie.
		if (player.playing && (chosen == nullptr || player.playingSince > chosen->playingSince))
			chosen = &player;
	}
	fPlaying = chosen != nullptr;
	uint32 process = chosen != nullptr ? chosen->process : 0;
	std::string application;
	if (chosen != nullptr) {
		application = chosen->busName.substr(strlen(kPrefix));
		// Without a further dot, find() gives npos and the whole rest is kept: "mpv" stays "mpv",
		// while "firefox.instance_1_23" becomes "firefox".
		application = application.substr(0, application.find('.'));
	}
	// Moves by one even when both differ. A new song from the same player leaves the serial alone
	// and only changes the name.
	if (process != fPlayingProcess || application != fPlayingApplication) {
		fPlayingProcess = process;
		fPlayingApplication = application;
		fPlayingSerial++;
	}
	std::string name;
	if (chosen != nullptr) {
		name = chosen->artist;
		if (!name.empty() && !chosen->title.empty())
			name += " - ";
		name += chosen->title;
	}
	// A player may be playing without having told a title or artist; fPlaying is then true beside
	// the default name.
	if (name.empty())
		name = kDesktopAudioName;
	if (name != fName) {
		fName = name;
		fChanged = true;
	}
}


// Does nothing without a bus, so it can follow a lost connection or a failed Connect(). The
// players and the name stay as they are; Process() resets them itself.
void
NowPlaying::_Disconnect()
{
	if (fBus == nullptr)
		return;
	sd_bus* bus = fBus;
	fBus = nullptr;
	// Frees the floating slots, and with them the questions still open.
	sd_bus_close_unref(bus);
}
