/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The song the desktop is playing, as its media players announce it over
 * MPRIS on the session bus. Nothing here waits: the caller polls Fd() for
 * Events() beside whatever else it waits for, at most until Timeout(), then
 * calls Process().
 */
#ifndef NOW_PLAYING_H
#define NOW_PLAYING_H

#include <SupportDefs.h>

#include <string>
#include <vector>

#include <systemd/sd-bus.h>


// The name when no player is playing, or there is no session bus.
extern const char* const kDesktopAudioName;


class NowPlaying {
public:
	NowPlaying();
	~NowPlaying();

	NowPlaying(const NowPlaying&) = delete;
	NowPlaying& operator=(const NowPlaying&) = delete;

	// Connects to the session bus and asks the players there what they
	// play. Returns false when there is no bus; Name() then stays
	// kDesktopAudioName.
	bool Connect();

	// The bus's descriptor, or -1 when not connected; the poll events
	// to wait for on it; and the most milliseconds to wait before
	// Process() is due, -1 for no limit.
	int Fd() const;
	short Events() const;
	int Timeout() const;

	// Handles whatever the bus has ready. A lost bus leaves the name
	// kDesktopAudioName and nothing to poll.
	void Process();

	// "Artist - Title" of the player that is playing (the one to start
	// last, if several), the title alone without artist.
	const std::string& Name() const { return fName; }
	// Whether Name() changed since the last call.
	bool TakeChange();
	// Whether any player says it plays.
	bool Playing() const { return fPlaying; }
	// Of the player Name() names: its process (0 until the bus says, or when
	// none plays) and the name it goes by on the bus, without the prefix
	// and an instance's suffix ("vlc" of org.mpris.MediaPlayer2.vlc.instance7);
	// and a count that moves whenever either changes.
	uint32 PlayingProcess() const { return fPlayingProcess; }
	const std::string& PlayingApplication() const { return fPlayingApplication; }
	uint64 PlayingSerial() const { return fPlayingSerial; }

private:
	struct MediaPlayer {
		std::string busName;
		std::string owner;
		uint32 process = 0;
		bool playing = false;
		uint64 playingSince = 0;
		std::string title;
		std::string artist;
	};

	// What a message says of a player's state; unknown fields stay as
	// they were.
	struct Update {
		bool hasStatus = false;
		bool playing = false;
		bool hasMetadata = false;
		std::string title;
		std::string artist;
	};

	static int _NameOwnerChanged(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _PropertiesChanged(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _NamesListed(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _PropertiesRead(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _OwnerFound(sd_bus_message* message, void* data, sd_bus_error* error);
	static int _ProcessFound(sd_bus_message* message, void* data, sd_bus_error* error);

	static bool _ReadProperties(sd_bus_message* message, Update* update);
	static bool _ReadMetadata(sd_bus_message* message, Update* update);

	void _Ask(const std::string& busName);
	void _AskBus(const char* method, sd_bus_message_handler_t answered, const std::string& busName);
	void _Apply(MediaPlayer& player, const Update& update);
	void _Choose();
	void _Disconnect();

	sd_bus* fBus;
	std::vector<MediaPlayer> fPlayers;
	uint64 fStarts;
	std::string fName;
	bool fChanged;
	bool fPlaying;
	uint32 fPlayingProcess;
	std::string fPlayingApplication;
	uint64 fPlayingSerial;
};

#endif // NOW_PLAYING_H
