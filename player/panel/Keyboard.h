/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Keys from a terminal, one at a time: the terminal is switched to reading
 * single keys without echo while a Keyboard is open, and put back as it was on
 * every way out of the program, signals included.
 */
#ifndef KEYBOARD_H
#define KEYBOARD_H

#include <SupportDefs.h>


enum key_kind {
	KEY_NONE = 0,		// nothing within the time asked for, or a key not known
	KEY_CHARACTER,		// one byte, in Key::character
	KEY_UP,
	KEY_DOWN,
	KEY_LEFT,
	KEY_RIGHT,
	KEY_TAB,
	KEY_BACK_TAB,		// Shift-Tab
	KEY_ENTER,
	KEY_ESCAPE,
	KEY_END				// the terminal is gone: no more keys will come
};

// Held with a key, as a terminal tells them (Ctrl+Right, Alt+x); a control
// character (Ctrl+A) comes as the character itself.
enum {
	KEY_SHIFT = 1,
	KEY_ALT = 2,
	KEY_CTRL = 4
};

struct Key {
	key_kind	kind = KEY_NONE;
	char		character = 0;
	uint8		modifiers = 0;
};


class Keyboard {
public:
								Keyboard();
								~Keyboard();

			// Reads keys from input when it is a terminal; returns false, and
			// reads nothing, otherwise. Ctrl-C and Ctrl-\ still raise their
			// signals. One Keyboard at a time per program.
			bool				Open(int input);
			// Puts the terminal back; also done by the destructor.
			void				Close();
			bool				IsOpen() const { return fInput >= 0; }

			// Waits up to timeout milliseconds for a key, or until Wake().
			Key					Read(int timeout);
			// Ends a Read() in progress from another thread, or the next one.
			void				Wake();

	// For a stop by job control, from its signal handler: the terminal as it
	// was found while the shell has it, and raw again once continued.
	static	bool				LeaveRawMode();
	static	void				ReturnToRawMode();

	// Decodes the first key of bytes as a terminal sends them and tells how
	// many bytes it took; 0 when the bytes may be the start of a longer key.
	static	Key					Decode(const char* bytes, int32 length, int32* used);

private:
			bool				_Fill(int timeout);

			int					fInput;
			int					fWakePipe[2];
			char				fPending[64];
			int32				fPendingLength;
};

#endif // KEYBOARD_H
