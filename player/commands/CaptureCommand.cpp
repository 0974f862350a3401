/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/Commands.h"

#include <stdio.h>

#include "desktop/DesktopLibrary.h"


int
RunCaptureList(const Options&)
{
	std::vector<SourceListing> sources;
	std::string problem;
	if (!DesktopLibrary::ListSources(&sources, &problem)) {
		Report(kCaptureServerName, problem);
		return kExitFailed;
	}
	// Names and descriptions come from the server and other programs: shown,
	// never sent to the terminal as they are.
	for (const SourceListing& source : sources)
		printf("%s\t%s\n", Shown(source.name.c_str()).c_str(),
			Shown(source.description.c_str()).c_str());
	return 0;
}
