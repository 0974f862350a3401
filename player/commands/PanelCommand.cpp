/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "Commands.h"

#include <memory>

#include <Application.h>

#include "AddOnLoader.h"
#include "PanelHost.h"
#include "Player.h"
#include "PlayerController.h"
#include "SettingsStore.h"
#include "TerminalWindow.h"


// The add-on's panel as it would open now, with the stored settings, drawn.
int
RunPanel(const Options& options)
{
	std::string settingsFolder = SettingsFolder(options);
	std::unique_ptr<SettingsStore> store;
	if (!settingsFolder.empty())
		store.reset(new SettingsStore(settingsFolder));
	BApplication application("application/x-vnd.pennonscope-tunerider");
	TerminalWindow* window = new TerminalWindow(TerminalWindowOptions());
	PlayerController controller(store.get(), Report);
	bool failed = false;
	ProblemReporter fail = [&failed](const std::string& name, const std::string& reason) {
		failed = true;
		Report(name, reason);
	};
	std::unique_ptr<Player> player(new Player(PlayerOptions(), window, &controller, fail));

	std::string folder = AddOnFolder(options);
	std::vector<std::unique_ptr<AddOnFile>> addOns;
	std::string problem;
	if (!OpenAddOns(folder, Report, &addOns, &problem))
		fail(folder, problem);
	const AddOnFile* file;
	const PluginDescriptor* chosen = FindDescriptor(addOns, options.addOnName.c_str(), &file);
	if (chosen == nullptr)
		fail(options.addOnName, "no such add-on in " + folder);
	else if (player->Attach(chosen, file->Path())) {
		Player* attached = player.get();
		PanelMaker maker = [attached]() {
			return attached->Operations()->configure(attached->Instance());
		};
		if (!WritePanelPicture(maker, options.panelPicture, &problem))
			fail(options.panelPicture, problem);
		player->Detach();
	}
	player.reset();
	addOns.clear();
	if (window->Lock())
		window->Quit();
	return failed ? kExitFailed : 0;
}
