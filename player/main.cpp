/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * tunerider: a stand-in TuneRider player that plays sound files through a
 * visualisation add-on, with the terminal as its main window.
 */
#include "CommandLine.h"
#include "Commands.h"


int
main(int argc, char** argv)
{
	Options options;
	int exitStatus = 0;
	switch (ParseCommandLine(argc, argv, &options, &exitStatus)) {
		case Command::kExit:
			return exitStatus;
		case Command::kCaptureList:
			return RunCaptureList(options);
		case Command::kList:
			return RunList(options);
		case Command::kValidate:
			return RunValidate(options);
		case Command::kPanel:
			return RunPanel(options);
		case Command::kStyles:
			return RunStyles(options);
		case Command::kSettingsShow:
			return RunSettingsShow(options);
		case Command::kSettingsSet:
			return RunSettingsSet(options);
		case Command::kSettingsReset:
			return RunSettingsReset(options);
		case Command::kSettingsKeys:
			return RunSettingsKeys(options);
		case Command::kPlay:
			break;
	}
	return RunPlay(options);
}
