/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "Commands.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <Errors.h>
#include <Message.h>

#include "AddOnLoader.h"
#include "SettingsStore.h"


namespace {

bool
CheckSettingsName(const std::string& name)
{
	if (IsSettingsName(name.c_str()))
		return true;
	Report(name, "not a settings name (a file name: no '/', not '.' or '..')");
	return false;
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

} // namespace


int
RunSettingsShow(const Options& options)
{
	if (!CheckSettingsName(options.settingsName))
		return kExitUsage;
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
	const char* name;
	type_code type;
	int32 count;
	for (int32 index = 0;
		settings.GetInfo(B_ANY_TYPE, index, &name, &type, &count) == B_OK; index++) {
		std::string key = Shown(name);
		for (int32 item = 0; item < count; item++) {
			int32 number;
			bool flag;
			const char* text;
			if (type == B_INT32_TYPE && settings.FindInt32(name, item, &number) == B_OK)
				printf("%s\tint32\t%d\n", key.c_str(), (int)number);
			else if (type == B_BOOL_TYPE && settings.FindBool(name, item, &flag) == B_OK)
				printf("%s\tbool\t%s\n", key.c_str(), flag ? "true" : "false");
			else if (type == B_STRING_TYPE && settings.FindString(name, item, &text) == B_OK)
				printf("%s\tstring\t%s\n", key.c_str(), Shown(text).c_str());
			else
				printf("%s\t%s\t?\n", key.c_str(), CodeText(type).c_str());
		}
	}
	return 0;
}


int
RunSettingsSet(const Options& options)
{
	if (!CheckSettingsName(options.settingsName))
		return kExitUsage;
	const std::string& key = options.settingsKey;
	const std::string& value = options.settingsValue;
	if (key.empty()) {
		Report(key, "a key cannot be empty");
		return kExitUsage;
	}

	BMessage field;
	if (options.settingsType == "int32") {
		char* end = nullptr;
		errno = 0;
		long long number = strtoll(value.c_str(), &end, 10);
		if (value.empty() || *end != '\0' || errno != 0 || number < INT32_MIN
			|| number > INT32_MAX) {
			Report(value, "not a 32-bit integer");
			return kExitUsage;
		}
		field.AddInt32(key.c_str(), (int32)number);
	} else if (options.settingsType == "bool") {
		if (value != "true" && value != "false") {
			Report(value, "not a bool (true or false)");
			return kExitUsage;
		}
		field.AddBool(key.c_str(), value == "true");
	} else
		field.AddString(key.c_str(), value.c_str());

	std::string folder;
	if (!FindFolder(options, &folder))
		return kExitFailed;
	SettingsStore store(folder);
	const char* name = options.settingsName.c_str();
	BMessage settings;
	std::string problem;
	// A damaged file is moved aside and reported; the new field starts afresh.
	if (store.Read(name, &settings, &problem) != B_OK)
		Report(store.PathFor(name), problem);
	settings.RemoveName(key.c_str());
	int32 number;
	bool flag;
	const char* text;
	if (field.FindInt32(key.c_str(), &number) == B_OK)
		settings.AddInt32(key.c_str(), number);
	else if (field.FindBool(key.c_str(), &flag) == B_OK)
		settings.AddBool(key.c_str(), flag);
	else if (field.FindString(key.c_str(), &text) == B_OK)
		settings.AddString(key.c_str(), text);
	if (store.Write(name, settings, &problem) != B_OK) {
		Report(store.PathFor(name), problem);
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
	if (store.Remove(options.settingsName.c_str(), &problem) != B_OK) {
		Report(store.PathFor(options.settingsName.c_str()), problem);
		return kExitFailed;
	}
	return 0;
}
