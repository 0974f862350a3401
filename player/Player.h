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
class PlayerController;
class TerminalWindow;


static const int32 kDefaultBlockFrames = 1024;
static const int32 kMaxBlockFrames = 1 << 16;

struct PlayerOptions {
	int32				blockFrames = kDefaultBlockFrames;
	bool				realtime = false;
	// Set from a signal handler to end playback between blocks.
	const std::atomic<bool>* stop = nullptr;
};


class Player {
public:
								Player(const PlayerOptions& options, TerminalWindow* window,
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

private:
			PlayerOptions		fOptions;
			TerminalWindow*		fWindow;
			PlayerController*	fController;
			ProblemReporter		fReport;
			plugin_info			fInfo;
			const PluginDescriptor* fDescriptor;
			const PluginOps*	fOps;
			void*				fInstance;
			std::vector<short>	fBlock;
			int64				fBlocksHanded;
};

#endif // PLAYER_H
