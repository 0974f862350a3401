/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "AddOnLoader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>


AddOnFile::AddOnFile(const std::string& path, void* handle)
	:
	fPath(path),
	fHandle(handle)
{
}


AddOnFile::~AddOnFile()
{
	if (fHandle != nullptr)
		dlclose(fHandle);
}


const PluginDescriptor*
AddOnFile::Find(const char* name) const
{
	for (const PluginDescriptor* descriptor : fDescriptors) {
		if (strcmp(descriptor->name, name) == 0)
			return descriptor;
	}
	return nullptr;
}


const PluginDescriptor*
FindDescriptor(const std::vector<std::unique_ptr<AddOnFile>>& addOns, const char* name,
	const AddOnFile** file)
{
	for (const std::unique_ptr<AddOnFile>& addOn : addOns) {
		if (const PluginDescriptor* descriptor = addOn->Find(name)) {
			*file = addOn.get();
			return descriptor;
		}
	}
	return nullptr;
}


std::string
CodeText(uint32 code)
{
	char text[16];
	bool printable = true;
	for (int shift = 24; shift >= 0; shift -= 8) {
		int c = (code >> shift) & 0xff;
		if (c < 0x20 || c > 0x7e)
			printable = false;
	}
	if (printable) {
		snprintf(text, sizeof(text), "'%c%c%c%c'", (char)(code >> 24), (char)(code >> 16),
			(char)(code >> 8), (char)code);
	} else
		snprintf(text, sizeof(text), "0x%08x", code);
	return text;
}


bool
CheckDescriptor(const PluginDescriptor* descriptor, std::string* reason)
{
	if (descriptor->code != kDescriptorCode) {
		*reason = "descriptor record code " + CodeText(descriptor->code) + " is not 'desc'";
		return false;
	}
	if (descriptor->number != kRecordNumber) {
		*reason = "descriptor record number " + std::to_string(descriptor->number)
			+ " is not 3";
		return false;
	}
	if (descriptor->name == nullptr) {
		*reason = "descriptor has no name";
		return false;
	}
	if (descriptor->create == nullptr || descriptor->destroy == nullptr) {
		*reason = "descriptor lacks its create or destroy operation";
		return false;
	}
	return true;
}


bool
CheckOperations(const PluginOps* ops, std::string* reason)
{
	if (ops->code != kOperationsCode) {
		*reason = "operations record code " + CodeText(ops->code) + " is not 'visu'";
		return false;
	}
	if (ops->number != kRecordNumber) {
		*reason = "operations record number " + std::to_string(ops->number) + " is not 3";
		return false;
	}
	if (ops->file_change == nullptr || ops->filter == nullptr) {
		*reason = "operations record lacks its file change or filter operation";
		return false;
	}
	return true;
}


std::unique_ptr<AddOnFile>
OpenAddOn(const std::string& path, const ProblemReporter& report, std::string* reason)
{
	dlerror();
	void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (handle == nullptr) {
		// dlerror() leads with the path, which the caller names already.
		const char* error = dlerror();
		std::string text = error != nullptr ? error : "cannot be loaded";
		if (text.compare(0, path.size() + 2, path + ": ") == 0)
			text.erase(0, path.size() + 2);
		*reason = text;
		return nullptr;
	}
	std::unique_ptr<AddOnFile> addOn(new AddOnFile(path, handle));

	get_plugin_list_func getList
		= reinterpret_cast<get_plugin_list_func>(dlsym(handle, "get_plugin_list"));
	if (getList == nullptr) {
		*reason = "no get_plugin_list: not a TuneRider add-on";
		return nullptr;
	}
	const PluginDescriptor* const* list = getList();
	if (list == nullptr) {
		*reason = "get_plugin_list returned no list";
		return nullptr;
	}

	int32 index = 0;
	for (; list[index] != nullptr; index++) {
		if (index == kMaxListedDescriptors) {
			*reason = "descriptor list has no null end within "
				+ std::to_string(kMaxListedDescriptors) + " entries";
			return nullptr;
		}
		std::string problem;
		if (CheckDescriptor(list[index], &problem))
			addOn->fDescriptors.push_back(list[index]);
		else if (report)
			report(path, "entry " + std::to_string(index) + ": " + problem);
	}
	if (addOn->fDescriptors.empty()) {
		*reason = index == 0 ? "descriptor list is empty" : "no usable descriptor";
		return nullptr;
	}
	return addOn;
}


bool
OpenAddOns(const std::string& folder, const ProblemReporter& report,
	std::vector<std::unique_ptr<AddOnFile>>* addOns, std::string* reason)
{
	DIR* directory = opendir(folder.c_str());
	if (directory == nullptr) {
		*reason = strerror(errno);
		return false;
	}
	std::vector<std::string> names;
	while (dirent* entry = readdir(directory)) {
		if (entry->d_name[0] != '.')
			names.push_back(entry->d_name);
	}
	closedir(directory);
	std::sort(names.begin(), names.end());

	for (const std::string& name : names) {
		std::string path = folder + "/" + name;
		struct stat info;
		if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
			continue;
		std::string problem;
		std::unique_ptr<AddOnFile> addOn = OpenAddOn(path, report, &problem);
		if (addOn)
			addOns->push_back(std::move(addOn));
		else if (report)
			report(path, problem);
	}
	return true;
}
