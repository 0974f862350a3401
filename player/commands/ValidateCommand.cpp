/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/Commands.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <memory>

#include "addons/AddOnProbe.h"
#include "addons/ElfExports.h"


namespace {

// The file of the add-on that playback would pick, looked at as playback
// looks for it: each file in a child process of its own.
bool
FindAddOnFile(const Options& options, std::string* path)
{
	std::vector<AddOnListing> listings;
	std::string problem;
	std::string folder = AddOnFolder(options);
	if (!ListAddOns(folder, Report, &listings, &problem)) {
		Report(folder, problem);
		return false;
	}
	*path = FindListedAddOn(listings, options.addOnName);
	return !path->empty();
}

} // namespace


int
RunValidate(Options& options)
{
	ValidatorOptions& validator = options.validator;
	if (validator.path.empty() && !FindAddOnFile(options, &validator.path)) {
		Report(options.addOnName, "no such add-on in " + AddOnFolder(options));
		return kExitFailed;
	}
	// Before any test: what is not a shared object would only fail each of
	// them, and a FIFO or a device would hold each one up until its timeout.
	std::string problem;
	if (!CheckSharedObject(validator.path.c_str(), &problem)) {
		Report(validator.path, problem);
		return kExitFailed;
	}
	if (!options.seedGiven) {
		struct timespec now;
		clock_gettime(CLOCK_REALTIME, &now);
		validator.seed = static_cast<uint64_t>(now.tv_sec) * 1000003u ^ now.tv_nsec ^ getpid();
	}
	return RunValidator(validator, stdout);
}
