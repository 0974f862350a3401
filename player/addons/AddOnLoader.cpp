/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "addons/AddOnLoader.h"

#include <stdio.h>
#include <string.h>

#include <utility>

#include "addons/AddOnMemory.h"


// Turns a path into an opened add-on whose records have been checked. OpenAddOn() loads the
// library, asks it for its list and has ReadListEntry() copy each entry out and judge it; accepted
// ones go into two parallel vectors, the add-on's own pointers and the player's copies. The
// pointers last only as long as the AddOnFile, which owns the library. CheckOperations() likewise
// copies an operations record before testing it.
AddOnFile::AddOnFile(const std::string& path, std::unique_ptr<SharedLibrary> library)
	:
	fPath(path),
	fLibrary(std::move(library))
{
}


// Members are destroyed in reverse order of declaration, so the descriptor pointers are gone
// before the library they point into.
AddOnFile::~AddOnFile()
{
}


const PluginDescriptor*
AddOnFile::Find(const char* name) const
{
	// Both vectors share one index. Of two descriptors with the same name, the first in the list
	// is found; name must not be null.
	for (size_t i = 0; i < fCopies.size(); i++) {
		if (fCopies[i].name == name)
			return fDescriptors[i];
	}
	return nullptr;
}


std::string
CodeText(uint32 code)
{
	char text[16];
	bool printable = true;
	// The highest byte comes first, so 0x64657363 reads 'desc'. One byte outside 0x20 to 0x7e
	// turns the whole code to hexadecimal.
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


namespace {

std::string
Address(const void* pointer)
{
	char text[32];
	snprintf(text, sizeof(text), "%p", pointer);
	return text;
}


bool
CopyText(const char* address, const char* what, bool nullAllowed, std::string* text,
	std::string* reason)
{
	// A permitted null becomes an empty text, so the copy does not tell the two apart.
	if (address == nullptr && nullAllowed) {
		text->clear();
		return true;
	}
	std::string problem;
	if (CopyTextFromAddOn(address, kMaxDescriptorText, text, &problem))
		return true;
	*reason = std::string(what) + " at " + Address(address) + " " + problem;
	return false;
}

} // namespace


list_entry
ReadListEntry(const PluginDescriptor* const* list, int32 index, const PluginDescriptor** descriptor,
	DescriptorCopy* copy, std::string* reason)
{
	const PluginDescriptor* entry;
	if (!CopyFromAddOn(list + index, &entry, sizeof(entry))) {
		*reason = "descriptor list at " + Address(list) + " cannot be read at entry "
			+ std::to_string(index);
		return LIST_UNREADABLE;
	}
	if (entry == nullptr)
		return LIST_END;
	PluginDescriptor record;
	// The list itself was readable, so a bad record refuses this entry alone and the walk can go
	// on.
	if (!CopyFromAddOn(entry, &record, sizeof(record))) {
		*reason = "descriptor at " + Address(entry) + " cannot be read";
		return ENTRY_REFUSED;
	}
	if (!CheckDescriptor(&record, reason))
		return ENTRY_REFUSED;
	// Filled aside and handed over at the end, so the caller's descriptor and copy stay untouched
	// unless the entry is usable.
	DescriptorCopy texts;
	if (!CopyText(record.name, "descriptor name", false, &texts.name, reason)
		|| !CopyText(record.name_again, "descriptor name again", true, &texts.nameAgain, reason)
		|| !CopyText(record.credit, "descriptor credit", true, &texts.credit, reason)) {
		return ENTRY_REFUSED;
	}
	texts.code = record.code;
	texts.number = record.number;
	texts.firstNumber = record.first_number;
	texts.secondNumber = record.second_number;
	*descriptor = entry;
	*copy = texts;
	return ENTRY_USABLE;
}


bool
CheckOperations(const PluginOps* pointer, std::string* reason)
{
	PluginOps record;
	if (!CopyFromAddOn(pointer, &record, sizeof(record))) {
		*reason = "operations record at " + Address(pointer) + " cannot be read";
		return false;
	}
	const PluginOps* ops = &record;
	if (ops->code != kOperationsCode) {
		*reason = "operations record code " + CodeText(ops->code) + " is not 'visu'";
		return false;
	}
	if (ops->number != kRecordNumber) {
		*reason = "operations record number " + std::to_string(ops->number) + " is not 3";
		return false;
	}
	// configure is not required here; MakeAddOnPanel() answers null without it.
	if (ops->file_change == nullptr || ops->filter == nullptr) {
		*reason = "operations record lacks its file change or filter operation";
		return false;
	}
	return true;
}


BView*
MakeAddOnPanel(const PluginOps* ops, void* instance)
{
	if (ops == nullptr || ops->configure == nullptr)
		return nullptr;
	return ops->configure(instance);
}


std::unique_ptr<AddOnFile>
OpenAddOn(const std::string& path, const ProblemReporter& report, std::string* reason)
{
	std::string text;
	std::unique_ptr<SharedLibrary> library = SharedLibrary::Open(path, &text);
	if (library == nullptr) {
		// The loader's reason leads with the path, which the caller names
		// already.
		if (text.compare(0, path.size() + 2, path + ": ") == 0)
			text.erase(0, path.size() + 2);
		*reason = text;
		return nullptr;
	}
	get_plugin_list_func getList
		= reinterpret_cast<get_plugin_list_func>(library->Symbol("get_plugin_list"));
	// The file object owns the library from here, so each early return below lets go of it too.
	// The symbol is looked up first because library is null after the move.
	std::unique_ptr<AddOnFile> addOn(new AddOnFile(path, std::move(library)));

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
	for (;; index++) {
		const PluginDescriptor* descriptor;
		DescriptorCopy copy;
		std::string problem;
		list_entry entry = ReadListEntry(list, index, &descriptor, &copy, &problem);
		if (entry == LIST_END)
			break;
		// Tested after the end, so 64 entries followed by a null pass, while anything else at
		// index 64 refuses the whole file.
		if (index == kMaxListedDescriptors) {
			*reason = "descriptor list has no null end within "
				+ std::to_string(kMaxListedDescriptors) + " entries";
			return nullptr;
		}
		if (entry == LIST_UNREADABLE) {
			*reason = problem;
			return nullptr;
		}
		if (entry == ENTRY_USABLE) {
			// Pushed together to keep the indexes equal. Refused entries leave no gap: if only
			// entry 1 is refused, entry 2 lands at index 1.
			addOn->fDescriptors.push_back(descriptor);
			addOn->fCopies.push_back(copy);
		} else if (report)
			report(path, "entry " + std::to_string(index) + ": " + problem);
	}
	// index is still 0 only if the first entry was the null; otherwise every entry was refused.
	if (addOn->fDescriptors.empty()) {
		*reason = index == 0 ? "descriptor list is empty" : "no usable descriptor";
		return nullptr;
	}
	return addOn;
}
