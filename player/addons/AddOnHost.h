/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's part, played for one add-on outside playback (the validator's
 * checks, the styles, the panel and the settings commands, the benchmarks, the
 * project's own tests): the application and its main window, the player's
 * controller answering chosen magnitudes, with settings kept in memory, and
 * the add-on loaded from its file and driven through its records.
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
#include "analysis/PlayerController.h"
#include "analysis/SpectrumAnalyzer.h"
#include "settings/SettingsPlace.h"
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


class AddOnHost {
public:
	// With privateCopy, the add-on is loaded from a copy of its file, so that
	// every host in one process starts from a fresh load (settings at their
	// defaults); the copy goes with the host.
						AddOnHost(const std::string& path, bool privateCopy = false);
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

	// Sets every magnitude the controller answers to value.
	void				SetAll(uint16 value);

	BApplication*		app;
	TitleWindow*		window;
	MemorySettings		settings;
	// Answers magnitudes for any block, or with analyseBlock chosen, the
	// analysis of the one handed through Filter().
	uint16				magnitudes[SpectrumAnalyzer::kMagnitudeCount] = {};
	PlayerController	controller{settings};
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
