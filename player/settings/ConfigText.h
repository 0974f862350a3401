/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A text settings file as people write them: KEY = VALUE lines, whole-line
 * comments starting with '#', and [SECTION] headers. Changed one value at a
 * time, with every other line, comments and unknown keys included, left as
 * it was.
 */
#ifndef CONFIG_TEXT_H
#define CONFIG_TEXT_H

#include <string>
#include <vector>


struct ConfigEntry {
	std::string			section;	// empty before any header
	std::string			key;
	std::string			value;
	int					line = 0;	// from 1
};


class ConfigText {
public:
	explicit					ConfigText(const std::string& text = "");

			// The entries in the file's order. The numbers of lines that are
			// neither blank, a comment, a header nor KEY = VALUE go to
			// malformed.
			std::vector<ConfigEntry> Entries(std::vector<int>* malformed = nullptr) const;

			// Gives key in section value: its last line is written again with
			// what stands before the value kept; a key not there goes after
			// the section's last line, and a section not there at the end.
			void				Set(const std::string& section, const std::string& key,
									const std::string& value);

			std::string			Text() const;

private:
			std::vector<std::string> fLines;
};

#endif // CONFIG_TEXT_H
