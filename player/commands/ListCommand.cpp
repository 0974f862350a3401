/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/Commands.h"

#include <stdio.h>

#include "addons/AddOnProbe.h"


// Prints one block for each descriptor found in the add-on folder: its name, then tab-indented
// lines of a label and its values. Names, paths and credits pass through Shown before they reach
// the terminal. Problems go through Report, and one is enough to make the exit status kExitFailed.
int
RunList(const Options& options)
{
	bool failed = false;
	ProblemReporter report = [&failed](const std::string& name, const std::string& reason) {
		failed = true;
		Report(name, reason);
	};
	std::string folder = AddOnFolder(options);
	std::vector<AddOnListing> listings;
	std::string problem;
	// A false return ends the run before anything is printed; problems given to the callback alone
	// leave the listing to print.
	if (!ListAddOns(folder, report, &listings, &problem)) {
		Report(folder, problem);
		return kExitFailed;
	}
	for (const AddOnListing& listing : listings) {
		// A file with two descriptors gives two blocks, each repeating its path.
		for (const DescriptorCopy& descriptor : listing.descriptors) {
			printf("%s\n", Shown(descriptor.name.c_str()).c_str());
			printf("\tfile\t%s\n", Shown(listing.path.c_str()).c_str());
			printf("\trecord\t%s %d\n", CodeText(descriptor.code).c_str(),
				(int)descriptor.number);
			printf("\tnumbers\t%d %d\n", (int)descriptor.firstNumber,
				(int)descriptor.secondNumber);
			// The descriptor's two numbers are the add-on's version.
			if (options.listVersions) {
				printf("\tversion\t%d.%d\n", (int)descriptor.firstNumber,
					(int)descriptor.secondNumber);
			}
			printf("\tname again\t%s\n", Shown(descriptor.nameAgain.c_str()).c_str());
			printf("\tcredit\t%s\n", Shown(descriptor.credit.c_str()).c_str());
		}
	}
	return failed ? kExitFailed : 0;
}
