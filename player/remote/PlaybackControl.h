/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Playback as the player's remotes see it: the keyboard and the desktop's
 * media keys (MPRIS) ask for things, and read what is playing. Requests only
 * record what was asked and wake the player, which carries them out between
 * two blocks: no remote ever waits for the audio path, nor it for them.
 */
#ifndef PLAYBACK_CONTROL_H
#define PLAYBACK_CONTROL_H

#include <SupportDefs.h>
#include <stdint.h>
#include <unistd.h>

#include <atomic>
#include <string>


enum playback_status {
	PLAYBACK_PLAYING = 0,
	PLAYBACK_PAUSED,
	PLAYBACK_STOPPED
};


// What is playing, as a remote shows it. The player fills a copy in when a
// song changes or a request was carried out, never per block; the position
// is read separately, as it moves with every block.
struct PlaybackState {
	playback_status		status = PLAYBACK_STOPPED;
	// The song's place in the list, from 0, and the list's length.
	int32				index = 0;
	int32				count = 0;
	// Microseconds; -1 when the length is not known (a live source).
	int64				length = -1;
	// As the song's tags give them; title falls back to the file's name.
	std::string			title;
	std::string			artist;
	std::string			album;
	// file:// URL of the song, empty for a source that is no file.
	std::string			url;
	// file:// URL of its cover picture, empty for none.
	std::string			artUrl;
	// The player's own stream, 0 to 1, and whether it is muted.
	double				volume = 1.0;
	bool				muted = false;
	bool				loop = false;
	bool				shuffle = false;
	// Whether there is a next or an earlier song, and whether the song can
	// be sought in.
	bool				canNext = false;
	bool				canPrevious = false;
	bool				canSeek = false;
};


// Every call from any thread; none blocks, none waits for the request to be
// carried out.
class PlaybackControl {
public:
	virtual						~PlaybackControl() {}

	virtual	void				SetPaused(bool paused) = 0;
	virtual	void				TogglePause() = 0;
	// Ends playback, as q does.
	virtual	void				Quit() = 0;
	virtual	void				Next() = 0;
	// The song before, or this one from its start after its first 3 s.
	virtual	void				Previous() = 0;
	// Moves by microseconds (negative: back), or to a place in the song;
	// clamped to the song.
	virtual	void				SeekBy(int64 microseconds) = 0;
	virtual	void				SeekTo(int64 microseconds) = 0;
	// The player's own stream, 0 to 1 (never above), and mute.
	virtual	void				SetVolume(double volume) = 0;
	virtual	void				ToggleMute() = 0;
	virtual	void				SetLoop(bool loop) = 0;
	virtual	void				SetShuffle(bool shuffle) = 0;
	// Plays what name names in place of the list, as the command line
	// would: a file's path, or an http:// or https:// address.
	virtual	void				Open(const std::string& name) = 0;

	// A copy of what is playing, and where in the song playback is heard,
	// in microseconds.
	virtual	PlaybackState		State() const = 0;
	virtual	int64				Position() const = 0;
};


// Told by the player whenever State() changed or a seek moved the position,
// on the player's thread, and read by a remote on a thread of its own: each
// call records and wakes the remote through wake, an eventfd it waits on,
// and returns at once, allocating nothing. Concrete, so that the player calls
// into no remote's code.
class PlaybackListener {
public:
	explicit					PlaybackListener(int wake) : fWake(wake) {}
	virtual						~PlaybackListener() {}

			void				StateChanged();
			void				Seeked(int64 position);

			// For the remote, once woken: whether the state changed, and
			// whether a seek came, to *position; each since it last asked.
			bool				TakeStateChanged();
			bool				TakeSeeked(int64* position);

private:
			void				_Wake();

			int					fWake;
			std::atomic<bool>	fStateChanged{false};
			std::atomic<bool>	fSeekedPending{false};
			std::atomic<int64>	fSeekedTo{0};
};


inline void
PlaybackListener::StateChanged()
{
	fStateChanged.store(true, std::memory_order_release);
	_Wake();
}


inline void
PlaybackListener::Seeked(int64 position)
{
	fSeekedTo.store(position, std::memory_order_relaxed);
	fSeekedPending.store(true, std::memory_order_release);
	_Wake();
}


inline bool
PlaybackListener::TakeStateChanged()
{
	return fStateChanged.exchange(false, std::memory_order_acquire);
}


inline bool
PlaybackListener::TakeSeeked(int64* position)
{
	if (!fSeekedPending.exchange(false, std::memory_order_acquire))
		return false;
	*position = fSeekedTo.load(std::memory_order_relaxed);
	return true;
}


inline void
PlaybackListener::_Wake()
{
	uint64_t one = 1;
	if (write(fWake, &one, sizeof(one)) < 0) {
		// The counter is full: the remote has a wake-up waiting already.
	}
}


// A remote that runs on its own, as the desktop's media player server does:
// the player tells it of its changes as its listener, and deleting it ends
// it, after the player stopped telling it.
class PlaybackRemote : public PlaybackListener {
public:
	explicit					PlaybackRemote(int wake) : PlaybackListener(wake) {}
	virtual						~PlaybackRemote() override {}
};

#endif // PLAYBACK_CONTROL_H
