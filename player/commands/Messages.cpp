/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * What the player tells its user: one line per problem, above the status line
 * while there is one.
 */
#include "commands/Commands.h"

#include <stdio.h>

#include <atomic>

#include <DisplayText.h>

#include "output/TerminalWindow.h"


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
Shown(const char* text)
{
	return DisplayText(TerminalWindow::EscapeTitle(text != nullptr ? text : "").c_str(), 1000);
}
