/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's own text settings file, tunerider.conf in the settings
 * folder: the player's settings, which a playing player takes at once, and
 * the defaults of its options, which the command line wins over. The
 * add-ons' settings stay in their messages beside it.
 */
#ifndef PLAYER_CONFIG_H
#define PLAYER_CONFIG_H

#include <set>
#include <string>
#include <vector>

#include "commands/Commands.h"
#include "remote/KeyBindings.h"
#include "settings/PlayerSettings.h"

class SettingsStore;


static const char* const kConfigFileName = "tunerider.conf";
// The section that binds keys to the player's actions.
static const char* const kKeysSection = "keys";


// One key of the file; a new key is one more of these in ConfigKeys().
struct ConfigKey {
	const char*			key;
	const char*			byDefault;	// as the file spells it
	const char*			values;		// what it takes, as messages say it
	const char*			meaning;
	// The option it is the default of, as Options::given names it; null for
	// a setting of the player's own.
	const char*			option;
	// Takes text into options or settings; false for a value it does not
	// take, which then changes nothing.
	bool				(*take)(const std::string& text, Options* options,
							PlayerSettings* settings);
};

const std::vector<ConfigKey>& ConfigKeys();
const ConfigKey* FindConfigKey(const std::string& key);


struct ConfigProblem {
	int					line;
	std::string			reason;
};

// Takes the entries of text outside any section into settings, and into
// options those of options not in given; with bindings, the [keys] section
// into those. A line that is wrong is left out with one problem that says
// what was meant; the rest applies.
void TakeConfig(const std::string& text, const std::set<std::string>& given, Options* options,
	PlayerSettings* settings, std::vector<ConfigProblem>* problems,
	KeyBindings* bindings = nullptr);

// The file's text, after the player's settings stored as a message by an
// earlier version were taken over into it once. False, with the reason in
// problem, when it cannot be read; text is then empty.
bool ReadConfigText(const SettingsStore& store, std::string* text, std::string* problem);

// TakeConfig() with the file of store, each problem told under
// PATH:LINE when tell is set.
void ReadPlayerConfig(const SettingsStore& store, const std::set<std::string>& given,
	Options* options, PlayerSettings* settings, bool tell);

// Writes KEY = VALUE into the file, every other line as it was.
status_t StoreConfigValue(const SettingsStore& store, const std::string& key,
	const std::string& value, std::string* problem);

#endif // PLAYER_CONFIG_H
