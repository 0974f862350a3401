/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/HelpText.h"

#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include <CLI/CLI.hpp>

#include "output/TerminalTraits.h"


namespace {

const int kWidthOffATerminal = 80;
// Narrower than this, a terminal's help is laid out as if it were this wide
// and left to wrap: no word would fit beside an option's name.
const int kNarrowest = 20;

// The program's sections, in the order they come; "Options" holds what
// belongs to none (help and version), and comes first.
const char* const kGeneral = "Options";
const struct {
	const char* option;
	const char* section;
} kSections[] = {
	{"--shuffle", "Playing"},
	{"--loop", "Playing"},
	{"--fast", "Playing"},
	{"--realtime", "Playing"},
	{"--spectrum", "Playing"},
	{"--block-frames", "Playing"},
	{"--rate", "Playing"},
	{"--channels", "Playing"},
	{"--sound", "Sound"},
	{"--device", "Sound"},
	{"--volume", "Sound"},
	{"--replaygain", "Sound"},
	{"--offset", "Sound"},
	{"--sync", "Sound"},
	{"--titles", "Terminal and status bars"},
	{"--no-terminal-title", "Terminal and status bars"},
	{"--print", "Terminal and status bars"},
	{"--max-rate", "Terminal and status bars"},
	{"--keys", "Terminal and status bars"},
	{"--hide-silent", "Terminal and status bars"},
	{"--tmux-socket", "Terminal and status bars"},
	{"--capture", "Listening to the desktop"},
	{"--name", "Listening to the desktop"},
	{"--add-ons", "Add-on and settings"},
	{"--add-on", "Add-on and settings"},
	{"--settings-dir", "Add-on and settings"},
	{"--gain", "Add-on and settings"},
};


int
SectionPlace(const std::string& section)
{
	if (section == kGeneral)
		return -1;
	int place = 0;
	std::vector<std::string> seen;
	for (const auto& entry : kSections) {
		if (std::find(seen.begin(), seen.end(), entry.section) != seen.end())
			continue;
		if (section == entry.section)
			return place;
		seen.push_back(entry.section);
		place++;
	}
	return place;
}


std::string
Spaces(int count)
{
	return std::string(count > 0 ? count : 0, ' ');
}


int
Columns(const std::string& text)
{
	return TextColumns(text.data(), text.size());
}


// text in lines of at most width columns: the first goes on from column
// used, every one after it starts at column indent. Words are kept whole
// where they fit a line; a longer one is cut at a character's edge. A line
// end in text starts a new line.
std::string
Wrapped(const std::string& text, int used, int indent, int width)
{
	std::string out;
	int column = used;
	bool lineEmpty = true;
	auto newLine = [&]() {
		out += "\n" + Spaces(indent);
		column = indent;
		lineEmpty = true;
	};
	size_t at = 0;
	while (at < text.size()) {
		if (text[at] == '\n') {
			newLine();
			at++;
			continue;
		}
		if (text[at] == ' ') {
			at++;
			continue;
		}
		size_t end = text.find_first_of(" \n", at);
		std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
		at = end == std::string::npos ? text.size() : end;
		int needed = Columns(word) + (lineEmpty ? 0 : 1);
		if (!lineEmpty && column + needed > width)
			newLine();
		if (!lineEmpty) {
			out += ' ';
			column++;
		}
		while (column + Columns(word) > width && width - column > 0) {
			size_t part = ColumnPrefix(word.data(), word.size(), width - column);
			if (part == 0)
				break;
			out += word.substr(0, part);
			word.erase(0, part);
			newLine();
		}
		out += word;
		column += Columns(word);
		lineEmpty = false;
	}
	return out;
}


class HelpFormatter : public CLI::Formatter {
public:
	explicit HelpFormatter(int width) :
		fWidth(width < kNarrowest ? kNarrowest : width)
	{
	}

	std::string make_help(
		const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override
	{
		if (mode == CLI::AppFormatMode::Sub)
			return make_expanded(app);
		std::string text = make_description(app) + make_usage(app, name) + make_positionals(app);
		std::vector<std::string> sections = app->get_groups();
		std::stable_sort(
			sections.begin(), sections.end(), [](const std::string& a, const std::string& b) {
				return SectionPlace(a) < SectionPlace(b);
			});
		for (const std::string& section : sections) {
			std::vector<const CLI::Option*> options =
				app->get_options([&section](const CLI::Option* option) {
					return option->get_group() == section && option->nonpositional();
				});
			if (!section.empty() && !options.empty())
				text += make_group(section, false, options);
		}
		return text + make_subcommands(app, mode) + "\n" + make_footer(app);
	}

	std::string make_description(const CLI::App* app) const override
	{
		std::string description = app->get_description();
		return description.empty() ? "" : Wrapped(description, 0, 0, fWidth) + "\n";
	}

	std::string make_usage(const CLI::App* app, std::string name) const override
	{
		std::string usage = CLI::Formatter::make_usage(app, name);
		while (!usage.empty() && usage.back() == '\n')
			usage.pop_back();
		return Wrapped(usage, 0, 7, fWidth) + "\n";
	}

	std::string make_group(
		std::string group, bool positional, std::vector<const CLI::Option*> options) const override
	{
		std::string text = "\n" + group + ":\n";
		for (const CLI::Option* option : options)
			text += make_option(option, positional);
		return text;
	}

	std::string make_subcommand(const CLI::App* sub) const override
	{
		return _Entry({sub->get_display_name(true)}, sub->get_description());
	}

	// The option's forms, from the whole one to the shortest: what it needs
	// and excludes go first, then what its check adds to its value's name
	// (a range, the choices), then its default.
	std::string make_option(const CLI::Option* option, bool positional) const override
	{
		std::string name = make_option_name(option, positional);
		std::vector<std::string> forms = {name + make_option_opts(option)};
		if (option->get_option_text().empty() && option->get_type_size() != 0) {
			std::string type = option->get_type_name();
			std::string plain = type.substr(0, type.find(':'));
			std::string fallback = option->get_default_str();
			std::string many =
				option->get_expected_max() >= CLI::detail::expected_max_vector_size ? " ..." : "";
			if (!type.empty())
				type = " " + type;
			if (!plain.empty())
				plain = " " + plain;
			if (!fallback.empty())
				fallback = "=" + fallback;
			forms.push_back(name + type + fallback + many);
			forms.push_back(name + plain + fallback + many);
			forms.push_back(name + plain + many);
		} else
			forms.push_back(
				name + (option->get_option_text().empty() ? "" : " ") + option->get_option_text());
		return _Entry(forms, option->get_description());
	}

private:
	// The option column: wider on a wider terminal, so that less is left out.
	int _Column() const { return std::max(12, std::min(44, fWidth * 3 / 8)); }

	// The first form that leaves the description its column beside it; else
	// the first that fits a line of its own (cut where none does), with the
	// description under it.
	std::string _Entry(const std::vector<std::string>& forms, const std::string& description) const
	{
		int column = _Column();
		for (const std::string& form : forms) {
			int taken = 2 + Columns(form);
			if (taken < column) {
				return "  " + form + Spaces(column - taken)
					+ Wrapped(description, column, column, fWidth) + "\n";
			}
		}
		std::string chosen = forms.back();
		for (const std::string& form : forms) {
			if (2 + Columns(form) <= fWidth) {
				chosen = form;
				break;
			}
		}
		int indent = fWidth - column >= 30 ? column : 6;
		std::string text = "  " + Wrapped(chosen, 2, 6, fWidth) + "\n";
		if (!description.empty())
			text += Spaces(indent) + Wrapped(description, indent, indent, fWidth) + "\n";
		return text;
	}

	int fWidth;
};

} // namespace


int
HelpWidth()
{
	winsize size;
	if (isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0
		&& size.ws_col > 0) {
		return size.ws_col;
	}
	return kWidthOffATerminal;
}


void
LayOutHelp(CLI::App* app, int width)
{
	app->formatter(std::make_shared<HelpFormatter>(width));
}


void
SortIntoSections(CLI::App* app)
{
	for (const auto& entry : kSections) {
		CLI::Option* option = app->get_option_no_throw(entry.option);
		if (option != nullptr)
			option->group(entry.section);
	}
}
