/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Looking at add-on files without letting them into the player: each file is
 * loaded in a child process of its own, which hands back copies of its
 * descriptors. A file whose constructor crashes, hangs or ends the process
 * costs that file only; the player loads just the one it plays with.
 */
#ifndef ADD_ON_PROBE_H
#define ADD_ON_PROBE_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addons/AddOnLoader.h"


// One add-on file as a child process found it.
struct AddOnListing {
	std::string			path;
	std::vector<DescriptorCopy> descriptors;
};

// How long a child may take to load a file and read its list.
static const int kProbeSeconds = 10;

// Looks at path in a child process as OpenAddOn would open it. Descriptors
// that fail their checks are reported through report and left out. Returns
// false with reason when the file is no add-on, none of its descriptors
// passed, or the child crashed, hung or ended before it answered. With
// meanwhile, that runs here while the child looks (see RunInChild).
bool ProbeAddOn(const std::string& path, const ProblemReporter& report, AddOnListing* listing,
	std::string* reason, int seconds = kProbeSeconds,
	const std::function<void()>& meanwhile = nullptr);

// Looks at every regular file of folder, in name order, skipping hidden ones,
// each with ProbeAddOn. Files that are no add-ons are reported and skipped.
// Returns false with reason when the folder itself cannot be read. With
// meanwhile, that runs once: while the first file is looked at, or before
// returning when there is none.
bool ListAddOns(const std::string& folder, const ProblemReporter& report,
	std::vector<AddOnListing>* listings, std::string* reason,
	const std::function<void()>& meanwhile = nullptr);

// The file of the first listing with a descriptor named name; empty when none.
std::string FindListedAddOn(const std::vector<AddOnListing>& listings, const std::string& name);

// The file of the add-on called name among the files of folder, looked at
// with ListAddOns; empty when there is none. Problems of other files go to
// note; what makes the search fail (the folder unreadable, no such add-on)
// goes to fail. Forks, so it comes before the process starts threads. The
// player's own start-up can go on meanwhile, as with ListAddOns.
std::string FindNamedAddOn(const std::string& folder, const std::string& name,
	const ProblemReporter& note, const ProblemReporter& fail,
	const std::function<void()>& meanwhile = nullptr);

// Opens the file that FindNamedAddOn found, alone, in this process, and its
// descriptor called name; null, with the reason to fail, when it is refused
// here.
std::unique_ptr<AddOnFile> OpenChosenAddOn(const std::string& path, const std::string& name,
	const ProblemReporter& fail, const PluginDescriptor** descriptor);

#endif // ADD_ON_PROBE_H
