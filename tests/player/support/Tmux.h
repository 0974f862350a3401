/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A real terminal for tests: a tmux server of their own, with one pane.
 */
#ifndef TMUX_H
#define TMUX_H

#include <string>
#include <vector>

#include "RunTunerider.h"


// Runs a program (no shell) and returns its standard output. A program that
// leaves a daemon behind (tmux starting its server) gets no pipe to keep open:
// capture false sends its output to /dev/null.
std::string Command(std::vector<std::string> arguments, int* status = nullptr,
	bool capture = true);


// A tmux server of its own, on a socket no other test or user shares, killed
// at the end whatever happens. Panes stay when their program ends.
class TmuxServer {
public:
						TmuxServer();
						~TmuxServer();

	// Starts program in a pane of width by height; tmux's exit status.
	int					Start(const std::vector<std::string>& program, int width = 160,
							int height = 10);

	std::string			Display(const char* format);
	std::string			Screen();
	// The pane's rows from the first, scrolled off or not; with joinWrapped,
	// a line the terminal wrapped is one.
	std::string			History(bool joinWrapped);
	// Keys as tmux send-keys names them (Tab, Escape, C-c, or text).
	void				SendKeys(const std::vector<std::string>& keys);

	// Polls until the pane's title is expected or a generous time has passed.
	// seen collects every title that showed meanwhile.
	std::string			WaitForTitle(const std::string& expected,
							std::vector<std::string>* seen);
	// Polls until the screen holds text or a generous time has passed.
	bool				WaitForScreen(const std::string& text);

private:
	ScratchFolder		fFolder;
	std::string			fSocket;
	std::string			fSocketPath;
};

#endif // TMUX_H
