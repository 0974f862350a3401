/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Finds and opens TuneRider add-ons: dlopen, get_plugin_list, and the checks a
 * player makes before it trusts the records an add-on hands it.
 */
#ifndef ADD_ON_LOADER_H
#define ADD_ON_LOADER_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PluginRecords.h"


// Called with the file (or folder) concerned and why it was not taken.
typedef std::function<void(const std::string& name, const std::string& reason)> ProblemReporter;


// One opened add-on file and the descriptors of its list that passed the
// checks. Closing it (deleting it) unloads the library, so nothing reached
// through its descriptors may be used afterwards.
class AddOnFile {
public:
								~AddOnFile();

			const std::string&	Path() const { return fPath; }
			const std::vector<const PluginDescriptor*>& Descriptors() const
									{ return fDescriptors; }
			// The accepted descriptor of that name, or null.
			const PluginDescriptor* Find(const char* name) const;

private:
	friend std::unique_ptr<AddOnFile> OpenAddOn(const std::string& path,
		const ProblemReporter& report, std::string* reason);

								AddOnFile(const std::string& path, void* handle);

			std::string			fPath;
			void*				fHandle;
			std::vector<const PluginDescriptor*> fDescriptors;
};


// A list longer than this is taken for one that lacks its null end.
static const int32 kMaxListedDescriptors = 64;

// True when descriptor has the record code 'desc', record number 3, a name and
// both lifecycle operations; otherwise false with the reason.
bool CheckDescriptor(const PluginDescriptor* descriptor, std::string* reason);

// True when ops, as a create operation returned it, has the record code
// 'visu', record number 3 and its file change and filter operations.
bool CheckOperations(const PluginOps* ops, std::string* reason);

// Opens path with RTLD_NOW | RTLD_LOCAL and walks its list to the null entry.
// Descriptors that fail their check are reported through report (which may be
// empty) and left out. Returns null with reason when the file is no add-on or
// none of its descriptors passed.
std::unique_ptr<AddOnFile> OpenAddOn(const std::string& path, const ProblemReporter& report,
	std::string* reason);

// Opens every regular file of folder, in name order, skipping hidden ones.
// Files that are no add-ons are reported and skipped. Returns false with
// reason when the folder itself cannot be read.
bool OpenAddOns(const std::string& folder, const ProblemReporter& report,
	std::vector<std::unique_ptr<AddOnFile>>* addOns, std::string* reason);

// The first accepted descriptor of that name among addOns, with the file that
// holds it; null when none has it.
const PluginDescriptor* FindDescriptor(const std::vector<std::unique_ptr<AddOnFile>>& addOns,
	const char* name, const AddOnFile** file);

// Four-character code as text, for messages: 'desc', or 0x... when it is not
// printable.
std::string CodeText(uint32 code);

#endif // ADD_ON_LOADER_H
