/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/Commands.h"

#include <memory>

#include <Application.h>

#include "addons/AddOnProbe.h"
#include "analysis/PlayerController.h"
#include "output/TerminalWindow.h"
#include "panel/TerminalPanel.h"
#include "playback/Player.h"
#include "settings/SettingsStore.h"


// The add-on's panel as it would open now, with the stored settings, drawn.
int
RunPanel(const Options& options)
{
	std::string settingsFolder = SettingsFolder(options);
	std::unique_ptr<SettingsStore> store;
	// Without a settings folder the store stays null, and the controller below is made with that
	// null; this alone does not fail the command.
	if (!settingsFolder.empty())
		store.reset(new SettingsStore(settingsFolder));
	bool failed = false;
	// Report only prints, while this also decides the exit status: a problem passed to plain
	// Report still leaves the result 0.
	ProblemReporter fail = [&failed](const std::string& name, const std::string& reason) {
		failed = true;
		Report(name, reason);
	};
	// Before the process has threads: the files are looked at in children.
	std::string addOnPath = FindNamedAddOn(AddOnFolder(options), options.addOnName, Report, fail);

	// The application and its window come before the add-on is opened, since an add-on looks them
	// up.
	BApplication application("application/x-vnd.pennonscope-tunerider");
	TerminalWindow* window = new TerminalWindow(TerminalWindowOptions());
	PlayerController controller(store.get(), Report);
	std::unique_ptr<Player> player(new Player(PlayerOptions(), window, &controller, fail));

	const PluginDescriptor* chosen = nullptr;
	std::unique_ptr<AddOnFile> addOn;
	if (!addOnPath.empty())
		addOn = OpenChosenAddOn(addOnPath, options.addOnName, fail, &chosen);
	if (addOn && player->Attach(chosen, addOn->Path())) {
		Player* attached = player.get();
		// Holds a plain pointer to the player, so it may be called only while the instance is
		// attached, before Detach() below.
		PanelMaker maker = [attached]() {
			return MakeAddOnPanel(attached->Operations(), attached->Instance());
		};
		std::string problem;
		if (attached->Operations()->configure == nullptr)
			fail(options.addOnName, "the add-on has no configuration panel");
		else if (!WritePanelPicture(maker, options.panelPicture, &problem))
			fail(options.panelPicture, problem);
		player->Detach();
	}
	// The player goes before the add-on's file, whose descriptor it was attached with, and before
	// the window it was given.
	player.reset();
	addOn.reset();
	if (window->Lock())
		window->Quit();
	return failed ? kExitFailed : 0;
}
