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
#include <string>
#include <vector>

#include "AddOnLoader.h"
#include "ClockOutput.h"
#include "TuneRiderController.h"

class AudioSource;
class PlayerController;
class SoundOutput;
class MainWindow;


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
	// Called on the player's thread once a reload made the instance again.
	std::function<void()> reattached;
};


class Player {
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

			// The attached instance and its operations, or null; for the
			// player's other threads while playing, not to be kept past Detach().
			const PluginOps*	Operations() const { return fOps; }
			void*				Instance() const { return fInstance; }

			int64				BlocksHanded() const { return fBlocksHanded; }
			bool				Stopped() const;

			// Stops the sound and the blocks where they are, or goes on; from
			// any thread.
			void				TogglePause();
			bool				Paused() const { return fPaused.load(); }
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
				int64			start;		// the song's frame it starts at
				bool			replayed;	// has a replayed spectrum
				bool			analysed;	// was analysed as it was read
			};

			void				_Open(AudioSource& source, const std::string& name);
			bool				_PlayThrough(AudioSource& source, double total);
			void				_TellSongChange(AudioSource& source);
			void				_Reload(AudioSource& source);
			void				_Hand(size_t slot, AudioSource& source, double total);
			void				_HandOver(SoundOutput* to);
			void				_LookForServer(AudioSource& source);
			void				_PrepareQueue(int64 bufferFrames);
			bool				_GrowQueue(int32 rate);
			short*				_Samples(size_t slot);
			uint16*				_Replayed(size_t slot);
			uint16*				_Analysis(size_t slot);

			PlayerOptions		fOptions;
			MainWindow*			fWindow;
			PlayerController*	fController;
			ProblemReporter		fReport;
			plugin_info			fInfo;
			const PluginDescriptor* fDescriptor;
			const PluginOps*	fOps;
			void*				fInstance;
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
};

#endif // PLAYER_H
