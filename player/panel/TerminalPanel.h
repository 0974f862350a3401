/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * An add-on's configuration panel while the player plays: the view in a window
 * of its own, worked with the keyboard and drawn as text below the status
 * line.
 */
#ifndef TERMINAL_PANEL_H
#define TERMINAL_PANEL_H

#include <functional>
#include <string>
#include <vector>

#include "panel/Keyboard.h"

class BControl;
class BView;
class BWindow;


// Makes a new panel view, or null when there is none; the caller owns it.
typedef std::function<BView*()> PanelMaker;

struct TerminalPanelOptions {
	// The window whose lock keeps the panel's text and the status line from
	// writing over each other.
	BWindow*		mainWindow = nullptr;
	int				output = 1;
	// Output is a terminal with the status line on it: draw the panel below.
	bool			draw = false;
	// The terminal takes no UTF-8: the panel in ASCII stand-ins.
	bool			ascii = false;
	// Given the bytes that draw the panel again from the status line, or
	// empty once it is erased, under the main window's lock: a message
	// written above the status line moves both down and needs them.
	std::function<void(const std::string&)> drawn;
	// Called on the input thread once a key has worked a control of the
	// panel: the add-on's settings may have changed.
	std::function<void()> changed;
	// The keys that now do the actions of a key's help (names of
	// remote/KeyBindings' actions, by spaces: "next previous"), for the help
	// to show: false for the player's own keys, as the help names them; true
	// with the keys' names, or empty for none, which leaves the help out.
	std::function<bool(const char* actions, std::string* keys)> keysFor;
};


enum key_result {
	KEY_HANDLED = 0,
	KEY_QUIT,			// the user asked to end playback
	KEY_PAUSE,			// the user asked to pause or go on
	// With the panel closed: the song after or before, a seek back or forth
	// by a little or by a minute, the stream's volume and its mute.
	KEY_NEXT,
	KEY_PREVIOUS,
	KEY_SEEK_BACK,
	KEY_SEEK_FORWARD,
	KEY_SEEK_BACK_FAR,
	KEY_SEEK_FORWARD_FAR,
	KEY_VOLUME_DOWN,
	KEY_VOLUME_UP,
	KEY_MUTE,
	KEY_GAIN_UP,		// the user asked for a higher or a lower gain
	KEY_GAIN_DOWN
};


// Used from one thread, the player's input thread; the panel's own window
// thread handles the clicks.
class TerminalPanel {
public:
								TerminalPanel(const TerminalPanelOptions& options,
									const PanelMaker& makePanel);
								~TerminalPanel();

			// Places a new panel in a window of its own and shows it; false
			// when the add-on has none.
			bool				Open();
			// Deletes the window, and the panel with it.
			void				Close();
			bool				IsOpen() const { return fWindow != nullptr; }

			key_result			HandleKey(const Key& key);

			// The panel's text as drawn: its view tree, then the key help.
			std::vector<std::string> Text();
			// The key help in at most columns characters (any number when
			// negative): what does not fit is shortened or left out, the
			// keys that close the panel and quit last.
			std::string			Help(int columns) const;
			// Draws Text() below the status line, or the short help with the
			// panel closed.
			void				Redraw();
			// Takes everything drawn below the status line away again.
			void				Erase();

			BWindow*			Window() const { return fWindow; }

private:
			std::vector<BControl*> _Controls() const;
			void				_MoveFocus(int step);
			void				_ClickFocus(const char* bytes);
			void				_Click(BControl* control);
			void				_ClickNamed(const char* name);
			void				_ClickStyle(int step);
	static	bool				_IsShortcut(char character);
			void				_Shortcut(char character);
			void				_Write(const std::string& text, const std::string& drawing);

			TerminalPanelOptions	fOptions;
			PanelMaker			fMakePanel;
			BWindow*			fWindow;
			BView*				fPanel;
			int					fLinesDrawn;
			// Asked for a panel, the add-on had none: the help says so.
			bool				fNoPanel = false;
};


// Makes the add-on's panel with maker and writes it as an SVG picture to path.
// False with the reason in problem when there is no panel or the file cannot
// be written.
bool WritePanelPicture(const PanelMaker& maker, const std::string& path, std::string* problem);

#endif // TERMINAL_PANEL_H
