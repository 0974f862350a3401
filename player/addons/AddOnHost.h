/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's part, played for one add-on outside playback (the validator's
 * checks, the styles, the panel and the settings commands, the benchmarks, the
 * project's own tests): the application and its main window, a controller
 * with chosen magnitudes and settings kept in memory, and the add-on loaded
 * from its file and driven through its records.
 */
#ifndef ADD_ON_HOST_H
#define ADD_ON_HOST_H

#include <map>
#include <memory>
#include <string>

#include <Application.h>
#include <Message.h>
#include <Window.h>

#include "addons/AddOnInstance.h"
#include "addons/KnownKeys.h"
#include "addons/SharedLibrary.h"
#include "analysis/SpectrumAnalyzer.h"
#include "PluginRecords.h"
#include "TuneRiderController.h"


// The main window; counts its title changes and notices one made unlocked.
class TitleWindow : public BWindow {
public:
						TitleWindow();
	void				SetTitle(const char* title) override;

	int					titleChanges = 0;
	bool				retitledUnlocked = false;
};


// Answers mode 3 with magnitudes chosen by its user, or with the player's
// analysis of the block it was last handed; anything else with null.
class HostController : public TuneRiderController {
public:
	const uint16*		SpectrumForBuffer(const short* samples, int32 mode) override;
	status_t			WriteSettings(const char* name, BMessage* settings) override;
	status_t			ReadSettings(const char* name, BMessage* settings) override;

	void				SetAll(uint16 value);

	uint16				magnitudes[512] = {};
	bool				answerNull = false;
	// When set, blocks handed through AddOnHost::Filter() are analysed as the
	// player would.
	bool				analyseSamples = false;
	SpectrumAnalyzer	analyzer;
	const short*		block = nullptr;
	int32				blockFrames = 0;
	int32				blockChannels = 0;
	int32				blockRate = 44100;

	std::map<std::string, BMessage> stored;
	int					writes = 0;
	int					reads = 0;
};


class AddOnHost {
public:
	// With privateCopy, the add-on is loaded from a copy of its file, so that
	// every host in one process starts from a fresh load (settings at their
	// defaults); the copy goes with the host. The add-on is handed
	// ownController when one is given, which must outlive the host, and the
	// host's own controller otherwise.
						AddOnHost(const std::string& path, bool privateCopy = false,
							TuneRiderController* ownController = nullptr);
	virtual				~AddOnHost();

	// Loads the library (SharedLibrary) and takes the list's first descriptor;
	// false with a reason.
	bool				Load(std::string* reason);

	const PluginOps*	Create();
	void				Destroy();
	void				FileChange(const char* name);
	// Hands one block of frames × channels samples to the filter.
	void				Filter(short* samples, int32 frames, int32 channels, int32 rate = 44100);
	std::string			Title() const { return window->Title(); }
	// The instance's operations, or null without one.
	const PluginOps*	Ops() const { return fAddOn.Operations(); }
	// The instance itself, for a caller that times its blocks.
	AddOnInstance&		AddOn() { return fAddOn; }

	// The add-on's own file, and the one loaded (its copy, with privateCopy).
	const std::string&	Path() const { return fPath; }
	const std::string&	LoadedPath() const { return fLoadedPath; }
	get_plugin_list_func GetList() const { return fGetList; }

	BApplication*		app;
	TitleWindow*		window;
	HostController		controller;
	// What the next Create() hands the add-on; the validator's and the
	// tests' deliberate misuses of the records take it too.
	plugin_info			info;
	const PluginDescriptor* descriptor = nullptr;

private:
			std::string	fPath;
			std::string	fLoadedPath;
			bool		fPrivateCopy;
			std::unique_ptr<SharedLibrary> fLibrary;
			AddOnInstance fAddOn;
			get_plugin_list_func fGetList = nullptr;
};

#endif // ADD_ON_HOST_H
