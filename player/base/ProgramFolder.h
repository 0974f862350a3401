/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef PROGRAM_FOLDER_H
#define PROGRAM_FOLDER_H

#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <string>


// The folder the running program is in: what the player finds beside it (its
// add-ons, the desktop library) follows it wherever it is installed.
inline std::string
ProgramFolder()
{
	char path[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length <= 0)
		return ".";
	path[length] = '\0';
	char* slash = strrchr(path, '/');
	if (slash != nullptr)
		*slash = '\0';
	return path;
}

#endif // PROGRAM_FOLDER_H
