/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/Completion.h"

#include <algorithm>
#include <set>
#include <vector>

#include <CLI/CLI.hpp>


namespace {

// Turns a CLI11 command tree into a completion script for bash, zsh or fish. CompletionScript()
// has Collect() flatten the tree into CommandEntry records, and one writer per shell then appends
// script text built from them. When the user completes, the script walks the words before the
// cursor to find the subcommand, its arguments and the folder options, then offers values,
// options, subcommands or files. Values that are not fixed come from running the program again
// with those same folder options. The text pieces share shell variables such as command, args,
// folders and offered, so renaming one means changing the helpers and the writers together.
enum class ValueKind { kNone, kFolder, kFile, kOther };

// Values only the program can tell, asked of it as the user completes.
enum class Asked { kNothing, kSources, kSettingsNames, kSettingsKeys };


// Which values are asked for where: by command and option (or positional)
// name.
const struct {
	// Compared with CommandEntry::path, so a nested command is written with its parent's words
	// ("settings set") and the program itself is the empty string.
	const char* command;
	// With its dashes for an option, as Collect() builds the names ("--capture"), and bare for a
	// positional ("name"). A renamed option or positional that is not renamed here too silently
	// loses its completion.
	const char* option;
	Asked values;
} kAskedValues[] = {
	{"", "--capture", Asked::kSources},
	{"settings show", "name", Asked::kSettingsNames},
	{"settings set", "name", Asked::kSettingsNames},
	{"settings set", "key", Asked::kSettingsKeys},
	{"settings keys", "name", Asked::kSettingsNames},
	{"settings reset", "name", Asked::kSettingsNames},
};


// One named option of one command. Names carry their dashes, short ones first, and there is at
// least one, because Collect() sends options without names to the positionals; OfferedArms()
// relies on that when it takes names.front().
struct OptionEntry {
	std::vector<std::string> names;
	ValueKind value = ValueKind::kNone;
	std::string description;
	// The values offered: fixed ones and those asked of the program.
	std::vector<std::string> choices;
	Asked asked = Asked::kNothing;
	// A flag whose value comes only after '=', as --print=FORMAT.
	bool attached = false;

	// True also for values that must be asked for, even if the program later answers with nothing.
	bool Offers() const { return !choices.empty() || asked != Asked::kNothing; }
};


// One command of the flattened tree. For "settings show" the parent is "settings" and the word
// "show"; for a top-level "list" the parent is empty. The generated scripts match "parent:word" to
// step from one command to the next.
struct CommandEntry {
	// The subcommand words after the program's name; empty for the program.
	std::string path;
	std::string parent;
	std::string word;
	std::vector<OptionEntry> options;
	std::vector<std::pair<std::string, std::string>> subcommands;
	// Whether some positional takes files, which makes the scripts offer file names beside the
	// subcommands.
	bool files = false;
	// What each positional word in turn is completed with.
	std::vector<Asked> positionals;
};


ValueKind
KindOf(const CLI::Option& option)
{
	// No items expected means a flag. A flag that accepts a value after '=' lands here too, and
	// Collect() tells it apart by whether it has values to offer.
	if (option.get_items_expected_max() == 0)
		return ValueKind::kNone;
	// CLI11 appends the descriptions of an option's checks to the type name after a colon, so the
	// start alone is compared: "FILE:..." counts as a file, while "TEXT:DIR" is kOther.
	std::string type = option.get_type_name();
	if (type.compare(0, 3, "DIR") == 0)
		return ValueKind::kFolder;
	if (type.compare(0, 4, "FILE") == 0)
		return ValueKind::kFile;
	return ValueKind::kOther;
}


// The fixed values CLI11 holds for an option: IsMember's set, as its check
// describes it ({a,b,c}), and the lower-case words of a type name such as
// SOURCE|list.
std::vector<std::string>
ChoicesOf(const CLI::Option& option)
{
	std::vector<std::string> choices;
	std::string type = option.get_type_name();
	// For "TEXT:{auto,off}" open is 4 and close 14, so substr(6, 8) gives "auto,off", split into
	// two choices. The search goes on from open + 1 because an option may have several checks; a
	// set without its closing brace ends it.
	for (size_t open = type.find(":{"); open != std::string::npos;
		 open = type.find(":{", open + 1)) {
		size_t close = type.find('}', open);
		if (close == std::string::npos)
			break;
		std::vector<std::string> set =
			CLI::detail::split(type.substr(open + 2, close - open - 2), ',');
		choices.insert(choices.end(), set.begin(), set.end());
	}
	// What follows the first colon belongs to the checks and was dealt with above. Of
	// "SOURCE|list" this offers "list" and drops the placeholder SOURCE. A digit, dash or capital
	// disqualifies a word, and the empty() test is needed because all_of is true of an empty word.
	std::string name = type.substr(0, type.find(':'));
	if (name.find('|') != std::string::npos) {
		for (const std::string& word : CLI::detail::split(name, '|')) {
			if (!word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
					return c >= 'a' && c <= 'z';
				})) {
				choices.push_back(word);
			}
		}
	}
	return choices;
}


Asked
AskedFor(const std::string& command, const std::string& option)
{
	// Both strings must match exactly. Pairs without an entry are the usual case and give
	// kNothing.
	for (const auto& entry : kAskedValues) {
		if (command == entry.command && option == entry.option)
			return entry.values;
	}
	return Asked::kNothing;
}


// An empty group is how CLI11 hides a subcommand from the help. Collect() leaves such a command
// out, and with it whatever lies below it, since it does not descend there.
bool
Shown(const CLI::App& command)
{
	return !command.get_group().empty();
}


// Goes depth first and appends a command before its subcommands, so the program, with its empty
// path, is the first entry. That order counts in OfferedArms(), where the first command with an
// option decides what is offered for it.
void
Collect(const CLI::App& app, const std::string& path, std::vector<CommandEntry>* commands)
{
	CommandEntry entry;
	entry.path = path;
	size_t space = path.rfind(' ');
	entry.parent = space == std::string::npos ? "" : path.substr(0, space);
	entry.word = space == std::string::npos ? path : path.substr(space + 1);
	for (const CLI::Option* option : app.get_options()) {
		// An option that can be given both by position and by name is treated as a named one.
		if (option->get_positional() && !option->nonpositional()) {
			entry.files = entry.files || KindOf(*option) == ValueKind::kFile;
			// An entry is added even when nothing is asked for, so that the index stays equal to
			// the number of arguments typed before this one. PositionalArms() and the fish script
			// count on that.
			entry.positionals.push_back(AskedFor(path, option->get_name()));
			continue;
		}
		OptionEntry described;
		for (const std::string& name : option->get_snames())
			described.names.push_back("-" + name);
		for (const std::string& name : option->get_lnames())
			described.names.push_back("--" + name);
		described.value = KindOf(*option);
		described.description = option->get_description();
		described.choices = ChoicesOf(*option);
		// Relies on kNothing being the lowest enumerator: a short name without an entry in
		// kAskedValues cannot undo what the long name found. A new enumerator therefore has to
		// come after kNothing.
		for (const std::string& name : described.names)
			described.asked = std::max(described.asked, AskedFor(path, name));
		// A flag with values to offer takes them after '=' alone, so the scripts must not offer
		// them for the next word, nor skip that word as a value.
		described.attached = described.value == ValueKind::kNone && described.Offers();
		entry.options.push_back(described);
	}
	// The overload with a filter looks through the defined subcommands. The one without arguments
	// would return those parsed from the current command line, which is not what a script needs.
	std::vector<const CLI::App*> subcommands =
		app.get_subcommands([](const CLI::App* command) { return Shown(*command); });
	for (const CLI::App* sub : subcommands)
		entry.subcommands.emplace_back(sub->get_name(), sub->get_description());
	commands->push_back(entry);
	// Paths grow by one word a level: "settings" and "show" become "settings show".
	for (const CLI::App* sub : subcommands)
		Collect(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), commands);
}


// Quoted for bash and zsh: single quotes, with each quote closed, escaped and
// reopened.
std::string
Quoted(const std::string& text)
{
	// The shells expand nothing between single quotes, so only the quote itself needs care: it's
	// becomes 'it'\''s'.
	std::string quoted = "'";
	for (char c : text) {
		if (c == '\'')
			quoted += "'\\''";
		else
			quoted += c;
	}
	return quoted + "'";
}


std::string
FishQuoted(const std::string& text)
{
	// Fish, unlike bash and zsh, reads backslash escapes inside single quotes, for the quote and
	// for the backslash itself. Both are escaped here, and it's becomes 'it\'s'.
	std::string quoted = "'";
	for (char c : text) {
		if (c == '\'' || c == '\\')
			quoted += '\\';
		quoted += c;
	}
	return quoted + "'";
}


std::string
Joined(const std::vector<std::string>& words, const char* separator)
{
	// An empty list gives an empty string. Callers building a case pattern check for that first,
	// since an arm without a pattern is a syntax error in the shells.
	std::string joined;
	for (const std::string& word : words)
		joined += (joined.empty() ? "" : separator) + word;
	return joined;
}


// Every option name, of any command, that takes a value of this kind.
std::vector<std::string>
NamesTaking(const std::vector<CommandEntry>& commands, ValueKind kind)
{
	// The set drops names that several commands share. Names are pooled over the commands, so the
	// scripts treat an option alike wherever it stands. A name that took a folder in one command
	// and plain text in another would be in two lists, and the first matching case arm would win.
	std::set<std::string> names;
	for (const CommandEntry& command : commands) {
		for (const OptionEntry& option : command.options) {
			if (option.value == kind)
				names.insert(option.names.begin(), option.names.end());
		}
	}
	return std::vector<std::string>(names.begin(), names.end());
}


std::vector<std::string>
OptionNames(const CommandEntry& command)
{
	std::vector<std::string> names;
	for (const OptionEntry& option : command.options)
		names.insert(names.end(), option.names.begin(), option.names.end());
	return names;
}


// Both shells find the command being completed the same way: subcommand words
// in order, skipping the value after each option that takes one (after an '='
// too, which bash makes a word of its own), noting the folders named and the
// positional words of the command.
std::string
FindCommandLoop(const std::vector<CommandEntry>& commands, const char* indent, const char* words)
{
	// Writes the body of a loop that the caller opens and closes. The caller's text must have set
	// i and word, and command, args and folders must exist; words is the name of the shell's array
	// of words.
	std::string in(indent);
	std::string next = std::string("${") + words + "[i+1]}";
	std::string text = in + "\tcase \"$command:$word\" in\n";
	for (const CommandEntry& command : commands) {
		if (command.path.empty())
			continue;
		// With command empty, "settings" matches ':settings'; the next word "show" then matches
		// 'settings:show'. Without "settings" before it, "show" is an ordinary argument. Emptying
		// args makes positionals count from the innermost command, and continue keeps the command
		// word itself out of them.
		text += in + "\t\t(" + Quoted(command.parent + ":" + command.word)
			+ ") command=" + Quoted(command.path) + "; args=(); continue ;;\n";
	}
	text += in + "\tesac\n";
	text += in + "\tcase $word in\n";
	std::vector<std::string> folders = NamesTaking(commands, ValueKind::kFolder);
	if (!folders.empty()) {
		std::vector<std::string> attached;
		for (const std::string& name : folders)
			attached.push_back(name + "=*");
		// Bash may deliver --opt=dir as three words, hence the extra step over a lone '='. The
		// option and its value go into folders as two neighbouring elements, which
		// AskedFunctions() walks in steps of two. The leading ~ is replaced by hand because the
		// shell does not expand it in a word that is merely read back.
		text += in + "\t\t(" + Joined(folders, "|") + ")\n" + in + "\t\t\t[[ " + next
			+ " == = ]] && ((i++))\n" + in + "\t\t\t((i++))\n" + in
			+ "\t\t\tfolders+=(\"$word\" \"${" + words + "[i]/#\\~/$HOME}\") ;;\n";
		// For words that arrive unsplit: --settings-dir=~/conf is stored as --settings-dir and
		// then $HOME/conf, the same pair as in the arm above.
		text += in + "\t\t(" + Joined(attached, "|") + ")\n" + in
			+ "\t\t\tfolders+=(\"${word%%=*}\"); word=${word#*=}\n" + in
			+ "\t\t\tfolders+=(\"${word/#\\~/$HOME}\") ;;\n";
	}
	std::vector<std::string> others = NamesTaking(commands, ValueKind::kFile);
	std::vector<std::string> some = NamesTaking(commands, ValueKind::kOther);
	// For skipping a value its kind does not matter, so file options and the rest share one arm.
	others.insert(others.end(), some.begin(), some.end());
	if (!others.empty()) {
		text += in + "\t\t(" + Joined(others, "|") + ") [[ " + next
			+ " == = ]] && ((i++)); "
			  "((i++)) ;;\n";
	}
	// The lone '=' or ':' serves flags such as --print=waybar once bash has split them: the -* arm
	// takes --print, and this one steps over both '=' and waybar, which would otherwise be counted
	// as an argument. It must stay before the last arm, which matches everything.
	text += in + "\t\t('='|':') ((i++)) ;;\n" + in + "\t\t(-*) ;;\n" + in
		+ "\t\t(*) args+=(\"$word\") ;;\n" + in + "\tesac\n";
	return text;
}


// The shell's words for an option's fixed values.
std::string
QuotedChoices(const OptionEntry& option)
{
	// The space before each choice is needed, as the text directly follows "values+=(" in bash and
	// a function name in zsh.
	std::string text;
	for (const std::string& choice : option.choices)
		text += " " + Quoted(choice);
	return text;
}


// These words are the case labels in _tunerider_asked and the endings of the fish functions
// __tunerider_sources, __tunerider_names and __tunerider_keys, so a change here has to be made
// there too.
const char*
AskedName(Asked asked)
{
	switch (asked) {
		case Asked::kSources:
			return "sources";
		case Asked::kSettingsNames:
			return "names";
		case Asked::kSettingsKeys:
			return "keys";
		case Asked::kNothing:
			break;
	}
	return "";
}


// The case arms that offer an option's values: after '=' (all of them) or
// after the option as a word of its own (those that take a value).
std::string
OfferedArms(const std::vector<CommandEntry>& commands, bool afterEquals, const char* indent,
	const char* fixed, const char* close)
{
	std::string text;
	std::set<std::string> done;
	for (const CommandEntry& command : commands) {
		for (const OptionEntry& option : command.options) {
			// An option shared by commands gets one arm, from the first command listed, because a
			// second arm with the same pattern would not be reached. Attached flags are left out
			// unless the arms are for '=', since the word after such a flag is not its value.
			if (!option.Offers() || (option.attached && !afterEquals)
				|| done.count(option.names.front()) > 0) {
				continue;
			}
			done.insert(option.names.front());
			// Set before the values are asked for, so an empty answer still counts as offered and
			// the script does not fall back to files or subcommands.
			text += std::string(indent) + "(" + Joined(option.names, "|") + ")\n" + indent
				+ "\toffered=1";
			if (!option.choices.empty())
				text += "; " + std::string(fixed) + QuotedChoices(option) + close;
			if (option.asked != Asked::kNothing)
				text += std::string("; _tunerider_values ") + AskedName(option.asked);
			text += " ;;\n";
		}
	}
	return text;
}


// Matches the command together with the number of arguments already typed: 'settings set:1' is its
// second argument. Keys depend on the settings name typed before them, so the first argument is
// passed along; first is its index, 0 in bash and 1 in zsh.
std::string
PositionalArms(const std::vector<CommandEntry>& commands, const char* indent, const char* first)
{
	std::string text;
	for (const CommandEntry& command : commands) {
		for (size_t i = 0; i < command.positionals.size(); i++) {
			Asked asked = command.positionals[i];
			if (asked == Asked::kNothing)
				continue;
			text += std::string(indent) + "(" + Quoted(command.path + ":" + std::to_string(i))
				+ ") offered=1; _tunerider_values " + AskedName(asked)
				+ (asked == Asked::kSettingsKeys ? std::string(" \"${args[") + first + "]}\"" : "")
				+ " ;;\n";
		}
	}
	return text;
}


// What the program answers, as lines of NAME<TAB>MEANING: the sources to
// capture, the settings names (the add-ons found and what is stored), the
// keys under a name with their friendly names. Quietly: nothing when it
// cannot tell. The stored names are the files of the settings folder, found
// as the program finds it; hidden files are its own, .corrupt ones moved
// aside.
std::string
AskedFunctions(bool zsh)
{
	// Bash arrays start at 0 and zsh arrays at 1, and the loop's bound shifts along with that.
	// With one pair stored, bash runs i = 0 below 2 - 1 and zsh i = 1 below 2, so both read the
	// value at i+1 within the array.
	const char* start = zsh ? "1" : "0";
	// The program runs with empty input and its errors dropped, so it can neither wait for the
	// keyboard nor write over the prompt. The name tunerider is printed outright, and files of
	// that name are left out below so that it does not come twice. The (N) lets zsh accept a
	// folder without matches; bash keeps the bare pattern, which then fails the -f test.
	return std::string("_tunerider_run()\n{\n"
					   "\tcommand -v \"$program\" >/dev/null || return\n"
					   "\t\"$program\" \"${folders[@]}\" \"$@\" </dev/null 2>/dev/null\n"
					   "}\n\n"
					   "_tunerider_asked()\n{\n"
					   "\tlocal line folder= i file friendly key type meaning\n"
					   "\tcase $1 in\n"
					   "\t\t(sources) _tunerider_run --capture list ;;\n"
					   "\t\t(names)\n"
					   "\t\t\t_tunerider_run list | while IFS= read -r line; do\n"
					   "\t\t\t\t[[ $line == $'\\t'* ]] || printf '%s\\n' \"$line\"\n"
					   "\t\t\tdone\n"
					   "\t\t\tprintf 'tunerider\\n'\n"
					   "\t\t\tfor ((i = ")
		+ start + "; i < ${#folders[@]}" + (zsh ? "" : " - 1")
		+ "; i += 2)); do\n"
		  "\t\t\t\t[[ ${folders[i]} == --settings-dir ]] && folder=${folders[i+1]}\n"
		  "\t\t\tdone\n"
		  "\t\t\tif [[ -z $folder && $XDG_CONFIG_HOME == /* ]]; then\n"
		  "\t\t\t\tfolder=$XDG_CONFIG_HOME/tunerider\n"
		  "\t\t\telif [[ -z $folder && $HOME == /* ]]; then\n"
		  "\t\t\t\tfolder=$HOME/.config/tunerider\n"
		  "\t\t\tfi\n"
		  "\t\t\t[[ -n $folder ]] || return\n"
		  "\t\t\tfor file in \"$folder\"/*"
		+ (zsh ? "(N)" : "")
		+ "; do\n"
		  "\t\t\t\tline=${file##*/}\n"
		  "\t\t\t\t[[ -f $file && $line != .* && $line != *.corrupt && $line != *.corrupt.* "
		  "&& $line != tunerider && $line != tunerider.* ]] && printf '%s\\n' \"$line\"\n"
		  "\t\t\tdone ;;\n"
		  "\t\t(keys)\n"
		  "\t\t\t_tunerider_run settings keys \"$2\" | while IFS=$'\\t' read -r friendly key type "
		  "meaning; do\n"
		  "\t\t\t\t[[ $friendly == - ]] || printf '%s\\t%s\\n' \"$friendly\" \"$meaning\"\n"
		  "\t\t\t\tprintf '%s\\t%s\\n' \"$key\" \"$meaning\"\n"
		  "\t\t\tdone ;;\n"
		  "\tesac\n"
		  "}\n\n";
}


std::string
BashScript(const std::vector<CommandEntry>& commands)
{
	std::string text = "# bash completion for tunerider, written by `tunerider completion bash`.\n";
	text += AskedFunctions(false);
	// The loops read from a process substitution, not a pipe: a pipe would run them in a subshell,
	// and what they add to values or COMPREPLY would be lost.
	text += "_tunerider_values()\n{\n"
			"\tlocal line\n"
			"\twhile IFS= read -r line; do\n"
			"\t\tvalues+=(\"${line%%$'\\t'*}\")\n"
			"\tdone < <(_tunerider_asked \"$@\")\n"
			"}\n\n"
			// As bash completes file names itself: the word as the shell
			// reads it, its quotes and backslashes taken off; each name one
			// reply whatever it holds (spaces, quotes, glob characters), which
			// readline quotes again as it puts it on the line.
			"_tunerider_files()\n{\n"
			"\tlocal word=$cur plain= line i\n"
			"\tcase $word in\n"
			"\t\t(\\'*) plain=${word#\\'} ;;\n"
			"\t\t(\\\"*)\n"
			"\t\t\tfor ((i = 1; i < ${#word}; i++)); do\n"
			"\t\t\t\t[[ ${word:i:1} == \\\\ && ${word:i+1:1} == [\\\\\\\"\\$\\`] ]] && ((i++))\n"
			"\t\t\t\tplain+=${word:i:1}\n"
			"\t\t\tdone ;;\n"
			"\t\t(*)\n"
			"\t\t\tfor ((i = 0; i < ${#word}; i++)); do\n"
			"\t\t\t\t[[ ${word:i:1} == \\\\ ]] && ((i++))\n"
			"\t\t\t\tplain+=${word:i:1}\n"
			"\t\t\tdone ;;\n"
			"\tesac\n"
			"\tcompopt -o filenames 2>/dev/null\n"
			"\twhile IFS= read -r line; do\n"
			"\t\tCOMPREPLY+=(\"$line\")\n"
			"\tdone < <(compgen \"$1\" -- \"$plain\")\n"
			"}\n\n"
			"_tunerider()\n{\n"
			"\tlocal cur=${COMP_WORDS[COMP_CWORD]} prev\n"
			"\tlocal command= word i options= subcommands= files=\n"
			"\tlocal program=${COMP_WORDS[0]/#\\~/$HOME} full=$cur joined=$cur last=$COMP_CWORD\n"
			"\tlocal prefix= head= breaks= offered= value\n"
			"\tlocal -a folders=() args=() values=()\n"
			"\t# The word as typed, which bash splits at '=' and ':' into several.\n"
			"\tif [[ -n ${COMP_LINE+set} ]]; then\n"
			"\t\tfull=${COMP_LINE:0:COMP_POINT}\n"
			"\t\tfull=${full##*[[:space:]]}\n"
			"\tfi\n"
			"\twhile ((last > 1 && ${#joined} < ${#full})); do\n"
			"\t\tjoined=${COMP_WORDS[last-1]}$joined\n"
			"\t\t((last--))\n"
			"\tdone\n"
			"\t# A network address is a word of its own, not a file's path.\n"
			"\t[[ $full == http://* || $full == https://* ]] && return 0\n"
			"\tprev=${COMP_WORDS[last-1]}\n"
			"\tfor ((i = 1; i < last; i++)); do\n"
			"\t\tword=${COMP_WORDS[i]}\n";
	// The walk ends at last, where the word being typed begins, not at COMP_CWORD. For "tunerider
	// --print=way" bash has --print, = and way at 1 to 3; joined grows from "way" to "=way" to
	// "--print=way", as long as full, and last goes from 3 to 1. Without this, the halves of the
	// unfinished word would be taken for finished ones.
	text += FindCommandLoop(commands, "\t", "COMP_WORDS");
	text += "\tdone\n\n"
			"\tif [[ $full == --*=* ]]; then\n"
			"\t\tprefix=${full%%=*}=\n"
			"\t\tcase ${full%%=*} in\n";
	// Here the option is part of the word itself, and prefix keeps it ("--print=") so that
	// candidates can be compared with the whole word.
	text += OfferedArms(commands, true, "\t\t\t", "values+=(", " )");
	text += "\t\tesac\n"
			"\telif [[ $full != -* ]]; then\n"
			"\t\tcase $prev in\n";
	text += OfferedArms(commands, false, "\t\t\t", "values+=(", " )");
	text += "\t\tesac\n"
			"\tfi\n";
	text += "\n\tcase $prev in\n";
	std::vector<std::string> folders = NamesTaking(commands, ValueKind::kFolder);
	std::vector<std::string> files = NamesTaking(commands, ValueKind::kFile);
	std::vector<std::string> others = NamesTaking(commands, ValueKind::kOther);
	// The folder and file arms return before offered values are looked at, so such options are
	// completed from the disk alone.
	if (!folders.empty()) {
		text += "\t\t(" + Joined(folders, "|")
			+ ")\n"
			  "\t\t\t_tunerider_files -d\n\t\t\treturn ;;\n";
	}
	if (!files.empty()) {
		text += "\t\t(" + Joined(files, "|")
			+ ")\n"
			  "\t\t\t_tunerider_files -f\n\t\t\treturn ;;\n";
	}
	// An option whose value cannot be guessed ends the completion here, so that subcommands and
	// files are not suggested as its value.
	if (!others.empty())
		text += "\t\t(" + Joined(others, "|") + ") [[ -n $offered ]] || return ;;\n";
	text += "\tesac\n\n"
			"\tif [[ -z $offered && $full != -* ]]; then\n"
			"\t\tcase \"$command:${#args[@]}\" in\n";
	text += PositionalArms(commands, "\t\t\t", "0");
	// Readline replaces just the part after the last word break. For full "--print=way" head is
	// "--print=", so the candidate "--print=waybar" is matched whole but answered as "waybar". If
	// the user took '=' out of COMP_WORDBREAKS, head stays empty and the whole word is answered.
	text += "\t\tesac\n"
			"\tfi\n"
			"\t# Offered values replace only what follows the last word break.\n"
			"\tif [[ -n $offered ]]; then\n"
			"\t\t[[ $COMP_WORDBREAKS == *=* ]] && breaks+='='\n"
			"\t\t[[ $COMP_WORDBREAKS == *:* ]] && breaks+=':'\n"
			"\t\t[[ -n $breaks ]] && head=${full%\"${full##*[$breaks]}\"}\n"
			"\t\tfor value in \"${values[@]}\"; do\n"
			"\t\t\tvalue=$prefix$value\n"
			"\t\t\t[[ $value == \"$full\"* ]] && COMPREPLY+=(\"${value#\"$head\"}\")\n"
			"\t\tdone\n"
			"\t\treturn\n"
			"\tfi\n\n"
			"\tcase $command in\n";
	for (const CommandEntry& command : commands) {
		std::vector<std::string> names;
		for (const auto& sub : command.subcommands)
			names.push_back(sub.first);
		// The lists are joined by spaces because compgen -W splits them again. The program's own
		// arm has the pattern '', which matches while no subcommand was found.
		text += "\t\t(" + Quoted(command.path) + ")\n\t\t\toptions="
			+ Quoted(Joined(OptionNames(command), " ")) + "\n\t\t\tsubcommands="
			+ Quoted(Joined(names, " ")) + "\n\t\t\tfiles=" + (command.files ? "1" : "") + " ;;\n";
	}
	// Subcommands are assigned first and _tunerider_files then appends, so a command that takes
	// both offers both; the other way round the files would be lost.
	text += "\tesac\n\n"
			"\tif [[ $cur == -* ]]; then\n"
			"\t\tCOMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
			"\t\treturn\n"
			"\tfi\n"
			"\tCOMPREPLY=($(compgen -W \"$subcommands\" -- \"$cur\"))\n"
			"\tif [[ -n $files ]]; then\n"
			"\t\t_tunerider_files -f\n"
			"\tfi\n"
			"}\n"
			"complete -F _tunerider tunerider\n";
	return text;
}


// _describe's entries: NAME:DESCRIPTION, with colons in the name escaped.
std::string
DescribeEntry(const std::string& name, const std::string& description)
{
	// _describe splits an entry at its first unescaped colon, so a name a:b is written a\:b, while
	// the description may hold colons as they are.
	std::string escaped;
	for (char c : name) {
		if (c == ':')
			escaped += '\\';
		escaped += c;
	}
	return Quoted(escaped + ":" + description);
}


std::string
ZshScript(const std::vector<CommandEntry>& commands)
{
	// #compdef has to be the very first line for compinit to register the file. Zsh autoloads the
	// file as the body of the completion function, which is why the text further down uses local
	// and return outside a function.
	std::string text = "#compdef tunerider\n"
					   "# zsh completion for tunerider, written by `tunerider completion zsh`.\n";
	text += AskedFunctions(true);
	text += "_tunerider_values()\n{\n"
			"\tlocal line name meaning\n"
			"\tfor line in ${(f)\"$(_tunerider_asked \"$@\")\"}; do\n"
			"\t\tname=${line%%$'\\t'*} meaning=\n"
			"\t\t[[ $line == *$'\\t'* ]] && meaning=${line#*$'\\t'}\n"
			"\t\ttr_values+=(\"$prefix${name//:/\\\\:}:$meaning\")\n"
			"\tdone\n"
			"}\n\n"
			"_tunerider_fixed()\n{\n"
			"\tlocal name\n"
			"\tfor name; do\n"
			"\t\ttr_values+=(\"$prefix$name:\")\n"
			"\tdone\n"
			"}\n\n"
			"local command= word i cur=${words[CURRENT]} prev=${words[CURRENT-1]} files=\n"
			"local program=${words[1]/#\\~/$HOME} prefix= offered=\n"
			"local -a tr_options tr_subcommands tr_values folders args\n"
			"# A network address is a word of its own, not a file's path.\n"
			"[[ $cur == (http|https)://* ]] && return 0\n"
			"for ((i = 2; i < CURRENT; i++)); do\n"
			"\tword=${words[i]}\n";
	// Zsh hands over --opt=value as one word, so last and joined have no counterpart here. words
	// starts at 1 with the program, hence the loop from 2.
	text += FindCommandLoop(commands, "", "words");
	text += "done\n\n"
			"if [[ $cur == --*=* ]]; then\n"
			"\tprefix=${cur%%=*}=\n"
			"\tcase ${cur%%=*} in\n";
	// Fixed values go through a function instead of an array assignment, because each needs the
	// prefix and the colon that _describe expects; so there is nothing to close.
	text += OfferedArms(commands, true, "\t\t", "_tunerider_fixed", "");
	text += "\tesac\n"
			"elif [[ $cur != -* ]]; then\n"
			"\tcase $prev in\n";
	text += OfferedArms(commands, false, "\t\t", "_tunerider_fixed", "");
	text += "\tesac\n"
			"fi\n\n"
			"[[ -z $offered ]] && case $prev in\n";
	std::vector<std::string> folders = NamesTaking(commands, ValueKind::kFolder);
	std::vector<std::string> files = NamesTaking(commands, ValueKind::kFile);
	std::vector<std::string> others = NamesTaking(commands, ValueKind::kOther);
	if (!folders.empty())
		text += "\t(" + Joined(folders, "|") + ") _directories; return ;;\n";
	if (!files.empty())
		text += "\t(" + Joined(files, "|") + ") _files; return ;;\n";
	// Shows a hint that a value is due and returns, so no unrelated words are suggested.
	if (!others.empty())
		text += "\t(" + Joined(others, "|") + ") _message value; return ;;\n";
	text += "esac\n\n"
			"if [[ -z $offered && $cur != -* ]]; then\n"
			"\tcase \"$command:${#args}\" in\n";
	text += PositionalArms(commands, "\t\t", "1");
	text += "\tesac\n"
			"fi\n"
			"if [[ -n $offered ]]; then\n"
			"\t_describe -t values value tr_values\n"
			"\treturn\n"
			"fi\n\n"
			"case $command in\n";
	for (const CommandEntry& command : commands) {
		// Each name becomes an entry of its own with the shared description, so short and long
		// forms are both listed.
		text += "\t(" + Quoted(command.path) + ")\n\t\ttr_options=(";
		for (const OptionEntry& option : command.options) {
			for (const std::string& name : option.names)
				text += "\n\t\t\t" + DescribeEntry(name, option.description);
		}
		text += ")\n\t\ttr_subcommands=(";
		for (const auto& sub : command.subcommands)
			text += "\n\t\t\t" + DescribeEntry(sub.first, sub.second);
		text += ")\n\t\tfiles=" + std::string(command.files ? "1" : "") + " ;;\n";
	}
	text += "esac\n\n"
			"if [[ $cur == -* ]]; then\n"
			"\t_describe -t options option tr_options\n"
			"\treturn\n"
			"fi\n"
			"(( ${#tr_subcommands} )) && _describe -t commands subcommand tr_subcommands\n"
			"[[ -n $files ]] && _files\n"
			"return 0\n";
	return text;
}


// The fish functions that ask the program, as the other shells' do.
const char* kFishAskedFunctions =
	"function __tunerider_run\n"
	"\t__tunerider_command >/dev/null\n"
	"\tset -l program (string replace -r '^~/' \"$HOME/\" -- (commandline -opc)[1])\n"
	"\tcommand -q $program; or return\n"
	"\t$program $__tunerider_folders $argv </dev/null 2>/dev/null\n"
	"end\n\n"
	"function __tunerider_sources\n"
	"\t__tunerider_run --capture list\n"
	"end\n\n"
	"function __tunerider_names\n"
	"\tfor line in (__tunerider_run list)\n"
	"\t\tstring match -q -- \\t'*' $line; or echo $line\n"
	"\tend\n"
	"\techo tunerider\n"
	"\tset -l folder\n"
	"\tset -l at (contains -i -- --settings-dir $__tunerider_folders)\n"
	"\tand set folder $__tunerider_folders[(math $at + 1)]\n"
	"\tif test -z \"$folder\"\n"
	"\t\tif string match -q '/*' -- \"$XDG_CONFIG_HOME\"\n"
	"\t\t\tset folder $XDG_CONFIG_HOME/tunerider\n"
	"\t\telse if string match -q '/*' -- \"$HOME\"\n"
	"\t\t\tset folder $HOME/.config/tunerider\n"
	"\t\tend\n"
	"\tend\n"
	"\ttest -n \"$folder\"; or return\n"
	"\tfor file in $folder/*\n"
	"\t\tset -l name (string replace -r '.*/' '' -- $file)\n"
	"\t\ttest -f $file; and not string match -q -r '\\.corrupt(\\.[0-9]+)?$' -- $name\n"
	"\t\tand not string match -q -r '^tunerider(\\..*)?$' -- $name\n"
	"\t\tand echo $name\n"
	"\tend\n"
	"end\n\n"
	"function __tunerider_keys\n"
	"\t__tunerider_command >/dev/null\n"
	"\tfor line in (__tunerider_run settings keys $__tunerider_args[1])\n"
	"\t\tset -l field (string split \\t -- $line)\n"
	"\t\ttest \"$field[1]\" = -; or printf '%s\\t%s\\n' $field[1] \"$field[4]\"\n"
	"\t\tprintf '%s\\t%s\\n' $field[2] \"$field[4]\"\n"
	"\tend\n"
	"end\n\n"
	"function __tunerider_at\n"
	"\ttest (count $__tunerider_args) = $argv[1]\n"
	"end\n\n";


std::string
FishScript(const std::vector<CommandEntry>& commands)
{
	// __tunerider_command prints the command's path and, as a side effect, fills the global
	// __tunerider_args and __tunerider_folders. Other functions call it with the output discarded
	// just to refresh these. skip carries over to the next word: 1 drops it as a value, folder
	// stores it beside its option, 0 reads it normally.
	std::string text =
		"# fish completion for tunerider, written by `tunerider completion fish`.\n"
		"function __tunerider_command\n"
		"\tset -l command ''\n"
		"\tset -l skip 0\n"
		"\tset -g __tunerider_args\n"
		"\tset -g __tunerider_folders\n"
		"\tfor word in (commandline -opc)[2..-1]\n"
		"\t\tif test $skip = folder\n"
		"\t\t\tset -a __tunerider_folders (string replace -r '^~/' \"$HOME/\" -- $word)\n"
		"\t\t\tset skip 0\n\t\t\tcontinue\n\t\tend\n"
		"\t\tif test $skip = 1\n\t\t\tset skip 0\n\t\t\tcontinue\n\t\tend\n"
		"\t\tswitch \"$command:$word\"\n";
	for (const CommandEntry& command : commands) {
		if (command.path.empty())
			continue;
		text += "\t\t\tcase " + FishQuoted(command.parent + ":" + command.word)
			+ "\n\t\t\t\tset command " + FishQuoted(command.path)
			+ "\n\t\t\t\tset __tunerider_args\n\t\t\t\tcontinue\n";
	}
	text += "\t\tend\n\t\tswitch $word\n";
	std::vector<std::string> folders = NamesTaking(commands, ValueKind::kFolder);
	if (!folders.empty()) {
		std::vector<std::string> attached;
		// Quoted because fish would otherwise expand the * against file names before the case sees
		// it.
		for (const std::string& name : folders)
			attached.push_back(FishQuoted(name + "=*"));
		text += "\t\t\tcase " + Joined(folders, " ")
			+ "\n\t\t\t\tset -a __tunerider_folders $word\n\t\t\t\tset skip folder\n";
		text += "\t\t\tcase " + Joined(attached, " ")
			+ "\n\t\t\t\tset -a __tunerider_folders (string split -m 1 = -- $word)\n";
	}
	std::vector<std::string> valueNames = NamesTaking(commands, ValueKind::kFile);
	std::vector<std::string> some = NamesTaking(commands, ValueKind::kOther);
	valueNames.insert(valueNames.end(), some.begin(), some.end());
	if (!valueNames.empty())
		text += "\t\t\tcase " + Joined(valueNames, " ") + "\n\t\t\t\tset skip 1\n";
	// The empty arm swallows flags and --opt=value words that no arm above took, keeping them out
	// of the arguments.
	text += "\t\t\tcase '-*'\n"
			"\t\t\tcase '*'\n"
			"\t\t\t\tset -a __tunerider_args $word\n"
			"\t\tend\n"
			"\tend\n"
			"\techo $command\n"
			"end\n\n"
			"function __tunerider_address\n"
			"\tstring match -q -r '^https?://' -- (commandline -ct)\n"
			"end\n\n"
			"function __tunerider_in\n"
			"\tset -l command (__tunerider_command)\n"
			"\ttest \"$command\" = \"$argv[1]\"\n"
			"end\n\n";
	text += kFishAskedFunctions;
	// Turns file names off for the program as a whole; the lines below that end in -F bring them
	// back where a file is expected.
	text += "complete -c tunerider -f\n";
	for (const CommandEntry& command : commands) {
		// The path is quoted once as an argument of __tunerider_in, and the whole condition again
		// as the argument of -n, which fish evaluates at completion time. Leaving out either layer
		// breaks paths with a space, such as "settings show".
		std::string in = "__tunerider_in " + FishQuoted(command.path);
		std::string condition = "complete -c tunerider -n " + FishQuoted(in);
		for (const auto& sub : command.subcommands) {
			text +=
				condition + " -a " + FishQuoted(sub.first) + " -d " + FishQuoted(sub.second) + "\n";
		}
		for (const OptionEntry& option : command.options) {
			std::string line = condition;
			// Fish wants the names without their dashes. They share one complete line, so fish
			// knows them as forms of the same option.
			for (const std::string& name : option.names) {
				if (name.compare(0, 2, "--") == 0)
					line += " -l " + name.substr(2);
				else
					line += " -s " + name.substr(1);
			}
			// Fish splits the -a text at spaces and runs a command substitution in it when the
			// user completes. It must therefore reach fish in single quotes, or the program would
			// run once, as the script loads.
			std::string values = Joined(option.choices, " ");
			if (option.asked != Asked::kNothing)
				values += std::string(values.empty() ? "" : " ") + "(__tunerider_"
					+ AskedName(option.asked) + ")";
			switch (option.value) {
				case ValueKind::kNone:
					break;
				case ValueKind::kFolder:
					// -x demands a value and shuts out file names, so the folders come from fish's
					// own helper; -r -F below demands a value and allows files.
					line += " -x -a '(__fish_complete_directories (commandline -ct))'";
					break;
				case ValueKind::kFile:
					line += " -r -F";
					break;
				case ValueKind::kOther:
					line += " -x";
					if (!values.empty())
						line += " -a " + FishQuoted(values);
					break;
			}
			text += line + " -d " + FishQuoted(option.description) + "\n";
			// Fish offers a long option's values after '=' by itself, but
			// not a flag's.
			if (option.attached) {
				// Candidates are whole words such as --print=waybar, offered once the current word
				// matches --print=*. The pattern is quoted inside the already quoted condition, to
				// keep fish from expanding the *. Short names are passed over.
				for (const std::string& name : option.names) {
					if (name.compare(0, 2, "--") != 0)
						continue;
					std::vector<std::string> words;
					for (const std::string& choice : option.choices)
						words.push_back(name + "=" + choice);
					text += "complete -c tunerider -n "
						+ FishQuoted(in + "; and string match -q -- " + FishQuoted(name + "=*")
							+ " (commandline -ct)")
						+ " -a " + FishQuoted(Joined(words, " ")) + "\n";
				}
			}
		}
		for (size_t i = 0; i < command.positionals.size(); i++) {
			Asked asked = command.positionals[i];
			if (asked == Asked::kNothing)
				continue;
			// i is the number of arguments before the cursor, which __tunerider_at compares with
			// the count that __tunerider_in has just refreshed; the two conditions must keep this
			// order.
			text += "complete -c tunerider -n "
				+ FishQuoted(in + "; and __tunerider_at " + std::to_string(i)) + " -a "
				+ FishQuoted(std::string("(__tunerider_") + AskedName(asked) + ")") + "\n";
		}
		// A network address is a word of its own, not a file's path.
		if (command.files)
			text += "complete -c tunerider -n " + FishQuoted(in + "; and not __tunerider_address")
				+ " -F\n";
	}
	return text;
}

} // namespace


std::string
CompletionScript(const CLI::App& app, const std::string& shell)
{
	// The empty path marks the program itself, which the writers skip when they list command words
	// but keep when they list options.
	std::vector<CommandEntry> commands;
	Collect(app, "", &commands);
	if (shell == "bash")
		return BashScript(commands);
	if (shell == "zsh")
		return ZshScript(commands);
	// A shell name other than bash and zsh, even a mistyped one, gets the fish script, so the
	// caller has to have checked it.
	return FishScript(commands);
}
