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

#include "addons/SharedLibrary.h"
#include "base/Problems.h"
#include "PluginRecords.h"




// What the player uses of one descriptor, copied out of the add-on once its
// pointers were found readable: enough to list it and to find it by name.
struct DescriptorCopy {
	uint32				code = 0;
	int32				number = 0;
	std::string			name;
	int32				firstNumber = 0;
	int32				secondNumber = 0;
	std::string			nameAgain;
	std::string			credit;
};


// One opened add-on file and the descriptors of its list that passed the
// checks. Closing it (deleting it) unloads the library, so nothing reached
// through its descriptors may be used afterwards.
class AddOnFile {
public:
								~AddOnFile();

			const std::string&	Path() const { return fPath; }
			const std::vector<const PluginDescriptor*>& Descriptors() const
									{ return fDescriptors; }
			// Copies of the accepted descriptors, in the same order.
			const std::vector<DescriptorCopy>& Copies() const { return fCopies; }
			// The accepted descriptor of that name, or null.
			const PluginDescriptor* Find(const char* name) const;

private:
	friend std::unique_ptr<AddOnFile> OpenAddOn(const std::string& path,
		const ProblemReporter& report, std::string* reason);

								AddOnFile(const std::string& path,
									std::unique_ptr<SharedLibrary> library);

			std::string			fPath;
			std::unique_ptr<SharedLibrary> fLibrary;
			std::vector<const PluginDescriptor*> fDescriptors;
			std::vector<DescriptorCopy> fCopies;
};


// A list longer than this is taken for one that lacks its null end.
static const int32 kMaxListedDescriptors = 64;
// A text of a descriptor longer than this is taken for one that lacks its end.
static const size_t kMaxDescriptorText = 4096;

// True when descriptor, a copy in the player's memory, has the record code
// 'desc', record number 3, a name and both lifecycle operations; otherwise
// false with the reason.
bool CheckDescriptor(const PluginDescriptor* descriptor, std::string* reason);

enum list_entry {
	LIST_END = 0,		// the null entry
	ENTRY_USABLE,
	ENTRY_REFUSED,		// this entry is unfit; the ones after it may not be
	LIST_UNREADABLE		// the list itself cannot be read here
};

// Reads entry index of list, and the descriptor it points to, out of the
// add-on's memory as untrusted data: the entry, the record, and each of its
// texts (name, name again and credit, the last two possibly null) must be
// readable and end within kMaxDescriptorText bytes, and the record must pass
// CheckDescriptor. A usable entry's pointer goes to descriptor and what it
// holds to copy; otherwise the reason.
list_entry ReadListEntry(const PluginDescriptor* const* list, int32 index,
	const PluginDescriptor** descriptor, DescriptorCopy* copy, std::string* reason);

// True when ops, as a create operation returned it, can be read and has the
// record code 'visu', record number 3 and its file change and filter
// operations.
bool CheckOperations(const PluginOps* ops, std::string* reason);

// A new configuration panel from an instance's operations; the caller owns it.
// Null when the add-on offers none, a null configure entry included.
BView* MakeAddOnPanel(const PluginOps* ops, void* instance);

// Opens path with RTLD_NOW | RTLD_LOCAL in this process, running its
// constructors, and walks its list to the null entry with ReadListEntry.
// Descriptors that fail are reported through report (which may be empty) and
// left out. Returns null with reason when the file is no add-on or none of its
// descriptors passed. To look at files that may not be chosen, see
// AddOnProbe.h.
std::unique_ptr<AddOnFile> OpenAddOn(const std::string& path, const ProblemReporter& report,
	std::string* reason);

// Four-character code as text, for messages: 'desc', or 0x... when it is not
// printable.
std::string CodeText(uint32 code);

#endif // ADD_ON_LOADER_H
