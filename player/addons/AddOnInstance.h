/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * An add-on's instance, and the one place that makes it, tells it of songs,
 * hands it blocks and destroys it: for playing, the validator, the settings
 * commands, the panel and the benchmarks alike. The player's name and
 * version, as every add-on is told them, are here too.
 */
#ifndef ADD_ON_INSTANCE_H
#define ADD_ON_INSTANCE_H

#include <atomic>

#include "PluginRecords.h"
#include "TuneRiderController.h"


static const char* const kPlayerName = "TuneRider";
// 1.0.0, a version in the BeOS manner: major, middle and minor in a byte each
// above the lowest.
static const uint32 kPlayerVersion = 0x00010000;


class AddOnInstance {
public:
								AddOnInstance();
								// Destroys the instance, if there is one.
								~AddOnInstance();

								AddOnInstance(const AddOnInstance&) = delete;
			AddOnInstance&		operator=(const AddOnInstance&) = delete;

			// Makes descriptor's instance, which keeps controller for its life;
			// file is what create is told it comes from. Returns its operations
			// record, or null when the add-on made none, which leaves no
			// instance. One instance at a time.
			const PluginOps*	Create(const PluginDescriptor* descriptor,
									TuneRiderController* controller, const char* file);
			// Destroys it, which resets the title and stores settings; none is
			// left to reach through Operations() from the moment it starts.
			void				Destroy();

			void				SongChange(const char* name, const char* source);
			// Hands one block of frames × channels samples to the filter; on
			// the audio thread, allocating nothing.
			status_t			Filter(short* samples, int32 frames, int32 channels,
									int32 rate);

			// The instance and its operations, or null: for the other threads
			// of a player (the panel's), which must not keep them past
			// Destroy().
			const PluginOps*	Operations() const { return fOps.load(); }
			void*				Instance() const { return fInstance.load(); }
			const PluginDescriptor* Descriptor() const { return fDescriptor; }
			bool				Made() const { return fDescriptor != nullptr; }

private:
			plugin_info			fInfo;
			const PluginDescriptor* fDescriptor;
			std::atomic<const PluginOps*> fOps;
			std::atomic<void*>	fInstance;
};


inline status_t
AddOnInstance::Filter(short* samples, int32 frames, int32 channels, int32 rate)
{
	// Only the thread that made the instance changes it: its own stores are
	// all it reads.
	filter_info info = {rate, channels, frames};
	return fOps.load(std::memory_order_relaxed)
		->filter(fInstance.load(std::memory_order_relaxed), samples, frames * channels, &info);
}

#endif // ADD_ON_INSTANCE_H
