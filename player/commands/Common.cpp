/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "Commands.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <DisplayText.h>

#include "SettingsStore.h"
#include "TerminalWindow.h"


const char* const kDefaultAddOn = "Pennonscope";
const char* const kNoSettingsFolder
	= "no settings folder: set HOME, XDG_CONFIG_HOME or --settings-dir";


namespace {

std::atomic<TerminalWindow*> sMessageWindow(nullptr);

} // namespace


// One line per problem, with the thing's name first. Both parts may come from
// files and add-ons, so they are shown the way a title would be.
void
Report(const std::string& name, const std::string& reason)
{
	std::string line = "tunerider: " + DisplayText(name.c_str(), 1000) + ": "
		+ DisplayText(reason.c_str(), 1000) + "\n";
	TerminalWindow* window = sMessageWindow.load();
	if (window != nullptr)
		window->WriteMessage(line);
	else
		fputs(line.c_str(), stderr);
}


void
ReportAboveStatusLine(TerminalWindow* window)
{
	sMessageWindow.store(window);
}


std::string
ProgramFolder()
{
	char path[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length <= 0)
		return ".";
	path[length] = '\0';
	char* slash = strrchr(path, '/');
	if (slash != nullptr)
		*slash = '\0';
	return path;
}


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


std::string
Shown(const char* text)
{
	return DisplayText(TerminalWindow::EscapeTitle(text != nullptr ? text : "").c_str(), 1000);
}


