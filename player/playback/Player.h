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
#include "playback/BlockQueue.h"
#include "playback/LoopWait.h"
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
			// Stopped by the stop flag or Quit(), rather than for what a
			// remote opened.
			bool				Interrupted() const;

			// Stops the sound and the blocks where they are, or goes on; from
			// any thread.
	virtual	void				TogglePause() override;
			bool				Paused() const { return fRequests.paused.load(); }
			// Who is told of State()'s changes and of seeks from now on; set
			// before playing, not owned.
			void				SetListener(PlaybackListener* listener)
									{ fOptions.listener = listener; }
			// Quit() was called: playback ended as asked, not interrupted.
			bool				QuitAsked() const { return fRequests.quit.load(); }
			// What a remote's Open() asked to play in place of the list, once
			// playback ended for it; false when none asked.
			bool				TakeOpened(std::string* name);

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
	virtual	void				Open(const std::string& name) override;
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

			// What the loop does with the stream it plays through.
			enum stream_status {
				// The song read is read and written as the output takes it.
				STREAM_FILLING,
				// The song read is at its end: the next is opened into it.
				STREAM_READ,
				// Nothing more is written: the stream plays out, and with it
				// playback.
				STREAM_DRAINING,
				// The stream plays out, then the song read, of another rate
				// or channels, gets a stream of its own.
				STREAM_REOPENING
			};
			// What a step of the loop leaves it to do.
			enum step_result {
				STEP_ON,		// the turn's next step
				STEP_AGAIN,		// a new turn, from the first step
				STEP_END		// playback is over
			};
			// How the source is read.
			enum read_pattern {
				// The player waits between blocks: each is read as the output
				// takes it, and the source decodes far ahead so that no
				// decode starts cold.
				READ_AS_HEARD,
				// Many blocks are read long before they are heard, and
				// analysed as they are read, while the decoder's and the
				// transform's tables are warm.
				READ_IN_BATCHES,
				// Nobody waits: every block is heard as soon as it is written.
				READ_AT_ONCE
			};

			// The loop's own state while it plays through one stream after
			// another; only the player's thread reads it.
			struct Stream {
				AudioSource*	source = nullptr;
				int32			rate = 0;
				int32			channels = 0;
				// The output taken up, and what follows from it.
				SoundOutput*	output = nullptr;
				read_pattern	pattern = READ_AS_HEARD;
				bool			hold = false;
				int64			room = 0;
				int64			halfBuffer = 0;
				stream_status	status = STREAM_FILLING;
				bool			readFailed = false;
				bool			paused = false;
				// The stream's frame heard, as the output last said.
				int64			heard = 0;
				int64			shownSecond = 0;
				// The requests carried out, and what they set.
				uint32			requestsSeen = 0;
				double			volume = 1.0;
				bool			muted = false;
				bool			loop = false;
				bool			shuffle = false;
				// The first frame written after the last seek, and the song's
				// frame it sought: until that frame is heard, what the sink
				// held before the seek still plays, and the song is where it
				// was sought.
				int64			seekWritten = -1;
				int64			soughtFrame = 0;
			};

			// Songs and what remotes see of them.
			bool				_OpenSong(int32 slot, bool forward);
			void				_ReleaseSong(int32 slot);
			static bool			_SameFormat(const AudioSource& a, const AudioSource& b);
			void				_TellSongChange(const Song& song);
			void				_StreamSongStarts();
			void				_PublishState();
			void				_Request();
			void				_Reload();

			// Outputs.
			void				_OpenStream(AudioSource& source, const std::string& name);
			bool				_OpenSound(AudioSource& source, const std::string& name);
			void				_OpenClock(const AudioSource& source, bool mayBatch);
			read_pattern		_ReadPattern() const;
			void				_SwitchOutput(SoundOutput* to);
			void				_LookForServer(AudioSource& source);

			// The loop, and its steps in the order of a turn.
			bool				_PlayThrough();
			void				_BeginStream();
			void				_TakeOutput();
			void				_FollowPause();
			step_result			_CarryOutRequests();
			void				_ApplyVolume();
			void				_ApplyOrder();
			step_result			_Failover();
			step_result			_HandHeard();
			void				_HandToAddOn(size_t slot);
			step_result			_Fill();
			step_result			_NextSong();
			step_result			_ReadBlock();
			void				_Wait();
			// What the steps share.
			void				_DropQueue();
			void				_Reopen();
			void				_DropReadAhead();
			void				_DropReadAheadAfter(int32 slot);
			int64				_HeardFrames() const;
			int64				_HeardInSong() const;
			bool				_Seek(int64 microseconds);
			int64				_PositionInSong() const;
			bool				_Skip(int32 by);
			void				_End();

			PlayerOptions		fOptions;
			MainWindow*			fWindow;
			PlayerController*	fController;
			ProblemReporter		fReport;
			// Read by the keys' thread for the panel while a reload may make
			// the instance again.
			AddOnInstance		fAddOn;
			std::string			fAddOnFile;
			// What Play() was given to play, for song changes within it.
			std::string			fPlaying;
			int64				fBlocksHanded;
			// What the song plays through now: the sound, or the clock while
			// there is none; and the song's frame that its first frame is.
			std::unique_ptr<ClockOutput> fClock;
			ClockOutputOptions	fClockOptions;
			bool				fClockBatched;
			std::atomic<SoundOutput*> fOutput;
			int64				fOutputStart;
			// Between two turns of the loop.
			LoopWait			fWait;
			// The server went away; when to look for it again.
			bool				fSoundLost;
			int64				fLookForServerAt;
			// The blocks written but not yet heard, and the frames written.
			BlockQueue			fQueue;
			int64				fWritten;
			Stream				fStream;

			// The songs in play, and the list they come from, if any.
			Song				fSongs[kSongs];
			int32				fReadSong;
			int32				fHeardSong;
			// The song a skip moved to, until its first block is heard (-1
			// when none), and its frame that block will be: what a seek
			// asked for meanwhile moves in it.
			int32				fSkippedTo = -1;
			int64				fSkippedFrame = 0;
			PlayOrder*			fOrder;
			const SongOpener*	fOpener;
			int32				fOpened;
			// The stream's frame that the heard song's frame 0 is at.
			int64				fHeardBase;

			// What the remotes ask for from their threads, carried out
			// between blocks: each request but a reload counts made up, which
			// the loop compares with the count it carried out.
			struct Requests {
				static constexpr int64 kNoSeek = -1;

				std::atomic<uint32>	made{0};
				std::atomic<bool>	quit{false};
				// Open() was asked: playback ends, for the program to play
				// opened in its place.
				std::atomic<bool>	open{false};
				std::mutex			openLock;
				std::string			opened;
				std::atomic<bool>	paused{false};
				std::atomic<bool>	reload{false};
				std::atomic<int32>	skip{0};
				std::atomic<int64>	seekBy{0};
				std::atomic<int64>	seekTo{kNoSeek};
				std::atomic<double>	volume{1.0};
				std::atomic<bool>	muted{false};
				std::atomic<bool>	loop{false};
				std::atomic<bool>	shuffle{false};
			};
			Requests			fRequests;
			// What the remotes see: the position, as each block is heard,
			// and what State() copies, made when a song changes or a request
			// was carried out.
			struct Published {
				std::atomic<int64>	position{0};
				mutable std::mutex	lock;
				PlaybackState		state;
			};
			Published			fPublished;
};

#endif // PLAYER_H
