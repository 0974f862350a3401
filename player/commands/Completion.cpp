/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "Completion.h"

#include <set>
#include <vector>

#include <CLI/CLI.hpp>


namespace {

enum class ValueKind { kNone, kFolder, kFile, kOther };


struct OptionEntry {
	std::vector<std::string> names;
	ValueKind			value = ValueKind::kNone;
	std::string			description;
};


struct CommandEntry {
	// The subcommand words after the program's name; empty for the program.
	std::string			path;
	std::string			parent;
	std::string			word;
	std::vector<OptionEntry> options;
	std::vector<std::pair<std::string, std::string>> subcommands;
	bool				files = false;
};


ValueKind
KindOf(const CLI::Option& option)
{
	if (option.get_items_expected_max() == 0)
		return ValueKind::kNone;
	std::string type = option.get_type_name();
	if (type.compare(0, 3, "DIR") == 0)
		return ValueKind::kFolder;
	if (type.compare(0, 4, "FILE") == 0)
		return ValueKind::kFile;
	return ValueKind::kOther;
}


bool
Shown(const CLI::App& command)
{
	return !command.get_group().empty();
}


void
Collect(const CLI::App& app, const std::string& path, std::vector<CommandEntry>* commands)
{
	CommandEntry entry;
	entry.path = path;
	size_t space = path.rfind(' ');
	entry.parent = space == std::string::npos ? "" : path.substr(0, space);
	entry.word = space == std::string::npos ? path : path.substr(space + 1);
	for (const CLI::Option* option : app.get_options()) {
		if (option->get_positional() && !option->nonpositional()) {
			entry.files = entry.files || KindOf(*option) == ValueKind::kFile;
			continue;
		}
		OptionEntry described;
		for (const std::string& name : option->get_snames())
			described.names.push_back("-" + name);
		for (const std::string& name : option->get_lnames())
			described.names.push_back("--" + name);
		described.value = KindOf(*option);
		described.description = option->get_description();
		entry.options.push_back(described);
	}
	std::vector<const CLI::App*> subcommands
		= app.get_subcommands([](const CLI::App* command) { return Shown(*command); });
	for (const CLI::App* sub : subcommands)
		entry.subcommands.emplace_back(sub->get_name(), sub->get_description());
	commands->push_back(entry);
	for (const CLI::App* sub : subcommands)
		Collect(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), commands);
}


// Quoted for bash and zsh: single quotes, with each quote closed, escaped and
// reopened.
std::string
Quoted(const std::string& text)
{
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
	std::string joined;
	for (const std::string& word : words)
		joined += (joined.empty() ? "" : separator) + word;
	return joined;
}


// Every option name, of any command, that takes a value of this kind.
std::vector<std::string>
NamesTaking(const std::vector<CommandEntry>& commands, ValueKind kind)
{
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
AllValueNames(const std::vector<CommandEntry>& commands)
{
	std::vector<std::string> names;
	for (ValueKind kind : {ValueKind::kFolder, ValueKind::kFile, ValueKind::kOther}) {
		std::vector<std::string> some = NamesTaking(commands, kind);
		names.insert(names.end(), some.begin(), some.end());
	}
	return names;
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
// in order, skipping the value after each option that takes one.
std::string
FindCommandLoop(const std::vector<CommandEntry>& commands, const char* indent)
{
	std::string in(indent);
	std::string text = in + "\tcase \"$command:$word\" in\n";
	for (const CommandEntry& command : commands) {
		if (command.path.empty())
			continue;
		text += in + "\t\t(" + Quoted(command.parent + ":" + command.word) + ") command="
			+ Quoted(command.path) + " ;;\n";
	}
	text += in + "\tesac\n";
	std::vector<std::string> valueNames = AllValueNames(commands);
	if (!valueNames.empty()) {
		text += in + "\tcase $word in\n";
		text += in + "\t\t(" + Joined(valueNames, "|") + ") ((i++)) ;;\n";
		text += in + "\tesac\n";
	}
	return text;
}


std::string
BashScript(const std::vector<CommandEntry>& commands)
{
	std::string text = "# bash completion for tunerider, written by `tunerider completion bash`.\n"
		"_tunerider()\n{\n"
		"\tlocal cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
		"\tlocal command= word i options= subcommands= files=\n"
		"\tfor ((i = 1; i < COMP_CWORD; i++)); do\n"
		"\t\tword=${COMP_WORDS[i]}\n";
	text += FindCommandLoop(commands, "\t");
	text += "\tdone\n\n\tcase $prev in\n";
	std::vector<std::string> folders = NamesTaking(commands, ValueKind::kFolder);
	std::vector<std::string> files = NamesTaking(commands, ValueKind::kFile);
	std::vector<std::string> others = NamesTaking(commands, ValueKind::kOther);
	if (!folders.empty()) {
		text += "\t\t(" + Joined(folders, "|") + ")\n"
			"\t\t\tcompopt -o filenames 2>/dev/null\n"
			"\t\t\tCOMPREPLY=($(compgen -d -- \"$cur\"))\n\t\t\treturn ;;\n";
	}
	if (!files.empty()) {
		text += "\t\t(" + Joined(files, "|") + ")\n"
			"\t\t\tcompopt -o filenames 2>/dev/null\n"
			"\t\t\tCOMPREPLY=($(compgen -f -- \"$cur\"))\n\t\t\treturn ;;\n";
	}
	if (!others.empty())
		text += "\t\t(" + Joined(others, "|") + ") return ;;\n";
	text += "\tesac\n\n\tcase $command in\n";
	for (const CommandEntry& command : commands) {
		std::vector<std::string> names;
		for (const auto& sub : command.subcommands)
			names.push_back(sub.first);
		text += "\t\t(" + Quoted(command.path) + ")\n\t\t\toptions="
			+ Quoted(Joined(OptionNames(command), " ")) + "\n\t\t\tsubcommands="
			+ Quoted(Joined(names, " ")) + "\n\t\t\tfiles=" + (command.files ? "1" : "")
			+ " ;;\n";
	}
	text += "\tesac\n\n"
		"\tif [[ $cur == -* ]]; then\n"
		"\t\tCOMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
		"\t\treturn\n"
		"\tfi\n"
		"\tCOMPREPLY=($(compgen -W \"$subcommands\" -- \"$cur\"))\n"
		"\tif [[ -n $files ]]; then\n"
		"\t\tcompopt -o filenames 2>/dev/null\n"
		"\t\tCOMPREPLY+=($(compgen -f -- \"$cur\"))\n"
		"\tfi\n"
		"}\n"
		"complete -F _tunerider tunerider\n";
	return text;
}


// _describe's entries: NAME:DESCRIPTION, with colons in the name escaped.
std::string
DescribeEntry(const std::string& name, const std::string& description)
{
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
	std::string text = "#compdef tunerider\n"
		"# zsh completion for tunerider, written by `tunerider completion zsh`.\n"
		"local command= word i cur=${words[CURRENT]} prev=${words[CURRENT-1]} files=\n"
		"local -a tr_options tr_subcommands\n"
		"for ((i = 2; i < CURRENT; i++)); do\n"
		"\tword=${words[i]}\n";
	text += FindCommandLoop(commands, "");
	text += "done\n\ncase $prev in\n";
	std::vector<std::string> folders = NamesTaking(commands, ValueKind::kFolder);
	std::vector<std::string> files = NamesTaking(commands, ValueKind::kFile);
	std::vector<std::string> others = NamesTaking(commands, ValueKind::kOther);
	if (!folders.empty())
		text += "\t(" + Joined(folders, "|") + ") _directories; return ;;\n";
	if (!files.empty())
		text += "\t(" + Joined(files, "|") + ") _files; return ;;\n";
	if (!others.empty())
		text += "\t(" + Joined(others, "|") + ") _message value; return ;;\n";
	text += "esac\n\ncase $command in\n";
	for (const CommandEntry& command : commands) {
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


std::string
FishScript(const std::vector<CommandEntry>& commands)
{
	std::string text = "# fish completion for tunerider, written by `tunerider completion fish`.\n"
		"function __tunerider_command\n"
		"\tset -l command ''\n"
		"\tset -l skip 0\n"
		"\tfor word in (commandline -opc)[2..-1]\n"
		"\t\tif test $skip = 1\n\t\t\tset skip 0\n\t\t\tcontinue\n\t\tend\n"
		"\t\tswitch \"$command:$word\"\n";
	for (const CommandEntry& command : commands) {
		if (command.path.empty())
			continue;
		text += "\t\t\tcase " + FishQuoted(command.parent + ":" + command.word)
			+ "\n\t\t\t\tset command " + FishQuoted(command.path) + "\n";
	}
	text += "\t\tend\n";
	std::vector<std::string> valueNames = AllValueNames(commands);
	if (!valueNames.empty()) {
		text += "\t\tswitch $word\n\t\t\tcase " + Joined(valueNames, " ")
			+ "\n\t\t\t\tset skip 1\n\t\tend\n";
	}
	text += "\tend\n"
		"\techo $command\n"
		"end\n\n"
		"function __tunerider_in\n"
		"\tset -l command (__tunerider_command)\n"
		"\ttest \"$command\" = \"$argv[1]\"\n"
		"end\n\n"
		"complete -c tunerider -f\n";
	for (const CommandEntry& command : commands) {
		std::string condition = "complete -c tunerider -n "
			+ FishQuoted("__tunerider_in " + FishQuoted(command.path));
		for (const auto& sub : command.subcommands) {
			text += condition + " -a " + FishQuoted(sub.first) + " -d " + FishQuoted(sub.second)
				+ "\n";
		}
		for (const OptionEntry& option : command.options) {
			std::string line = condition;
			for (const std::string& name : option.names) {
				if (name.compare(0, 2, "--") == 0)
					line += " -l " + name.substr(2);
				else
					line += " -s " + name.substr(1);
			}
			switch (option.value) {
				case ValueKind::kNone:
					break;
				case ValueKind::kFolder:
					line += " -x -a '(__fish_complete_directories (commandline -ct))'";
					break;
				case ValueKind::kFile:
					line += " -r -F";
					break;
				case ValueKind::kOther:
					line += " -x";
					break;
			}
			text += line + " -d " + FishQuoted(option.description) + "\n";
		}
		if (command.files)
			text += condition + " -F\n";
	}
	return text;
}

} // namespace


std::string
CompletionScript(const CLI::App& app, const std::string& shell)
{
	std::vector<CommandEntry> commands;
	Collect(app, "", &commands);
	if (shell == "bash")
		return BashScript(commands);
	if (shell == "zsh")
		return ZshScript(commands);
	return FishScript(commands);
}
