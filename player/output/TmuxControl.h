/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A tmux server told the feed's lines as a user option: one control-mode
 * client (tmux -C), started once and fed one command a line, so that no
 * process is started per line; setting the option redraws every status line
 * that shows it.
 */
#ifndef TMUX_CONTROL_H
#define TMUX_CONTROL_H

#include <sys/types.h>

#include <string>
#include <thread>


// Whether name is a user option tmux takes as it is: @ and letters, digits,
// - and _.
bool TmuxOptionName(const std::string& name);

// The command that sets option to value, as the client reads it: the value
// single-quoted, its #s doubled so that the status line shows them rather
// than reading styles in them.
std::string TmuxSetCommand(const std::string& option, const std::string& value);
// The same, appended to what command holds.
void AppendTmuxSetCommand(
	const std::string& option, const std::string& value, std::string* command);


class TmuxControl {
public:
	TmuxControl();
	~TmuxControl();

	// Attaches a control client to the server socketName names (tmux's
	// -L), or else the one $TMUX names, or tmux's default. False with
	// problem, as tmux tells it, when tmux will not attach.
	bool Start(const std::string& socketName, std::string* problem);

	// Where the commands go, one a line; -1 before Start().
	int Input() const { return fInput; }

private:
	void _Drain();

	pid_t fPid;
	int fInput;
	int fOutput;
	std::thread fDrain;
};

#endif // TMUX_CONTROL_H
