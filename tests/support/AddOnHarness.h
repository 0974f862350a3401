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


// Counts what the add-on asks of the host's controller, which answers it.
class CountingController : public TuneRiderController {
public:
	explicit			CountingController(TuneRiderController* answers)
							: fAnswers(answers) {}

	const uint16*		SpectrumForBuffer(const short* samples, int32 mode) override
						{
							calls++;
							lastMode = mode;
							lastSamples = samples;
							return fAnswers->SpectrumForBuffer(samples, mode);
						}
	status_t			WriteSettings(const char* name, BMessage* settings) override
							{ return fAnswers->WriteSettings(name, settings); }
	status_t			ReadSettings(const char* name, BMessage* settings) override
							{ return fAnswers->ReadSettings(name, settings); }

	int					calls = 0;
	int32				lastMode = -1;
	const short*		lastSamples = nullptr;

private:
	TuneRiderController* fAnswers;
};


// A fresh load of the built add-on (settings at their defaults), with the
// steps a player takes; the add-on is handed asked, which counts its asks of
// the host's controller.
class PlayerFixture : public AddOnHost {
public:
						PlayerFixture();
	// The instance goes before asked, which it still asks on its way out.
						~PlayerFixture() override;

	void				Block();
	void				Blocks(int count);

	// Stores settings under "Pennonscope" for the next Create().
	void				Store(const BMessage& settings);
	const BMessage&		Stored() { return settings.stored["Pennonscope"]; }

	short				samples[2048] = {};
	CountingController	asked{&controller};
};

#endif // ADD_ON_HARNESS_H
