/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The setting keys of the add-ons the player knows, each spelled once, here:
 * the friendly names the settings commands take for them, and the settings
 * the player itself stores for an add-on it drives (the validator's checks,
 * the styles, the benchmarks).
 */
#ifndef KNOWN_KEYS_H
#define KNOWN_KEYS_H

#include <Message.h>

#include <string>
#include <vector>


// Pennonscope's keys.
extern const char* const kPennonscopeStyleKey;
extern const char* const kPennonscopeTuneRiderBeforeKey;
extern const char* const kPennonscopeTitleBeforeKey;
extern const char* const kPennonscopeBargraphKey;
extern const char* const kPennonscopeTuneRiderAfterKey;
extern const char* const kPennonscopeTitleAfterKey;
extern const char* const kPennonscopeCadenceKey;


struct FriendlyKey {
	const char*	friendly;
	const char*	key;
	type_code	type;
	const char*	meaning;
};

// The friendly names the player knows for the keys that the add-on of that
// descriptor name stores; empty for an add-on it does not know. The player's
// own are commands/PlayerConfig's.
std::vector<FriendlyKey> FriendlyKeys(const std::string& name);

// The add-on's own key for word, a friendly name or already a key; null entry
// (friendly null) when word is no friendly name.
FriendlyKey FindFriendly(const std::string& name, const std::string& word);

// Pennonscope's settings under which the title is the bargraph alone, in style,
// working on one block in 3 × cadence + 1.
BMessage BargraphOnlySettings(int32 style, int32 cadence = 0);

#endif // KNOWN_KEYS_H
