/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's settings store: one file per name in a folder, each holding a
 * flattened BMessage.
 */
#ifndef SETTINGS_STORE_H
#define SETTINGS_STORE_H

#include <SupportDefs.h>

#include <functional>
#include <string>
#include <vector>

class BMessage;


// Settings files larger than this are neither read nor written; no add-on's
// settings come near it.
static const size_t kMaxSettingsFileSize = 1 << 20;

// The longest key a flattened message holds: a longer one can be neither
// added nor read back.
static const size_t kMaxSettingsKeyLength = 255;

// Parses the bytes of a settings file into settings. Fails with B_BAD_DATA,
// leaving settings empty, for anything that is not a whole flattened message.
status_t ParseSettings(const char* data, size_t size, BMessage* settings);

// A settings name is one plain file name: not empty, no '/', not "." or "..",
// and no NUL or control character.
bool IsSettingsName(const char* name);


class SettingsStore {
public:
	// Changes made to what is stored, given what is stored now.
	typedef std::function<void(BMessage* stored)> Change;

								SettingsStore(const std::string& folder);

			const std::string&	Folder() const { return fFolder; }
			std::string			PathFor(const char* name) const;

			// Fills settings with what is stored under name, or leaves it empty
			// when nothing is. Only reads: on a failure settings are left empty,
			// the file is left where it is, and problem says why in one line.
			// B_BAD_DATA is a regular file whose content is not settings; any
			// other error, something that cannot be read at all.
			status_t			Read(const char* name, BMessage* settings,
									std::string* problem) const;

			// Applies change to what is stored under name and stores the result,
			// under the folder's lock, so that runs changing the same name at
			// once each keep the others' changes. A file whose content is not
			// settings is read again until it has stayed as it is for half a
			// second, as one an editor saves in place soon parses; a regular
			// file that still does not counts as nothing stored and is moved aside as
			// NAME.corrupt (NAME.corrupt.1 and on when that is taken) just before
			// the result replaces it; movedTo then names where. Anything that
			// cannot be read is left alone and nothing is stored. A crash leaves
			// the old or the new settings whole. Creates the folder when missing.
			// A link under name is written through, beside the file it leads to,
			// when the link and the folder are the user's own, no one else may
			// write to the folder, and the file is the user's own regular file;
			// otherwise nothing is stored. Reading follows any link.
			status_t			Update(const char* name, const Change& change,
									std::string* problem, std::string* movedTo = nullptr) const;

			// The bytes of a text file stored under name, empty when there is
			// none; B_ERROR, with problem, for one that cannot be read.
			status_t			ReadText(const char* name, std::string* text,
									std::string* problem) const;

			// Changes the text stored under name, as Update() changes
			// settings: under the lock, replaced whole, through a link only
			// where Update() writes through one; not written when the text
			// stays as it was.
			typedef std::function<void(std::string* text)> TextChange;
			status_t			UpdateText(const char* name, const TextChange& change,
									std::string* problem) const;

			// Replaces what is stored under name, as Update() does.
			status_t			Write(const char* name, const BMessage& settings,
									std::string* problem) const;

			// Removes what is stored under name; nothing stored is no error.
			status_t			Remove(const char* name, std::string* problem) const;

private:
			int					_Lock(std::string* problem) const;
			void				_RemoveStaleTemporaries() const;
			// Replaces the file at path, which is in the folder or where a
			// link in it leads.
			status_t			_Replace(const std::string& path, const std::vector<char>& data,
									std::string* problem) const;

			std::string			fFolder;
};

// $XDG_CONFIG_HOME/tunerider, else $HOME/.config/tunerider; empty when
// neither variable holds an absolute path.
std::string DefaultSettingsFolder();

#endif // SETTINGS_STORE_H
