/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Where the player finds things: its own folder, the add-ons and the settings,
 * each chosen on the command line or found from where the program is.
 */
#include "commands/Commands.h"

#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/SettingsStore.h"


const char* const kDefaultAddOn = "Pennonscope";
const char* const kNoSettingsFolder
	= "no settings folder: set HOME, XDG_CONFIG_HOME or --settings-dir";


namespace {

// add-ons beside the program in a build folder, lib/tunerider/add-ons under the
// prefix once installed.
std::string
DefaultAddOnFolder()
{
	std::string folder = ProgramFolder();
	std::string beside = folder + "/add-ons";
	struct stat info;
	if (stat(beside.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
		return beside;
	std::string installed = folder + "/" TUNERIDER_INSTALLED_ADD_ONS;
	char resolved[PATH_MAX];
	return realpath(installed.c_str(), resolved) != nullptr ? resolved : installed;
}

} // namespace


std::string
AddOnFolder(const Options& options)
{
	return options.addOnFolder.empty() ? DefaultAddOnFolder() : options.addOnFolder;
}


std::string
SettingsFolder(const Options& options)
{
	return options.settingsFolder.empty() ? DefaultSettingsFolder() : options.settingsFolder;
}
