/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Playback: hands an add-on instance the blocks of one source after another,
 * as the TuneRider player does, with the song change before each source.
 */
#ifndef PLAYER_H
#define PLAYER_H

#include <atomic>
#include <string>
#include <vector>

#include "AddOnLoader.h"
#include "TuneRiderController.h"

class AudioSource;
class Pacer;
class PlayerController;
class SoundOutput;
class MainWindow;


static const int32 kDefaultBlockFrames = 1024;
static const int32 kMaxBlockFrames = 1 << 16;

struct PlayerOptions {
	int32				blockFrames = kDefaultBlockFrames;
	bool				realtime = false;
	// Where the sound goes, not owned; null for none. Each block then reaches
	// the add-on when it is heard, and the pace is the sound's.
	SoundOutput*		sound = nullptr;
	// False to hand each block over as soon as it is written to the sound,
	// ahead of the speaker by the server's buffer, as a player that keeps
	// no time would.
	bool				handWhenHeard = true;
	// Set from a signal handler to end playback between blocks.
	const std::atomic<bool>* stop = nullptr;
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

			// The sound server went away during playback: the rest was played
			// silently.
			bool				SoundLost() const { return fSoundLost; }

private:
			// A block written to the sound, waiting to be heard.
			struct QueuedBlock {
				short*			samples;
				int32			frames;
				int64			start;		// the song's frame it starts at
				const uint16*	spectrum;
				uint16*			spectrumCopy;
			};

			enum play_result {
				PLAY_DONE,
				PLAY_READ_FAILED,
				PLAY_SOUND_LOST
			};

			play_result			_PlayHeard(AudioSource& source, double total, int64* written,
									int64* heard);
			play_result			_PlayPaced(AudioSource& source, double total, Pacer& pacer,
									int64 paced, int64 position);
			play_result			_PlayPacedAhead(AudioSource& source, double total,
									Pacer& pacer, int64 paced, int64 position);
			void				_Hand(short* block, int32 frames, AudioSource& source,
									const uint16* spectrum, int64 position, double total,
									const uint16* analysed = nullptr);
			bool				_WaitWhilePaused(Pacer* pacer);
			void				_PrepareQueue(int64 bufferFrames);
			void				_PrepareAhead();

			PlayerOptions		fOptions;
			MainWindow*			fWindow;
			PlayerController*	fController;
			ProblemReporter		fReport;
			plugin_info			fInfo;
			const PluginDescriptor* fDescriptor;
			const PluginOps*	fOps;
			void*				fInstance;
			std::vector<short>	fBlock;
			// What Play() was given to play, for song changes within it.
			std::string			fPlaying;
			int64				fBlocksHanded;
			std::atomic<bool>	fPaused;
			bool				fSoundLost;
			// At playback pace without sound, the blocks read and analysed
			// ahead of their time, in storage made once.
			std::vector<short>	fAheadStorage;
			std::vector<uint16>	fAheadSpectra;
			std::vector<uint16>	fAheadAnalyses;
			// A ring of blocks written but not yet heard, in storage made
			// when a song starts.
			std::vector<short>	fQueueStorage;
			std::vector<uint16>	fQueueSpectra;
			std::vector<QueuedBlock> fQueue;
			size_t				fQueueFirst;
			size_t				fQueued;
};

#endif // PLAYER_H
