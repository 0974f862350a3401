/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef TUNERIDER_COMMAND_LINE_H
#define TUNERIDER_COMMAND_LINE_H

#include "commands/Commands.h"


// Which of the functions of Commands.h a command line asks for.
enum class Command { kPlay, kCaptureList, kList, kValidate, kPanel, kStyles, kSettingsShow,
	kSettingsSet, kSettingsReset, kSettingsKeys, kKeys, kExit };

// Of candidates, the one that a slip of the keys could have made word into:
// the nearest by edit distance (a swap of two neighbours counts as one slip),
// within one slip for words of up to five characters and two beyond. Empty
// when none is that near.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);

// Reads the command line into options. kExit means the run is over (help,
// version, or a usage error already reported) with *exitStatus as its status.
Command ParseCommandLine(int argc, char** argv, Options* options, int* exitStatus);

#endif // TUNERIDER_COMMAND_LINE_H
