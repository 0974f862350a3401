/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's side of the add-on contract: what TuneRider hands an add-on and
 * what the add-on may ask of it in return.
 */
#ifndef TUNERIDER_CONTROLLER_H
#define TUNERIDER_CONTROLLER_H

#include <SupportDefs.h>

class BMessage;


// The player's services for its add-ons. The player owns the controller and
// keeps it alive for as long as any add-on instance it created lives; add-ons
// hold a pointer to it and never copy or delete it. Add-ons call it with no
// lock of theirs held.
class TuneRiderController {
public:
	// Frequency magnitudes of one audio block.
	//   samples: the block exactly as the player handed it to the filter.
	//   mode:    which analysis; 3 is the only one players answer (see the
	//            player's documentation for how its magnitudes are scaled).
	// Returns at least 250 consecutive magnitudes, lowest frequency first, or
	// null when the player has none for this block or mode. The magnitudes
	// belong to the player and stay valid until the filter call that asked
	// returns. Called on the player's audio thread.
	virtual	const uint16*		SpectrumForBuffer(const short* samples, int32 mode) = 0;

	// Stores the settings message under name, for a later ReadSettings() of the
	// same name. The message stays the caller's. Called from create and destroy,
	// never while audio is being filtered.
	virtual	status_t			WriteSettings(const char* name, BMessage* settings) = 0;

	// Fills settings, which must be empty, with what is stored under name, or
	// leaves it empty when nothing is. The message stays the caller's.
	virtual	status_t			ReadSettings(const char* name, BMessage* settings) = 0;

protected:
	// Add-ons never delete the controller.
	virtual						~TuneRiderController() = default;
};


// Passed to an add-on's create operation. The add-on reads controller only;
// the rest describes the player for add-ons that care.
struct plugin_info {
	TuneRiderController*	controller;
	const char*				player_name;
	uint32					player_version;
};


// Passed with every audio block to the filter operation: the shape of the
// block. Valid for that call only.
struct filter_info {
	int32					sample_rate;
	int32					channels;
	int32					frames;
};

#endif // TUNERIDER_CONTROLLER_H
