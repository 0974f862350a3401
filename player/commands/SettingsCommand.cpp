/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/Commands.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>

#include <Errors.h>
#include <Message.h>

#include "addons/AddOnLoader.h"
#include "commands/AddOnSettings.h"
#include "commands/CommandLine.h"
#include "commands/PlayerConfig.h"
#include "settings/ConfigText.h"
#include "settings/PlayerSettings.h"
#include "settings/SettingsStore.h"


namespace {

bool
CheckSettingsName(const std::string& name)
{
	if (IsSettingsName(name.c_str()))
		return true;
	Report(name, "not a settings name (a file name: no '/', not '.' or '..')");
	return false;
}


// The value of one field as the command line spells it: TYPE<TAB>VALUE.
std::string
FieldText(const BMessage& settings, const char* name, type_code type, int32 item)
{
	int32 number;
	bool flag;
	const char* text;
	if (type == B_INT32_TYPE && settings.FindInt32(name, item, &number) == B_OK)
		return "int32\t" + std::to_string(number);
	if (type == B_BOOL_TYPE && settings.FindBool(name, item, &flag) == B_OK)
		return std::string("bool\t") + (flag ? "true" : "false");
	if (type == B_STRING_TYPE && settings.FindString(name, item, &text) == B_OK)
		return "string\t" + Shown(text);
	return TypeName(type) + "\t?";
}


// The friendly name that `settings set` takes for key, or "-".
const char*
FriendlyName(const std::vector<FriendlyKey>& friendly, const char* key)
{
	for (const FriendlyKey& entry : friendly) {
		if (strcmp(entry.key, key) == 0)
			return entry.friendly;
	}
	return "-";
}


// Every field of settings whose name is not in skip, one a line, marked, after
// its friendly name.
void
PrintFields(const BMessage& settings, const BMessage* skip, const char* mark,
	const std::vector<FriendlyKey>& friendly)
{
	const char* name;
	type_code type;
	int32 count;
	for (int32 index = 0;
		settings.GetInfo(B_ANY_TYPE, index, &name, &type, &count) == B_OK; index++) {
		type_code skipped;
		if (skip != nullptr && skip->GetInfo(name, &skipped) == B_OK)
			continue;
		for (int32 item = 0; item < count; item++) {
			printf("%s\t%s\t%s\t%s\n", FriendlyName(friendly, name), Shown(name).c_str(),
				FieldText(settings, name, type, item).c_str(), mark);
		}
	}
}


// What the add-on of that name stores when nothing is stored: its defaults.
ProbeOutcome
AddOnDefaults(const Options& options, BMessage* defaults, std::string* problem)
{
	BMessage nothing;
	return ProbeAddOnSettings(AddOnFolder(options), options.settingsName, nothing, defaults,
		problem);
}


bool
ParseType(const std::string& text, type_code* type)
{
	if (text == "int32")
		*type = B_INT32_TYPE;
	else if (text == "bool")
		*type = B_BOOL_TYPE;
	else if (text == "string")
		*type = B_STRING_TYPE;
	else
		return false;
	return true;
}


// Without a folder there is nothing to show or change; never the current or
// root folder instead.
bool
FindFolder(const Options& options, std::string* folder)
{
	*folder = SettingsFolder(options);
	if (!folder->empty())
		return true;
	Report("settings", kNoSettingsFolder);
	return false;
}

// The player's own settings are its text file's.
int
ShowConfig(const SettingsStore& store)
{
	std::string text;
	std::string problem;
	if (!ReadConfigText(store, &text, &problem)) {
		Report(store.PathFor(kConfigFileName), problem);
		return kExitFailed;
	}
	std::set<std::string> stored;
	std::map<std::string, std::string> values;
	for (const ConfigEntry& entry : ConfigText(text).Entries()) {
		Options options;
		PlayerSettings settings;
		const ConfigKey* key = FindConfigKey(entry.key);
		if (entry.section.empty() && key != nullptr && key->take(entry.value, &options, &settings))
			values[entry.key] = entry.value;
	}
	for (const ConfigKey& key : ConfigKeys()) {
		auto value = values.find(key.key);
		bool isStored = value != values.end();
		printf("-\t%s\t%s\t%s\t%s\n", key.key, key.values,
			Shown((isStored ? value->second : std::string(key.byDefault)).c_str()).c_str(),
			isStored ? "stored" : "default");
	}
	return 0;
}


int
SetConfig(const SettingsStore& store, const Options& options)
{
	const std::string& name = options.settingsKey;
	const std::string& value = options.settingsTypeAndValue.back();
	const ConfigKey* key = FindConfigKey(name);
	if (key == nullptr) {
		std::vector<std::string> names;
		for (const ConfigKey& known : ConfigKeys())
			names.push_back(known.key);
		std::string nearest = NearestWord(name, names);
		Report(name, "no such key under tunerider"
			+ (nearest.empty() ? std::string(" (settings keys tunerider lists them)")
				: "; did you mean '" + nearest + "'?"));
		return kExitUsage;
	}
	Options scratch;
	PlayerSettings settings;
	if (!key->take(value, &scratch, &settings)) {
		Report(name, std::string("takes ") + key->values + ", not '" + Shown(value.c_str()) + "'");
		return kExitUsage;
	}
	// A message stored before is taken over first, so that the file holds
	// its keys as well.
	std::string text;
	std::string problem;
	ReadConfigText(store, &text, &problem);
	if (StoreConfigValue(store, name, value, &problem) != B_OK) {
		Report(store.PathFor(kConfigFileName), problem);
		return kExitFailed;
	}
	return 0;
}

} // namespace


int
RunSettingsShow(const Options& options)
{
	if (!CheckSettingsName(options.settingsName))
		return kExitUsage;
	if (options.settingsName == kPlayerSettingsName) {
		std::string folder;
		if (!FindFolder(options, &folder))
			return kExitFailed;
		return ShowConfig(SettingsStore(folder));
	}
	std::string folder;
	if (!FindFolder(options, &folder))
		return kExitFailed;
	SettingsStore store(folder);
	BMessage settings;
	std::string problem;
	if (store.Read(options.settingsName.c_str(), &settings, &problem) != B_OK) {
		Report(store.PathFor(options.settingsName.c_str()), problem);
		return kExitFailed;
	}
	BMessage defaults;
	ProbeOutcome outcome = AddOnDefaults(options, &defaults, &problem);
	std::vector<FriendlyKey> friendly = FriendlyKeys(options.settingsName);
	PrintFields(settings, nullptr, "stored", friendly);
	if (outcome == ProbeOutcome::kStored)
		PrintFields(defaults, &settings, "default", friendly);
	if (outcome == ProbeOutcome::kFailed) {
		Report(options.settingsName, problem + ": its defaults are not known");
		return kExitFailed;
	}
	// Nothing printed would read as nothing wrong.
	if (outcome == ProbeOutcome::kNoAddOn && settings.IsEmpty()) {
		Report(options.settingsName, "nothing stored, and no add-on of that name in "
			+ AddOnFolder(options) + " to tell its defaults");
		return kExitFailed;
	}
	return 0;
}


namespace {

// The field of key in from, in place of what to holds under it.
void
CopyField(const BMessage& from, const char* key, BMessage* to)
{
	to->RemoveName(key);
	int32 number;
	bool flag;
	const char* text;
	if (from.FindInt32(key, &number) == B_OK)
		to->AddInt32(key, number);
	else if (from.FindBool(key, &flag) == B_OK)
		to->AddBool(key, flag);
	else if (from.FindString(key, &text) == B_OK)
		to->AddString(key, text);
}


// A key that nothing knows, a slip away from one that the player or the
// add-on knows, is taken for a slip; --force stores it as it is. False, with
// the slip reported. *known is the key's type as the add-on's defaults tell
// it, when they do.
bool
NoSlip(const Options& options, const std::string& key, type_code* known)
{
	const std::vector<std::string>& words = options.settingsTypeAndValue;
	if (*known != 0 || (words.size() != 1 && options.settingsForce))
		return true;
	BMessage defaults;
	std::string problem;
	ProbeOutcome outcome = AddOnDefaults(options, &defaults, &problem);
	if (outcome == ProbeOutcome::kStored && defaults.GetInfo(key.c_str(), known) != B_OK)
		*known = 0;
	if (*known != 0 || options.settingsForce || outcome == ProbeOutcome::kFailed)
		return true;
	std::vector<std::string> keys;
	for (const FriendlyKey& entry : FriendlyKeys(options.settingsName))
		keys.push_back(entry.friendly);
	const char* field;
	type_code fieldType;
	for (int32 index = 0; defaults.GetInfo(B_ANY_TYPE, index, &field, &fieldType) == B_OK;
		index++) {
		keys.push_back(field);
	}
	std::string nearest = NearestWord(key, keys);
	if (nearest.empty())
		return true;
	Report(key, "no such key under " + options.settingsName + "; did you mean '"
		+ Shown(nearest.c_str()) + "'?");
	return false;
}


// The type to store the value as: the one given, or the one the key has.
// False, reported, when there is none or the given one is not the key's.
bool
ValueType(const Options& options, const FriendlyKey& friendly, const std::string& key,
	type_code known, type_code* type)
{
	const std::vector<std::string>& words = options.settingsTypeAndValue;
	if (words.size() == 2) {
		if (!ParseType(words[0], type)) {
			Report(words[0], "not a type (int32, bool or string)");
			return false;
		}
		if (friendly.key != nullptr && *type != friendly.type) {
			Report(options.settingsKey, "is a setting of type " + TypeName(friendly.type));
			return false;
		}
	} else if (known != 0) {
		*type = known;
	} else {
		Report(key, "give its type before the value (int32, bool or string): " + options.settingsName
			+ " does not tell it");
		return false;
	}
	return true;
}


// The value as a field of that type under key; false, reported, when it is
// none.
bool
MakeField(const std::string& key, type_code type, const std::string& value, BMessage* field)
{
	if (type == B_INT32_TYPE) {
		char* end = nullptr;
		errno = 0;
		long long number = strtoll(value.c_str(), &end, 10);
		if (value.empty() || *end != '\0' || errno != 0 || number < INT32_MIN
			|| number > INT32_MAX) {
			Report(value, "not a 32-bit integer");
			return false;
		}
		field->AddInt32(key.c_str(), (int32)number);
	} else if (type == B_BOOL_TYPE) {
		if (value != "true" && value != "false") {
			Report(value, "not a bool (true or false)");
			return false;
		}
		field->AddBool(key.c_str(), value == "true");
	} else if (type == B_STRING_TYPE) {
		field->AddString(key.c_str(), value.c_str());
	} else {
		Report(key, "holds a " + TypeName(type) + ", which the command line cannot write");
		return false;
	}
	return true;
}


// The add-on is the judge of its settings: made with the new ones, what it
// stores again is what it keeps. False, reported, when it does not keep the
// field as given.
bool
KeptByAddOn(const Options& options, const std::string& key, type_code type,
	const std::string& value, const BMessage& settings, const BMessage& field)
{
	const char* name = options.settingsName.c_str();
	std::string problem;
	BMessage kept;
	std::string given = Shown(key.c_str()) + " " + Shown(value.c_str());
	ProbeOutcome judged
		= ProbeAddOnSettings(AddOnFolder(options), name, settings, &kept, &problem);
	switch (judged) {
		case ProbeOutcome::kNoAddOn:
			Report(options.settingsName, "no add-on of that name in " + AddOnFolder(options)
				+ " to check the setting with; nothing stored (--force stores it)");
			return false;
		case ProbeOutcome::kFailed:
			Report(given, problem + "; nothing stored (--force stores it)");
			return false;
		case ProbeOutcome::kStored:
			break;
	}
	std::string wanted = FieldText(field, key.c_str(), type, 0);
	type_code keptType;
	if (kept.GetInfo(key.c_str(), &keptType) != B_OK) {
		Report(given, options.settingsName + " does not keep " + Shown(key.c_str())
			+ "; nothing stored (--force stores it)");
		return false;
	}
	std::string got = FieldText(kept, key.c_str(), keptType, 0);
	if (got != wanted) {
		// The type is worth telling only where it is not the one given.
		size_t tab = got.find('\t');
		got = keptType == type ? got.substr(tab + 1) : got.replace(tab, 1, " ");
		Report(given, options.settingsName + " keeps " + got
			+ " instead; nothing stored (--force stores it)");
		return false;
	}
	return true;
}

} // namespace


int
RunSettingsSet(const Options& options)
{
	if (!CheckSettingsName(options.settingsName))
		return kExitUsage;
	if (options.settingsName == kPlayerSettingsName) {
		std::string folder;
		if (!FindFolder(options, &folder))
			return kExitFailed;
		return SetConfig(SettingsStore(folder), options);
	}
	const char* name = options.settingsName.c_str();
	FriendlyKey friendly = FindFriendly(options.settingsName, options.settingsKey);
	const std::string key = friendly.key != nullptr ? friendly.key : options.settingsKey;
	if (key.empty()) {
		Report(options.settingsName, "a key cannot be empty");
		return kExitUsage;
	}
	// The message would refuse it, and the store would keep what it had.
	if (key.size() > kMaxSettingsKeyLength) {
		Report(options.settingsName, "a key of " + std::to_string(key.size())
			+ " bytes is longer than a settings key can be ("
			+ std::to_string(kMaxSettingsKeyLength) + " bytes); nothing stored");
		return kExitUsage;
	}
	const std::vector<std::string>& words = options.settingsTypeAndValue;
	const std::string& value = words.back();

	std::string folder;
	if (!FindFolder(options, &folder))
		return kExitFailed;
	SettingsStore store(folder);
	BMessage settings;
	std::string problem;
	// A damaged file counts as empty: the new field starts afresh, and the
	// file is moved aside when it is stored. What cannot be read at all is
	// left alone.
	status_t read = store.Read(name, &settings, &problem);
	if (read != B_OK && read != B_BAD_DATA) {
		Report(store.PathFor(name), "cannot be read (" + problem + "); left alone");
		return kExitFailed;
	}

	type_code type = 0;
	type_code known = 0;
	if (friendly.key != nullptr)
		known = friendly.type;
	else if (settings.GetInfo(key.c_str(), &known) != B_OK)
		known = 0;
	BMessage field;
	if (!NoSlip(options, key, &known) || !ValueType(options, friendly, key, known, &type)
		|| !MakeField(key, type, value, &field))
		return kExitUsage;
	CopyField(field, key.c_str(), &settings);
	if (!options.settingsForce && !KeptByAddOn(options, key, type, value, settings, field))
		return kExitFailed;

	// Under the store's lock, over what is stored at that moment, so that runs
	// at once keep each other's fields.
	SettingsStore::Change change = [&key, &field](BMessage* stored) {
		CopyField(field, key.c_str(), stored);
	};
	std::string movedTo;
	status_t status = store.Update(name, change, &problem, &movedTo);
	if (!movedTo.empty())
		Report(store.PathFor(name), "not a flattened settings message; moved aside as " + movedTo);
	if (status != B_OK) {
		Report(store.PathFor(name), problem);
		return kExitFailed;
	}
	return 0;
}


int
RunSettingsKeys(const Options& options)
{
	if (!CheckSettingsName(options.settingsName))
		return kExitUsage;
	if (options.settingsName == kPlayerSettingsName) {
		for (const ConfigKey& key : ConfigKeys())
			printf("-\t%s\t%s\t%s\n", key.key, key.values, key.meaning);
		return 0;
	}
	BMessage defaults;
	std::string problem;
	ProbeOutcome outcome = AddOnDefaults(options, &defaults, &problem);
	std::vector<FriendlyKey> friendly = FriendlyKeys(options.settingsName);
	for (const FriendlyKey& entry : friendly)
		printf("%s\t%s\t%s\t%s\n", entry.friendly, entry.key, TypeName(entry.type).c_str(),
			entry.meaning);
	// Keys the add-on stores that the player has no friendly name for.
	const char* key;
	type_code type;
	for (int32 index = 0; defaults.GetInfo(B_ANY_TYPE, index, &key, &type) == B_OK; index++) {
		bool named = false;
		for (const FriendlyKey& entry : friendly)
			named = named || strcmp(entry.key, key) == 0;
		if (!named)
			printf("-\t%s\t%s\t\n", Shown(key).c_str(), TypeName(type).c_str());
	}
	if (outcome == ProbeOutcome::kFailed) {
		Report(options.settingsName, problem);
		return kExitFailed;
	}
	if (outcome == ProbeOutcome::kNoAddOn && friendly.empty()) {
		Report(options.settingsName, "no add-on of that name in " + AddOnFolder(options));
		return kExitFailed;
	}
	return 0;
}


int
RunSettingsReset(const Options& options)
{
	if (!CheckSettingsName(options.settingsName))
		return kExitUsage;
	std::string folder;
	if (!FindFolder(options, &folder))
		return kExitFailed;
	SettingsStore store(folder);
	std::string problem;
	// A file of the user's own, comments and all, is kept aside rather than
	// lost.
	if (options.settingsName == kPlayerSettingsName) {
		std::string path = store.PathFor(kConfigFileName);
		if (rename(path.c_str(), (path + ".old").c_str()) != 0 && errno != ENOENT) {
			Report(path, strerror(errno));
			return kExitFailed;
		}
	}
	if (store.Remove(options.settingsName.c_str(), &problem) != B_OK) {
		Report(store.PathFor(options.settingsName.c_str()), problem);
		return kExitFailed;
	}
	return 0;
}


int
RunKeys(const Options& options)
{
	KeyBindings bindings;
	std::string folder = SettingsFolder(options);
	if (!folder.empty()) {
		SettingsStore store(folder);
		std::string text;
		std::string problem;
		if (ReadConfigText(store, &text, &problem)) {
			Options scratch;
			PlayerSettings settings;
			std::vector<ConfigProblem> problems;
			TakeConfig(text, options.given, &scratch, &settings, &problems, &bindings);
			for (const ConfigProblem& wrong : problems) {
				Report(store.PathFor(kConfigFileName) + ":" + std::to_string(wrong.line),
					wrong.reason);
			}
		} else
			Report(store.PathFor(kConfigFileName), problem);
	}
	for (const KeyBindings::Listed& listed : bindings.Listing()) {
		std::string keys;
		for (const std::string& key : listed.keys)
			keys += (keys.empty() ? "" : " ") + key;
		printf("%s\t%s\t%s\n", listed.action.c_str(), keys.empty() ? "-" : keys.c_str(),
			listed.meaning.c_str());
	}
	return 0;
}
