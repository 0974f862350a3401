/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Playback: hands an add-on instance the blocks of one source after another,
 * as the TuneRider player does, with the song change before each source.
 */
#ifndef PLAYER_H
#define PLAYER_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "addons/AddOnInstance.h"
#include "addons/AddOnLoader.h"
#include "output/ClockOutput.h"
#include "remote/PlaybackControl.h"
#include "TuneRiderController.h"

class AudioSource;
class PlayerController;
class SoundOutput;
class MainWindow;
class PlayOrder;

// Opens the song of a list's entry, with the name the add-on is told it
// plays from; null, the problem reported, when it cannot be played.
typedef std::function<std::unique_ptr<AudioSource>(int32 entry, std::string* name)>
	SongOpener;


static const int32 kDefaultBlockFrames = 1024;
static const int32 kMaxBlockFrames = 1 << 16;

struct PlayerOptions {
	int32				blockFrames = kDefaultBlockFrames;
	bool				realtime = false;
	// Where the sound goes, not owned; null for none. Each block then reaches
	// the add-on when it is heard, and the pace is the sound's. Without it,
	// or while its server is away, the player plays through a clock.
	SoundOutput*		sound = nullptr;
	// False to hand each block over as soon as it is written to the sound,
	// ahead of the speaker by the server's buffer, as a player that keeps
	// no time would.
	bool				handWhenHeard = true;
	// Set from a signal handler to end playback between blocks.
	const std::atomic<bool>* stop = nullptr;
	// Told when State() changed or a seek moved the position; not owned.
	PlaybackListener*	listener = nullptr;
	// Called on the player's thread once a reload made the instance again.
	std::function<void()> reattached;
};


class Player : public PlaybackControl {
public:
								Player(const PlayerOptions& options, MainWindow* window,
									PlayerController* controller,
									const ProblemReporter& report);
								~Player();

			// Creates the instance of descriptor's add-on (from file, for
			// messages). Returns false, with the problem reported and no instance
			// left, when the add-on fails; playback then goes on without one.
			bool				Attach(const PluginDescriptor* descriptor,
									const std::string& file);
			// Destroys the instance, which resets the title and stores settings.
			void				Detach();

			// Plays source from its song change to its end, or until stopped.
			// Returns false when reading failed; the problem is reported under
			// name.
			bool				Play(AudioSource& source, const std::string& name);
			// Plays the songs of a list in order's order, opened with open as
			// their turn comes, through one stream while their rate and
			// channels stay the same; next, previous and seeks move in it.
			// Returns how many songs could be opened.
			int32				PlayList(PlayOrder& order, const SongOpener& open);

			// The attached instance and its operations, or null; for the
			// player's other threads while playing, not to be kept past Detach().
			const PluginOps*	Operations() const { return fAddOn.Operations(); }
			void*				Instance() const { return fAddOn.Instance(); }

			int64				BlocksHanded() const { return fBlocksHanded; }
			bool				Stopped() const;

			// Stops the sound and the blocks where they are, or goes on; from
			// any thread.
	virtual	void				TogglePause() override;
			bool				Paused() const { return fPaused.load(); }
			// Who is told of State()'s changes and of seeks from now on; set
			// before playing, not owned.
			void				SetListener(PlaybackListener* listener)
									{ fOptions.listener = listener; }
			// Quit() was called: playback ended as asked, not interrupted.
			bool				QuitAsked() const { return fQuit.load(); }

	virtual	void				SetPaused(bool paused) override;
	virtual	void				Quit() override;
	virtual	void				Next() override;
	virtual	void				Previous() override;
	virtual	void				SeekBy(int64 microseconds) override;
	virtual	void				SeekTo(int64 microseconds) override;
	virtual	void				SetVolume(double volume) override;
	virtual	void				ToggleMute() override;
	virtual	void				SetLoop(bool loop) override;
	virtual	void				SetShuffle(bool shuffle) override;
	virtual	PlaybackState		State() const override;
	virtual	int64				Position() const override;
			// Ends the player's wait for the output at once, so that a stop or
			// a key is seen; from any thread.
			void				Wake();

			// Makes the instance again between two blocks, so that it stores
			// its settings and reads what is stored now, as the add-on does
			// on destroy and create; from any thread, allocates nothing.
			void				RequestReload();

private:
			// A block read and written to the output, waiting to be heard; its
			// samples, spectrum and analysis are in the queue's storage.
			struct QueuedBlock {
				int32			frames;
				int64			start;		// the stream's frame it starts at
				int64			songFrame;	// its song's frame it starts at
				int32			song;		// its song's slot
				bool			replayed;	// has a replayed spectrum
				bool			analysed;	// was analysed as it was read
			};

			// A song read or heard: the one heard, and the ones after it read
			// into the same stream already.
			struct Song {
				AudioSource*	source = nullptr;
				std::unique_ptr<AudioSource> owned;
				std::string		name;
				// What it is called as it is heard: the source's name when
				// it opened, or the title a stream gave at its start.
				std::string		title;
				int32			place = 0;
				double			total = -1;
				// The song's frames read so far, from where it was sought.
				int64			read = 0;
			};
			static const int32	kSongs = 4;

			void				_Open(AudioSource& source, const std::string& name);
			bool				_PlayThrough();
			bool				_OpenSong(int32 slot, bool forward);
			void				_ReleaseSong(int32 slot);
			void				_StreamSongStarts();
			void				_TellSongChange(const Song& song);
			void				_Hand(size_t slot);
			void				_PublishState();
			void				_Request();
			void				_Reload();
			void				_HandOver(SoundOutput* to);
			void				_LookForServer(AudioSource& source);
			static bool			_SameFormat(const AudioSource& a, const AudioSource& b);
			void				_PrepareQueue(int64 bufferFrames);
			bool				_GrowQueue(int32 rate);
			short*				_Samples(size_t slot);
			uint16*				_Replayed(size_t slot);
			uint16*				_Analysis(size_t slot);

			PlayerOptions		fOptions;
			MainWindow*			fWindow;
			PlayerController*	fController;
			ProblemReporter		fReport;
			// Read by the keys' thread for the panel while a reload may make
			// the instance again.
			AddOnInstance		fAddOn;
			std::string			fAddOnFile;
			std::atomic<bool>	fReloadRequested;
			// What Play() was given to play, for song changes within it.
			std::string			fPlaying;
			int64				fBlocksHanded;
			std::atomic<bool>	fPaused;
			// What the song plays through now: the sound, or the clock while
			// there is none; and the song's frame that its first frame is.
			std::unique_ptr<ClockOutput> fClock;
			std::atomic<SoundOutput*> fOutput;
			int64				fOutputStart;
			// The server went away; when to look for it again.
			bool				fSoundLost;
			int64				fLookForServerAt;
			// A ring of blocks written but not yet heard, in storage made
			// when a song starts, grown only when the sound holds more.
			std::vector<short>	fQueueSamples;
			std::vector<uint16>	fQueueReplayed;
			std::vector<uint16>	fQueueAnalyses;
			std::vector<QueuedBlock> fQueue;
			size_t				fQueueFirst;
			size_t				fQueued;
			int64				fWritten;

			// The songs in play, and the list they come from, if any.
			Song				fSongs[kSongs];
			int32				fReadSong;
			int32				fHeardSong;
			PlayOrder*			fOrder;
			const SongOpener*	fOpener;
			int32				fOpened;
			// The stream's frame that the heard song's frame 0 is at.
			int64				fHeardBase;

			// Requests from the remotes, carried out between blocks: each
			// counts fRequests up, which the loop compares.
			std::atomic<uint32>	fRequests;
			std::atomic<bool>	fQuit;
			std::atomic<int32>	fSkip;
			std::atomic<int64>	fSeekBy;
			std::atomic<int64>	fSeekTo;
			std::atomic<double>	fVolume;
			std::atomic<bool>	fMuted;
			std::atomic<bool>	fLoop;
			std::atomic<bool>	fShuffle;
			std::atomic<int64>	fPosition;
			// What State() copies, made when a song changes or a request was
			// carried out.
			mutable std::mutex	fStateLock;
			PlaybackState		fState;
};

#endif // PLAYER_H
