/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "remote/KeyBindings.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>


namespace {

// Keeps what each key does while playing as one list of bindings, seeded with the player's own
// keys and extended by Bind(). A key's name is turned into the same Key that the own keys are made
// of, and an action's text is checked against a table of names and bounds. Find() answers only
// from what Bind() made, while Listing() and KeysFor() merge both sorts and pass over an own key
// that a binding has taken. KeyName() and ActionText() turn the results back into text.
struct ActionName {
	const char* name;
	key_action action;
	// What the amount counts, when the action takes one, and its bounds.
	const char* amount;
	// Both bounds are inclusive. A lowest below 0 also makes ActionText() write a plus sign before
	// positive amounts.
	int lowest;
	int highest;
	const char* meaning;
};

// Every key_action needs a row here, as Listing() uses what FindAction() returns without testing
// for null. A null amount means that Bind() refuses text after the name.
const ActionName kActions[] = {
	{"quit", ACTION_QUIT, nullptr, 0, 0, "stop playing"},
	{"pause", ACTION_PAUSE, nullptr, 0, 0, "pause, and play on again"},
	{"next", ACTION_NEXT, nullptr, 0, 0, "the next song"},
	{"previous", ACTION_PREVIOUS, nullptr, 0, 0,
		"the song before, or this one again after its first 3 s"},
	{"seek", ACTION_SEEK, "SECONDS", -86400, 86400, "seek back or forth"},
	{"volume", ACTION_VOLUME, "PERCENT", -100, 100, "the stream's volume lower or higher"},
	{"mute", ACTION_MUTE, nullptr, 0, 0, "mute the stream, and sound it again"},
	{"gain", ACTION_GAIN, "DB", -80, 80, "a lower or higher gain, stored"},
	{"panel", ACTION_PANEL, nullptr, 0, 0, "open and close the add-on's panel"},
	{"style", ACTION_STYLE, "STEPS", -1, 1, "the previous or the next style button"},
	{"title-part", ACTION_TITLE_PART, "NUMBER", 1, 5,
		"check box 1 to 5: showTRBefore, showTitleBefore, showFFT, showTR, showTitle"},
	{"downsample", ACTION_DOWNSAMPLE, nullptr, 0, 0, "the downSample check box"},
	{"ignore", ACTION_IGNORE, nullptr, 0, 0, "nothing: the key is let go"},
};


const ActionName*
FindAction(key_action action)
{
	for (const ActionName& known : kActions) {
		if (known.action == action)
			return &known;
	}
	return nullptr;
}


Key
CharacterKey(char character)
{
	Key key;
	key.kind = KEY_CHARACTER;
	key.character = character;
	return key;
}


Key
KindKey(key_kind kind)
{
	Key key;
	key.kind = kind;
	return key;
}


// The player's own keys, as panel/TerminalPanel answers them.
struct OwnKey {
	Key key;
	BoundAction action;
};

// Built afresh at each call and never changed by bindings, so KeysFor() can still ask what a key
// did before it was bound.
std::vector<OwnKey>
OwnKeys()
{
	std::vector<OwnKey> keys = {
		{CharacterKey('q'), {ACTION_QUIT, 0}},
		{CharacterKey(' '), {ACTION_PAUSE, 0}},
		{CharacterKey('n'), {ACTION_NEXT, 0}},
		{CharacterKey('p'), {ACTION_PREVIOUS, 0}},
		{KindKey(KEY_LEFT), {ACTION_SEEK, -5}},
		{KindKey(KEY_RIGHT), {ACTION_SEEK, 5}},
		{KindKey(KEY_DOWN), {ACTION_SEEK, -60}},
		{KindKey(KEY_UP), {ACTION_SEEK, 60}},
		{CharacterKey('-'), {ACTION_VOLUME, -5}},
		{CharacterKey('+'), {ACTION_VOLUME, 5}},
		{CharacterKey('='), {ACTION_VOLUME, 5}},
		{CharacterKey('m'), {ACTION_MUTE, 0}},
		{CharacterKey('{'), {ACTION_GAIN, -3}},
		{CharacterKey('}'), {ACTION_GAIN, 3}},
		{CharacterKey('c'), {ACTION_PANEL, 0}},
		{CharacterKey('['), {ACTION_STYLE, -1}},
		{CharacterKey(']'), {ACTION_STYLE, 1}},
	};
	// The digit is the amount too: '3' - '0' gives title part 3, within the 1 to 5 that the table
	// allows.
	for (char digit = '1'; digit <= '5'; digit++)
		keys.push_back({CharacterKey(digit), {ACTION_TITLE_PART, digit - '0'}});
	keys.push_back({CharacterKey('d'), {ACTION_DOWNSAMPLE, 0}});
	return keys;
}


bool
SameKey(const Key& one, const Key& other)
{
	// The modifiers must match exactly. The character counts only for KEY_CHARACTER, as the other
	// kinds are told apart by kind alone.
	return one.kind == other.kind && one.modifiers == other.modifiers
		&& (one.kind != KEY_CHARACTER || one.character == other.character);
}


bool
SameAction(const BoundAction& one, const BoundAction& other)
{
	return one.action == other.action && one.amount == other.amount;
}


// Names are matched without regard to case. Where two rows give the same key, KeyName() answers
// with the shorter: "Return" is listed as "Enter".
const struct {
	const char* name;
	key_kind kind;
	char character;
} kNamedKeys[] = {
	{"Space", KEY_CHARACTER, ' '},
	{"Enter", KEY_ENTER, 0},
	{"Return", KEY_ENTER, 0},
	{"Tab", KEY_TAB, 0},
	{"Esc", KEY_ESCAPE, 0},
	{"Escape", KEY_ESCAPE, 0},
	{"Up", KEY_UP, 0},
	{"Down", KEY_DOWN, 0},
	{"Left", KEY_LEFT, 0},
	{"Right", KEY_RIGHT, 0},
	{"Backspace", KEY_CHARACTER, 0x7f},
};

const struct {
	const char* prefix;
	uint8 modifier;
} kModifiers[] = {
	{"Ctrl+", KEY_CTRL},
	{"Alt+", KEY_ALT},
	{"Shift+", KEY_SHIFT},
};


// The key called name; false for a name of none.
bool
ParseKey(const std::string& name, Key* key, std::string* problem)
{
	std::string rest = name;
	uint8 modifiers = 0;
	// Takes prefixes off in any order until a whole pass finds none: "Alt+Ctrl+x" loses "Alt+" in
	// the first pass and "Ctrl+" in the second. A prefix must have something after it, so "Ctrl++"
	// is the plus key with Ctrl, while "Ctrl+" alone is no key.
	for (bool peeled = true; peeled;) {
		peeled = false;
		for (const auto& modifier : kModifiers) {
			size_t length = strlen(modifier.prefix);
			if (rest.size() > length && strncasecmp(rest.c_str(), modifier.prefix, length) == 0) {
				modifiers |= modifier.modifier;
				rest = rest.substr(length);
				peeled = true;
			}
		}
	}
	*key = Key();
	// Printable ASCII without the space, which has to be named. The case of a single character is
	// kept, so "x" and "X" are different keys.
	if (rest.size() == 1 && (unsigned char)rest[0] > 0x20 && (unsigned char)rest[0] < 0x7f)
		*key = CharacterKey(rest[0]);
	for (const auto& named : kNamedKeys) {
		if (strcasecmp(rest.c_str(), named.name) == 0) {
			key->kind = named.kind;
			key->character = named.character;
		}
	}
	if (key->kind == KEY_NONE) {
		*problem = "no key '" + name
			+ "'; a key is one character, or Space, Enter, Tab, Esc, "
			  "Up, Down, Left, Right or Backspace, after Ctrl+, Alt+ or Shift+ as it is held";
		return false;
	}
	// A terminal sends these as characters of their own.
	if (key->kind == KEY_CHARACTER && (modifiers & KEY_CTRL) != 0 && isalpha(key->character)) {
		// "Ctrl+r" becomes 'R' - 'A' + 1 = 18. The modifier is then dropped, as the character
		// already carries it and SameKey() would otherwise see another key.
		key->character = (char)(toupper(key->character) - 'A' + 1);
		modifiers &= ~KEY_CTRL;
	}
	if (key->kind == KEY_CHARACTER && (modifiers & KEY_SHIFT) != 0 && isalpha(key->character)) {
		key->character = (char)toupper(key->character);
		modifiers &= ~KEY_SHIFT;
	}
	// Only Shift by itself makes a back tab; with Ctrl or Alt held too, the key stays KEY_TAB with
	// its modifiers.
	if (key->kind == KEY_TAB && modifiers == KEY_SHIFT) {
		key->kind = KEY_BACK_TAB;
		modifiers = 0;
	}
	// Has to follow the Ctrl step, which turns Ctrl+C into 3 and Ctrl+Z into 0x1a. Other modifiers
	// make no difference: Alt+Ctrl+C is refused as well.
	if (key->kind == KEY_CHARACTER
		&& (key->character == 3 || key->character == 0x1c || key->character == 0x1a)) {
		*problem =
			name + " is a signal to the player (it stops or suspends it); it cannot be bound";
		return false;
	}
	key->modifiers = modifiers;
	return true;
}

} // namespace


KeyBindings::KeyBindings()
{
	// These entries are marked as not made by Bind(), so Find() passes over them.
	for (const OwnKey& own : OwnKeys())
		fBindings.push_back({own.key, own.action, false});
}


std::vector<std::string>
KeyBindings::ActionNames()
{
	std::vector<std::string> names;
	for (const ActionName& known : kActions)
		names.push_back(known.name);
	return names;
}


KeyBindings::BindResult
KeyBindings::Bind(const std::string& keyName, const std::string& actionText, std::string* problem)
{
	Key key;
	if (!ParseKey(keyName, &key, problem))
		return kNoSuchKey;
	// The name ends at the first blank and the amount starts at the next character that is not
	// one: "seek   +60" gives "seek" and "+60". Blanks after a lone name leave the amount empty,
	// so "quit " is still quit.
	size_t space = actionText.find_first_of(" \t");
	std::string name = actionText.substr(0, space);
	std::string amount;
	if (space != std::string::npos) {
		size_t start = actionText.find_first_not_of(" \t", space);
		amount = start == std::string::npos ? "" : actionText.substr(start);
	}
	const ActionName* known = nullptr;
	for (const ActionName& action : kActions) {
		// Unlike key names, action names must match in case.
		if (name == action.name)
			known = &action;
	}
	if (known == nullptr) {
		*problem = "no action '" + name + "'";
		return kNoSuchAction;
	}
	BoundAction bound;
	bound.action = known->action;
	if (known->amount != nullptr) {
		char* end = nullptr;
		errno = 0;
		long number = strtol(amount.c_str(), &end, 10);
		// The whole amount must be a number: "5s" stops strtol() early, and a value too large for
		// a long sets errno, which is why it is cleared first. The bounds also keep the number
		// within an int for the cast below.
		if (amount.empty() || *end != '\0' || errno != 0 || number < known->lowest
			|| number > known->highest || number == 0) {
			*problem = std::string(known->name) + " takes " + known->amount + ", "
				+ std::to_string(known->lowest) + " to " + std::to_string(known->highest)
				+ " but not 0 (" + known->name + " +1), not '" + amount + "'";
			return kBadAmount;
		}
		bound.amount = (int)number;
	} else if (!amount.empty()) {
		*problem = std::string(known->name) + " takes nothing after it, not '" + amount + "'";
		return kBadAmount;
	}
	// A key bound twice keeps one entry, and the later binding wins.
	for (Binding& binding : fBindings) {
		if (binding.own && SameKey(binding.key, key)) {
			binding.action = bound;
			return kBound;
		}
	}
	// The player's own entry for this key stays in the list; Listing() and KeysFor() hide it by
	// asking Find().
	fBindings.push_back({key, bound, true});
	return kBound;
}


// The pointer leads into fBindings, so it holds only until the next Bind(), which may move or
// overwrite the entry.
const BoundAction*
KeyBindings::Find(const Key& key) const
{
	for (const Binding& binding : fBindings) {
		if (binding.own && SameKey(binding.key, key))
			return &binding.action;
	}
	return nullptr;
}


std::vector<KeyBindings::Listed>
KeyBindings::Listing() const
{
	std::vector<BoundAction> actions;
	// Actions are the same only with the same amount: '+' and '=' share one "volume +5" row, while
	// a bound "seek +30" gets its own.
	auto add = [&actions](const BoundAction& action) {
		for (const BoundAction& listed : actions) {
			if (SameAction(listed, action))
				return;
		}
		actions.push_back(action);
	};
	for (const OwnKey& own : OwnKeys())
		add(own.action);
	for (const Binding& binding : fBindings)
		add(binding.action);
	std::vector<Listed> listing;
	for (const BoundAction& action : actions) {
		Listed listed;
		listed.action = ActionText(action);
		listed.meaning = FindAction(action.action)->meaning;
		// An action whose keys were all taken over is still listed, with no keys.
		for (const Binding& binding : fBindings) {
			// A key a binding took over does what the binding says.
			bool taken = !binding.own && Find(binding.key) != nullptr;
			if (!taken && SameAction(binding.action, action))
				listed.keys.push_back(KeyName(binding.key));
		}
		listing.push_back(listed);
	}
	return listing;
}


bool
KeyBindings::KeysFor(const char* actions, std::string* keys) const
{
	std::vector<key_action> named;
	std::string words = actions;
	// Splits at single spaces; a word that is no action's name is skipped.
	for (size_t start = 0; start < words.size();) {
		size_t end = words.find(' ', start);
		if (end == std::string::npos)
			end = words.size();
		std::string word = words.substr(start, end - start);
		for (const ActionName& known : kActions) {
			if (word == known.name)
				named.push_back(known.action);
		}
		start = end + 1;
	}
	auto names = [&named](key_action action) {
		for (key_action one : named) {
			if (one == action)
				return true;
		}
		return false;
	};
	// A binding counts in two ways: it does one of the named actions, or it took a key that did
	// one. For "quit", both "x = quit" and "q = ignore" count. Amounts are not compared.
	bool touched = false;
	for (const Binding& binding : fBindings) {
		if (!binding.own)
			continue;
		touched = touched || names(binding.action.action);
		for (const OwnKey& own : OwnKeys())
			touched = touched || (names(own.action.action) && SameKey(own.key, binding.key));
	}
	if (!touched)
		return false;
	// keys is written only when the answer is true, and may then be empty: after "q = ignore"
	// alone, nothing quits.
	keys->clear();
	for (const Binding& binding : fBindings) {
		bool taken = !binding.own && Find(binding.key) != nullptr;
		if (!taken && names(binding.action.action))
			*keys += (keys->empty() ? "" : "/") + KeyName(binding.key);
	}
	return true;
}


std::string
KeyBindings::KeyName(const Key& key)
{
	std::string name;
	if ((key.modifiers & KEY_CTRL) != 0)
		name += "Ctrl+";
	if ((key.modifiers & KEY_ALT) != 0)
		name += "Alt+";
	if ((key.modifiers & KEY_SHIFT) != 0)
		name += "Shift+";
	unsigned char character = key.character;
	switch (key.kind) {
		case KEY_CHARACTER:
			if (character == ' ')
				return name + "Space";
			if (character == 0x7f)
				return name + "Backspace";
			// Undoes the Ctrl step of ParseKey(): 18 is 'A' + 17, "Ctrl+R".
			if (character >= 1 && character <= 26)
				return name + "Ctrl+" + (char)('A' + character - 1);
			return name + (char)character;
		case KEY_UP:
			return name + "Up";
		case KEY_DOWN:
			return name + "Down";
		case KEY_LEFT:
			return name + "Left";
		case KEY_RIGHT:
			return name + "Right";
		case KEY_TAB:
			return name + "Tab";
		case KEY_BACK_TAB:
			return name + "Shift+Tab";
		case KEY_ENTER:
			return name + "Enter";
		case KEY_ESCAPE:
			return name + "Esc";
		default:
			return name + "?";
	}
}


std::string
ActionText(const BoundAction& action)
{
	const ActionName* known = FindAction(action.action);
	std::string text = known != nullptr ? known->name : "?";
	if (known != nullptr && known->amount != nullptr) {
		// Seek by 60 reads "seek +60" and title part 3 "title-part 3"; a negative amount brings
		// its own sign. Bind() takes either form back.
		bool signed_ = known->lowest < 0;
		text += " " + std::string(signed_ && action.amount > 0 ? "+" : "")
			+ std::to_string(action.amount);
	}
	return text;
}
