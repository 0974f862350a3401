/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "settings/ConfigText.h"


namespace {

const char* const kBlanks = " \t\r";


std::string
Trimmed(const std::string& text)
{
	size_t first = text.find_first_not_of(kBlanks);
	if (first == std::string::npos)
		return "";
	size_t last = text.find_last_not_of(kBlanks);
	return text.substr(first, last - first + 1);
}


enum LineKind { kNothing, kHeader, kEntry, kMalformed };


// What line is; a header's name or an entry's key and value, and where its
// value starts, are filled in.
LineKind
Classify(const std::string& line, std::string* name, std::string* value, size_t* valueAt)
{
	std::string trimmed = Trimmed(line);
	if (trimmed.empty() || trimmed[0] == '#')
		return kNothing;
	if (trimmed[0] == '[') {
		if (trimmed.back() != ']')
			return kMalformed;
		*name = Trimmed(trimmed.substr(1, trimmed.size() - 2));
		return kHeader;
	}
	// A key may be '=' itself, as a key of the keyboard: the sign that
	// splits is the first one after the key's first character.
	size_t first = line.find_first_not_of(kBlanks);
	size_t equals = line.find('=', first + 1);
	if (equals == std::string::npos)
		return kMalformed;
	*name = Trimmed(line.substr(0, equals));
	size_t start = line.find_first_not_of(kBlanks, equals + 1);
	*valueAt = start == std::string::npos ? line.size() : start;
	*value = Trimmed(line.substr(equals + 1));
	return name->empty() ? kMalformed : kEntry;
}

} // namespace


ConfigText::ConfigText(const std::string& text)
{
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		fLines.push_back(text.substr(start, end - start));
		start = end + 1;
	}
}


std::vector<ConfigEntry>
ConfigText::Entries(std::vector<int>* malformed) const
{
	std::vector<ConfigEntry> entries;
	std::string section;
	for (size_t index = 0; index < fLines.size(); index++) {
		std::string name;
		std::string value;
		size_t valueAt;
		switch (Classify(fLines[index], &name, &value, &valueAt)) {
			case kHeader:
				section = name;
				break;
			case kEntry:
				entries.push_back({section, name, value, static_cast<int>(index + 1)});
				break;
			case kMalformed:
				if (malformed != nullptr)
					malformed->push_back(static_cast<int>(index + 1));
				break;
			case kNothing:
				break;
		}
	}
	return entries;
}


void
ConfigText::Set(const std::string& section, const std::string& key, const std::string& value)
{
	std::string current;
	// Where the key's last line is, and where the section's last line that
	// is not blank is, to add after it.
	size_t found = std::string::npos;
	size_t sectionEnd = std::string::npos;
	bool sectionFound = section.empty();
	if (section.empty())
		sectionEnd = 0;
	for (size_t index = 0; index < fLines.size(); index++) {
		std::string name;
		std::string text;
		size_t valueAt = 0;
		LineKind kind = Classify(fLines[index], &name, &text, &valueAt);
		if (kind == kHeader) {
			current = name;
			if (current == section) {
				sectionFound = true;
				sectionEnd = index + 1;
			}
			continue;
		}
		if (current != section)
			continue;
		if (kind == kEntry) {
			sectionEnd = index + 1;
			if (name == key)
				found = index;
		}
	}
	if (found != std::string::npos) {
		std::string name;
		std::string text;
		size_t valueAt = 0;
		Classify(fLines[found], &name, &text, &valueAt);
		std::string kept = fLines[found].substr(0, valueAt);
		if (value.empty())
			kept = kept.substr(0, kept.find_last_not_of(kBlanks) + 1);
		else if (!kept.empty() && kept.back() == '=')
			kept += ' ';
		fLines[found] = kept + value;
		return;
	}
	std::string line = key + (value.empty() ? " =" : " = " + value);
	if (!sectionFound) {
		if (!fLines.empty() && !Trimmed(fLines.back()).empty())
			fLines.push_back("");
		fLines.push_back("[" + section + "]");
		fLines.push_back(line);
		return;
	}
	// Entries before any header come before the first header, after the
	// comments that open the file.
	if (section.empty() && sectionEnd == 0) {
		size_t header = 0;
		while (header < fLines.size()) {
			std::string name;
			std::string text;
			size_t valueAt;
			if (Classify(fLines[header], &name, &text, &valueAt) == kHeader)
				break;
			header++;
		}
		while (header > 0 && Trimmed(fLines[header - 1]).empty())
			header--;
		sectionEnd = header;
	}
	fLines.insert(fLines.begin() + sectionEnd, line);
}


std::string
ConfigText::Text() const
{
	std::string text;
	for (const std::string& line : fLines)
		text += line + "\n";
	return text;
}
