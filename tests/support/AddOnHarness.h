/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Plays the player's part for the tests: loads the built add-on with dlopen,
 * creates through its descriptor, and stands in for the player's controller.
 */
#ifndef ADD_ON_HARNESS_H
#define ADD_ON_HARNESS_H

#include <map>
#include <string>

#include <Application.h>
#include <Message.h>
#include <Window.h>

#include "PluginRecords.h"
#include "TuneRiderController.h"


// The controller a player would pass: magnitudes the test chooses, and a
// settings store in memory.
class FakeController : public TuneRiderController {
public:
	const uint16*		SpectrumForBuffer(const short* samples, int32 mode) override;
	status_t			WriteSettings(const char* name, BMessage* settings) override;
	status_t			ReadSettings(const char* name, BMessage* settings) override;

	void				SetAllMagnitudes(uint16 value);

	uint16				magnitudes[512] = {};
	bool				answerNull = false;
	int					spectrumCalls = 0;
	int32				lastMode = -1;
	const short*		lastSamples = nullptr;

	std::map<std::string, BMessage> stored;
	int					writes = 0;
	int					reads = 0;
};


// A main window that counts its title changes.
class CountingWindow : public BWindow {
public:
						CountingWindow();
	void				SetTitle(const char* title) override;

	int					titleChanges = 0;
	bool				lockedWhileRetitled = true;
};


// A private copy of the built add-on, so every instance of this class starts
// from a freshly loaded library with its settings at their defaults.
class LoadedAddOn {
public:
						LoadedAddOn();
						~LoadedAddOn();

	const PluginDescriptor* const* List();
	const PluginDescriptor* Descriptor() { return List()[0]; }

private:
	std::string			fPath;
	void*				fHandle = nullptr;
	get_plugin_list_func fGetList = nullptr;
};


// Application, main window, add-on and controller, with helpers for the steps
// a player takes.
class PlayerFixture {
public:
						PlayerFixture();
						~PlayerFixture();

	const PluginOps*	Create();
	void				Destroy();
	void				FileChange(const char* name);
	void				Block();
	void				Blocks(int count);
	std::string			Title() const { return window->Title(); }

	// Stores settings under "Pennonscope" for the next Create().
	void				Store(const BMessage& settings);
	const BMessage&		Stored() { return controller.stored["Pennonscope"]; }

	BApplication*		app;
	CountingWindow*		window;
	LoadedAddOn			addOn;
	FakeController		controller;
	plugin_info			info;
	void*				instance = nullptr;
	const PluginOps*	ops = nullptr;
	short				samples[2048] = {};
};

#endif // ADD_ON_HARNESS_H
