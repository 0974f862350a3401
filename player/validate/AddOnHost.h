/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * What a validator test plays the player with, inside its child process: the
 * application and main window, a controller with settings in memory, and the
 * add-on loaded from its file.
 */
#ifndef VALIDATOR_HOST_H
#define VALIDATOR_HOST_H

#include <map>
#include <string>
#include <vector>

#include <Application.h>
#include <Message.h>
#include <Window.h>

#include "PluginRecords.h"
#include "SpectrumAnalyzer.h"
#include "TuneRiderController.h"


class ValidatorWindow : public BWindow {
public:
						ValidatorWindow();
	void				SetTitle(const char* title) override;

	int					titleChanges = 0;
	bool				retitledUnlocked = false;
};


// Answers mode 3 with magnitudes the test chose, or with the player's analysis
// of the block it was last handed; anything else with null.
class ValidatorController : public TuneRiderController {
public:
	const uint16*		SpectrumForBuffer(const short* samples, int32 mode) override;
	status_t			WriteSettings(const char* name, BMessage* settings) override;
	status_t			ReadSettings(const char* name, BMessage* settings) override;

	void				SetAll(uint16 value);

	uint16				magnitudes[512] = {};
	bool				answerNull = false;
	// When set, blocks handed through ValidatorHost::Filter() are analysed as
	// the player would.
	bool				analyseSamples = false;
	SpectrumAnalyzer	analyzer;
	const short*		block = nullptr;
	int32				blockFrames = 0;
	int32				blockChannels = 0;
	int32				blockRate = 44100;
	int					spectrumCalls = 0;

	std::map<std::string, BMessage> stored;
	int					writes = 0;
	int					reads = 0;
};


class ValidatorHost {
public:
						ValidatorHost(const std::string& path);
						~ValidatorHost();

	// dlopen with RTLD_NOW and the list's first descriptor; false with a reason.
	bool				Load(std::string* reason);

	const PluginOps*	Create();
	void				Destroy();
	void				FileChange(const char* name);
	// Hands one block of frames × channels samples to the filter.
	void				Filter(short* samples, int32 frames, int32 channels, int32 rate = 44100);
	std::string			Title() const { return window->Title(); }

	const std::string&	Path() const { return fPath; }
	void*				Handle() const { return fHandle; }
	get_plugin_list_func GetList() const { return fGetList; }

	BApplication*		app;
	ValidatorWindow*	window;
	ValidatorController	controller;
	plugin_info			info;
	const PluginDescriptor* descriptor = nullptr;
	const PluginOps*	ops = nullptr;
	void*				instance = nullptr;

private:
	std::string			fPath;
	void*				fHandle = nullptr;
	get_plugin_list_func fGetList = nullptr;
};

#endif // VALIDATOR_HOST_H
