/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Plays the player's part for the tests: a private copy of the built add-on,
 * loaded with dlopen and created through its descriptor, with a controller
 * that answers what the test chooses.
 */
#ifndef ADD_ON_HARNESS_H
#define ADD_ON_HARNESS_H

#include "addons/AddOnHost.h"


// A fresh load of the built add-on (settings at their defaults), with the
// steps a player takes.
class PlayerFixture : public AddOnHost {
public:
						PlayerFixture();

	void				Block();
	void				Blocks(int count);

	// Stores settings under "Pennonscope" for the next Create().
	void				Store(const BMessage& settings);
	const BMessage&		Stored() { return controller.stored["Pennonscope"]; }

	short				samples[2048] = {};
};

#endif // ADD_ON_HARNESS_H
