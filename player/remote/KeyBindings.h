/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Which key does what while playing: the player's own keys, and the keys a
 * user binds in the [keys] section of tunerider.conf, each to an action of
 * the player's, by name ("x = quit", "Ctrl+Right = seek +60").
 */
#ifndef KEY_BINDINGS_H
#define KEY_BINDINGS_H

#include <string>
#include <vector>

#include "panel/Keyboard.h"


enum key_action {
	ACTION_IGNORE = 0,	// the key does nothing
	ACTION_QUIT,
	ACTION_PAUSE,
	ACTION_NEXT,
	ACTION_PREVIOUS,
	ACTION_SEEK,		// by amount seconds
	ACTION_VOLUME,		// by amount percent
	ACTION_MUTE,
	ACTION_GAIN,		// by amount dB
	// The add-on's panel, and what its own keys click: a style button
	// amount steps on, title part amount, the downsample box.
	ACTION_PANEL,
	ACTION_STYLE,
	ACTION_TITLE_PART,
	ACTION_DOWNSAMPLE
};


struct BoundAction {
	key_action			action = ACTION_IGNORE;
	int					amount = 0;
};


class KeyBindings {
public:
	// One action with the keys that do it, for `tunerider keys`.
	struct Listed {
		std::string			action;		// as a binding names it
		std::string			meaning;
		std::vector<std::string> keys;	// by name
	};

								KeyBindings();

			enum BindResult { kBound, kNoSuchKey, kNoSuchAction, kBadAmount };

			// Binds the key named keyName ("x", "Space", "Ctrl+Right") to the
			// action named actionText ("quit", "seek +60", "ignore"), in
			// place of what the key did. Anything but kBound binds nothing,
			// and problem says what is wrong and what is meant.
			BindResult			Bind(const std::string& keyName, const std::string& actionText,
									std::string* problem);

	// The actions' names, as a binding starts.
	static	std::vector<std::string> ActionNames();

			// What key was bound to by Bind(); null for a key that does what
			// the player's own keys do.
			const BoundAction*	Find(const Key& key) const;

			// Every action the player knows, with the keys that do it now,
			// and the actions of bindings beyond those (seek +30).
			std::vector<Listed>	Listing() const;

			// For the key help (TerminalPanelOptions::keysFor): whether a binding
			// changed what a key of the actions named does, and then the keys
			// that do them now, by name, joined by '/'.
			bool				KeysFor(const char* actions, std::string* keys) const;

	// The name of key, as Bind() takes it.
	static	std::string			KeyName(const Key& key);

private:
			struct Binding {
				Key				key;
				BoundAction		action;
				bool			own;		// made by Bind()
			};

			std::vector<Binding> fBindings;
};

// The name of action as a binding gives it: "seek +60", "quit".
std::string ActionText(const BoundAction& action);

#endif // KEY_BINDINGS_H
