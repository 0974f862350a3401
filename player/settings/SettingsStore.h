/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's settings store: one file per name in a folder, each holding a
 * flattened BMessage.
 */
#ifndef SETTINGS_STORE_H
#define SETTINGS_STORE_H

#include <SupportDefs.h>

#include <string>

class BMessage;


// Settings files larger than this are not read; no add-on's settings come
// near it.
static const size_t kMaxSettingsFileSize = 1 << 20;

// Parses the bytes of a settings file into settings. Fails with B_BAD_DATA,
// leaving settings empty, for anything that is not a whole flattened message.
status_t ParseSettings(const char* data, size_t size, BMessage* settings);

// A settings name is one plain file name: not empty, no '/', not "." or "..",
// and no NUL or control character.
bool IsSettingsName(const char* name);


class SettingsStore {
public:
								SettingsStore(const std::string& folder);

			const std::string&	Folder() const { return fFolder; }
			std::string			PathFor(const char* name) const;

			// Fills settings with what is stored under name, or leaves it empty
			// when nothing is. A file that cannot be read or parsed is moved aside
			// as NAME.corrupt (NAME.corrupt.1 and on when that is taken), settings
			// are left empty, and the result is an error with problem saying what
			// happened, in one line.
			status_t			Read(const char* name, BMessage* settings,
									std::string* problem) const;

			// Replaces what is stored under name, atomically: a crash leaves the
			// old or the new settings whole. Creates the folder when missing.
			status_t			Write(const char* name, const BMessage& settings,
									std::string* problem) const;

			// Removes what is stored under name; nothing stored is no error.
			status_t			Remove(const char* name, std::string* problem) const;

private:
			status_t			_MoveAside(const std::string& path, std::string* movedTo) const;

			std::string			fFolder;
};

// $XDG_CONFIG_HOME/tunerider, else $HOME/.config/tunerider; empty when
// neither variable holds an absolute path.
std::string DefaultSettingsFolder();

#endif // SETTINGS_STORE_H
