/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player as the desktop's media keys, playerctl and the bars' media
 * modules see it: an MPRIS media player on the session bus. All the bus work
 * is done on a thread of the server's own, with a connection and an event
 * loop of its own; it asks the player for things through PlaybackControl
 * and reads it there, and is told of changes as the player's listener.
 */
#ifndef MEDIA_PLAYER_SERVER_H
#define MEDIA_PLAYER_SERVER_H

#include <SupportDefs.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "remote/PlaybackControl.h"

struct sd_bus;
struct sd_event;


// The name a player takes, and the one a second player beside it takes:
// the first's followed by ".instance" and its process id.
static const char* const kMediaPlayerBusName = "org.mpris.MediaPlayer2.tunerider";


class MediaPlayerServer : public PlaybackRemote {
public:
	// Connects to the session bus and starts the thread, which takes the
	// name and answers on it; control must outlive the server. Null when
	// there is no session bus: the player then plays on as it would without
	// a desktop, and nothing is said.
	static	PlaybackRemote*		Start(PlaybackControl* control);
	// Gives the name up and ends the thread; after the player has stopped
	// telling the server of changes.
	virtual						~MediaPlayerServer() override;

	MediaPlayerServer(const MediaPlayerServer&) = delete;
	MediaPlayerServer& operator=(const MediaPlayerServer&) = delete;

	// For the bus's tables, on the bus thread only.
			PlaybackControl*	Control() const { return fControl; }
			std::string			TrackId(const PlaybackState& state) const;

private:
								MediaPlayerServer(PlaybackControl* control, sd_bus* bus,
									int wake);

			void				_Run();
			bool				_Publish();
			void				_Woken();
			void				_TellChanges();
	static	int					_Wake(struct sd_event_source* source, int fd, uint32 events,
									void* data);

			PlaybackControl*	fControl;
			sd_bus*				fBus;
			sd_event*			fEvent;
			int					fWake;
			std::atomic<bool>	fQuit;
			// What the bus was last told, to tell it only what changed.
			PlaybackState		fTold;
			std::thread			fThread;
};



#endif // MEDIA_PLAYER_SERVER_H
