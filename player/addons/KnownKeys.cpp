/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "addons/KnownKeys.h"


// Maps the words a user types for an add-on's settings to the keys and types stored for them, and
// builds one ready-made settings message. Both lookups scan the same constant table by add-on
// name, while the message builder uses the key constants directly, so a new key needs adding in
// each place.
const char* const kPennonscopeStyleKey = "pnbr:graph";
const char* const kPennonscopeTuneRiderBeforeKey = "pnbr:showtrb4";
const char* const kPennonscopeTitleBeforeKey = "pnbr:showttlb4";
const char* const kPennonscopeBargraphKey = "pnbr:showfft";
const char* const kPennonscopeTuneRiderAfterKey = "pnbr:showtraf";
const char* const kPennonscopeTitleAfterKey = "pnbr:showttlaf";
const char* const kPennonscopeCadenceKey = "pnbr:down_sample";


namespace {

struct KnownKey {
	const char* addOn;
	FriendlyKey key;
};

// Table order matters: FriendlyKeys() lists entries in it, and FindFriendly() takes the first
// match.
const KnownKey kKnownKeys[] = {
	{"Pennonscope",
		{"style", kPennonscopeStyleKey, B_INT32_TYPE,
			"graph style of the bargraph, by number (tunerider styles shows them)"}},
	{"Pennonscope",
		{"show-tunerider-before", kPennonscopeTuneRiderBeforeKey, B_BOOL_TYPE,
			"\"TuneRider\" before the bargraph"}},
	{"Pennonscope",
		{"show-title-before", kPennonscopeTitleBeforeKey, B_BOOL_TYPE,
			"the song title before the bargraph"}},
	{"Pennonscope", {"show-bargraph", kPennonscopeBargraphKey, B_BOOL_TYPE, "the bargraph itself"}},
	{"Pennonscope",
		{"show-tunerider-after", kPennonscopeTuneRiderAfterKey, B_BOOL_TYPE,
			"\"TuneRider\" after the bargraph"}},
	{"Pennonscope",
		{"show-title-after", kPennonscopeTitleAfterKey, B_BOOL_TYPE,
			"the song title after the bargraph"}},
	{"Pennonscope",
		{"downsample", kPennonscopeCadenceKey, B_INT32_TYPE,
			"1 draws one block in four (flickers less), 0 every block"}},
};

} // namespace


// The name must match exactly, case included; the copied entries point at string literals, so they
// outlive the returned vector.
std::vector<FriendlyKey>
FriendlyKeys(const std::string& name)
{
	std::vector<FriendlyKey> keys;
	for (const KnownKey& known : kKnownKeys) {
		if (name == known.addOn)
			keys.push_back(known.key);
	}
	return keys;
}


// Only the friendly word is compared: "style" yields "pnbr:graph", but "pnbr:graph" itself yields
// the null entry.
FriendlyKey
FindFriendly(const std::string& name, const std::string& word)
{
	for (const KnownKey& known : kKnownKeys) {
		if (name == known.addOn && word == known.key.friendly)
			return known.key;
	}
	return FriendlyKey{nullptr, nullptr, 0, nullptr};
}


BMessage
BargraphOnlySettings(int32 style, int32 cadence)
{
	// Writes all seven keys, the false ones too, so no choice is left to a missing field; style
	// and cadence go in unchecked.
	BMessage settings;
	settings.AddInt32(kPennonscopeStyleKey, style);
	settings.AddBool(kPennonscopeTuneRiderBeforeKey, false);
	settings.AddBool(kPennonscopeTitleBeforeKey, false);
	settings.AddBool(kPennonscopeTuneRiderAfterKey, false);
	settings.AddBool(kPennonscopeTitleAfterKey, false);
	settings.AddBool(kPennonscopeBargraphKey, true);
	settings.AddInt32(kPennonscopeCadenceKey, cadence);
	return settings;
}
