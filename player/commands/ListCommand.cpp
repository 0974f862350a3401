/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "Commands.h"

#include <stdio.h>

#include <memory>

#include "AddOnLoader.h"


int
RunList(const Options& options)
{
	bool failed = false;
	ProblemReporter report = [&failed](const std::string& name, const std::string& reason) {
		failed = true;
		Report(name, reason);
	};
	std::string folder = AddOnFolder(options);
	std::vector<std::unique_ptr<AddOnFile>> addOns;
	std::string problem;
	if (!OpenAddOns(folder, report, &addOns, &problem)) {
		Report(folder, problem);
		return kExitFailed;
	}
	for (const std::unique_ptr<AddOnFile>& addOn : addOns) {
		for (const PluginDescriptor* descriptor : addOn->Descriptors()) {
			printf("%s\n", Shown(descriptor->name).c_str());
			printf("\tfile\t%s\n", Shown(addOn->Path().c_str()).c_str());
			printf("\trecord\t%s %d\n", CodeText(descriptor->code).c_str(),
				(int)descriptor->number);
			printf("\tnumbers\t%d %d\n", (int)descriptor->first_number,
				(int)descriptor->second_number);
			// The descriptor's two numbers are the add-on's version.
			if (options.listVersions) {
				printf("\tversion\t%d.%d\n", (int)descriptor->first_number,
					(int)descriptor->second_number);
			}
			printf("\tname again\t%s\n", Shown(descriptor->name_again).c_str());
			printf("\tcredit\t%s\n", Shown(descriptor->credit).c_str());
		}
	}
	return failed ? kExitFailed : 0;
}
