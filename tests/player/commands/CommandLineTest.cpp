/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The command line as a user meets it: --version, the parser's errors, the
 * shell completions run in the real shells, and the man page, each held
 * against what --help says.
 */
#include <gtest/gtest.h>

#include <ctype.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "PulseServer.h"
#include "RunTunerider.h"
#include "Tmux.h"


namespace {

std::vector<std::string>
Words(const std::string& text)
{
	std::vector<std::string> words;
	std::istringstream stream(text);
	std::string word;
	while (stream >> word)
		words.push_back(word);
	return words;
}


std::set<std::string>
LineSet(const std::string& text)
{
	std::set<std::string> lines;
	std::istringstream stream(text);
	std::string line;
	while (std::getline(stream, line)) {
		if (!line.empty())
			lines.insert(line);
	}
	return lines;
}


std::string
Listed(const std::set<std::string>& names)
{
	std::string text;
	for (const std::string& name : names)
		text += " " + name;
	return text;
}


// word stands in text with neither a letter, digit nor hyphen touching it.
bool
Mentions(const std::string& text, const std::string& word)
{
	auto part = [](char c) { return isalnum((unsigned char)c) || c == '-'; };
	for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
		size_t end = at + word.size();
		if ((at == 0 || !part(text[at - 1])) && (end == text.size() || !part(text[end])))
			return true;
	}
	return false;
}


// What --help shows for one command: its option names and its subcommands.
struct HelpEntry {
	std::set<std::string> options;
	std::set<std::string> subcommands;
};


class CommandLine : public testing::Test {
protected:
	CommandLine() :
		tunerider(settings.Path())
	{
	}

	// Every command reachable from the program's --help, by its path of
	// subcommand words ("" for the program itself).
	std::map<std::string, HelpEntry> Help()
	{
		std::map<std::string, HelpEntry> commands;
		std::vector<std::string> pending = {""};
		while (!pending.empty()) {
			std::string path = pending.back();
			pending.pop_back();
			std::vector<std::string> arguments = Words(path);
			arguments.push_back("--help");
			RunResult run = tunerider.Run(arguments);
			EXPECT_EQ(run.status, 0) << path;
			HelpEntry& entry = commands[path];
			std::istringstream stream(run.out);
			std::string line, section;
			while (std::getline(stream, line)) {
				if (!line.empty() && line[0] != ' ') {
					section = line;
					continue;
				}
				std::vector<std::string> words = Words(line);
				if (words.empty() || line.compare(0, 2, "  ") != 0 || line[2] == ' ')
					continue;
				// Every section but these two lists options.
				if (section != "Positionals:" && section != "Subcommands:") {
					std::istringstream names(words[0]);
					std::string name;
					while (std::getline(names, name, ','))
						entry.options.insert(name);
				} else if (section == "Subcommands:") {
					entry.subcommands.insert(words[0]);
					pending.push_back(path.empty() ? words[0] : path + " " + words[0]);
				}
			}
		}
		return commands;
	}

	// The completions ask the tunerider on the PATH, which finds the settings
	// as the program does: the built one, with nothing stored.
	void OfferOnlyTheBuiltAddOns()
	{
		std::string program = TuneriderPath();
		ChangeEnvironment({{"XDG_CONFIG_HOME", nothingStored.Path()},
			{"PATH", program.substr(0, program.rfind('/')) + ":" + getenv("PATH")}});
	}

	// After a command: its subcommands, or the settings names where it takes
	// one, the built add-on's and the player's own.
	static std::set<std::string> Expected(const std::string& path, const HelpEntry& help)
	{
		static const std::set<std::string> kNamed = {
			"settings show", "settings set", "settings keys", "settings reset"};
		if (kNamed.count(path) > 0)
			return {"Pennonscope", "tunerider"};
		return help.subcommands;
	}

	ScratchFolder settings;
	ScratchFolder empty;
	ScratchFolder nothingStored;
	Tunerider tunerider;
};


TEST_F(CommandLine, VersionIsTheNameAndTheVersion)
{
	for (const char* flag : {"--version", "-v"}) {
		RunResult run = tunerider.Run({flag});
		EXPECT_EQ(run.status, 0) << flag;
		EXPECT_EQ(run.out, "tunerider 1.0.0\n") << flag;
		EXPECT_EQ(run.err, "") << flag;
	}
}


TEST_F(CommandLine, VersionWithListGivesEachAddOnsVersion)
{
	RunResult run = tunerider.Run({"-v", "list"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.out.compare(0, 16, "tunerider 1.0.0\n"), 0) << run.out;
	EXPECT_NE(run.out.find("Pennonscope\n"), std::string::npos) << run.out;
	EXPECT_NE(run.out.find("\tversion\t1.4\n"), std::string::npos) << run.out;

	RunResult plain = tunerider.Run({"list"});
	EXPECT_EQ(plain.status, 0) << plain.err;
	EXPECT_EQ(plain.out.find("\tversion\t"), std::string::npos) << plain.out;
}


TEST_F(CommandLine, ParserErrorsAreOneLineNamingTheThing)
{
	const struct {
		std::vector<std::string> arguments;
		const char* line;
	} kCases[] = {
		{{"--bogus"}, "tunerider: --bogus: not expected here (see --help)\n"},
		{{"--rate", "abc"}, "tunerider: --rate: value abc not in range 1 to 1000000\n"},
		{{"--block-frames", "0"}, "tunerider: --block-frames: value 0 not in range 1 to 65536\n"},
		{{"--fast", "--realtime"}, "tunerider: --fast: cannot be given with --realtime\n"},
		{{"--rate"}, "tunerider: --rate: needs a value\n"},
		{{"a.wav", "--spectrum", "x"}, "tunerider: files: cannot be given with --spectrum\n"},
		{{"settings"}, "tunerider: settings: needs a subcommand (see --help)\n"},
		{{"settings", "set"}, "tunerider: settings set: name is missing (see --help)\n"},
		{{"settings", "set", "N", "k", "float", "1"},
			"tunerider: float: not a type (int32, bool or string)\n"},
		{{"validate", "--strictness", "11"},
			"tunerider: --strictness: value 11 not in range 1 to 10\n"},
		{{"list", "extra"}, "tunerider: extra: not expected here (see --help)\n"},
		// NaN is in no range, though it compares false with both bounds.
		{{"--max-rate", "nan"}, "tunerider: --max-rate: value nan not in range 0.01 to 1000000\n"},
		{{"--max-rate", "-nan"},
			"tunerider: --max-rate: value -nan not in range 0.01 to 1000000\n"},
		{{"--max-rate", "inf"}, "tunerider: --max-rate: value inf not in range 0.01 to 1000000\n"},
		{{"--max-rate", "-1"}, "tunerider: --max-rate: value -1 not in range 0.01 to 1000000\n"},
		{{"--max-rate", "1e400"},
			"tunerider: --max-rate: value 1e400 not in range 0.01 to 1000000\n"},
	};
	for (const auto& test : kCases) {
		std::string shown;
		for (const std::string& argument : test.arguments)
			shown += argument + " ";
		RunResult run = tunerider.Run(test.arguments);
		EXPECT_EQ(run.status, 2) << shown;
		EXPECT_EQ(run.err, test.line) << shown;
		EXPECT_EQ(run.out, "") << shown;
	}
}


// A word a slip of the keys away from a command, an option or a key gets what
// was likely meant, before anything starts; one near nothing, or a file that
// is there, is taken as before.
TEST_F(CommandLine, SlipsOfTheKeysGetWhatWasMeant)
{
	const struct {
		std::vector<std::string> arguments;
		int status;
		const char* line;
	} kCases[] = {
		{{"stlyes"}, 2, "tunerider: stlyes: no such file or command; did you mean 'styles'?\n"},
		{{"lst"}, 2, "tunerider: lst: no such file or command; did you mean 'list'?\n"},
		{{"--fast", "valiate"}, 2,
			"tunerider: valiate: no such file or command; did you mean 'validate'?\n"},
		{{"--titel"}, 2, "tunerider: --titel: no such option; did you mean '--titles'?\n"},
		{{"--max-rat=3"}, 2,
			"tunerider: --max-rat=3: no such option; did you mean '--max-rate'?\n"},
		// Named before what the options it stands among exclude or need.
		{{"--nmae", "x", "--capture"}, 2,
			"tunerider: --nmae: no such option; did you mean '--name'?\n"},
		{{"--fast", "--realtime", "--titel"}, 2,
			"tunerider: --titel: no such option; did you mean '--titles'?\n"},
		{{"validate", "--strictnes", "3"}, 2,
			"tunerider: --strictnes: no such option; did you mean '--strictness'?\n"},
		{{"settings", "shwo", "Pennonscope"}, 2,
			"tunerider: shwo: no such settings command; did you mean 'show'?\n"},
		{{"settings", "kyes", "Pennonscope"}, 2,
			"tunerider: kyes: no such settings command; did you mean 'keys'?\n"},
		{{"settings", "set", "Pennonscope", "stlye", "3"}, 2,
			"tunerider: stlye: no such key under Pennonscope; did you mean 'style'?\n"},
		{{"settings", "set", "Pennonscope", "pnbr:grahp", "int32", "3"}, 2,
			"tunerider: pnbr:grahp: no such key under Pennonscope; did you mean 'pnbr:graph'?\n"},
		// Near nothing: the messages of before.
		{{"--sound", "none", "--fast", "stereo"}, 1,
			"tunerider: stereo: No such file or directory\n"},
		{{"--bogus"}, 2, "tunerider: --bogus: not expected here (see --help)\n"},
		{{"--bogus", "x", "--capture"}, 2, "tunerider: --bogus: not expected here (see --help)\n"},
		{{"settings", "zzzz", "Pennonscope"}, 2,
			"tunerider: settings: needs a subcommand (see --help)\n"},
		{{"settings", "set", "Pennonscope", "zzzzz", "3"}, 2,
			"tunerider: zzzzz: give its type before the value (int32, bool or string): "
			"Pennonscope does not tell it\n"},
		// --force stores the key as it is given.
		{{"settings", "set", "--force", "Pennonscope", "stlye", "int32", "3"}, 0, ""},
	};
	for (const auto& test : kCases) {
		std::string shown;
		for (const std::string& argument : test.arguments)
			shown += argument + " ";
		RunResult run = tunerider.Run(test.arguments);
		EXPECT_EQ(run.status, test.status) << shown;
		EXPECT_EQ(run.err, test.line) << shown;
		EXPECT_EQ(run.out, "") << shown;
	}
	// Nothing of the slips was stored, the forced key was.
	RunResult shown = tunerider.Run({"settings", "show", "Pennonscope"});
	EXPECT_NE(std::string::npos, shown.out.find("\n-\tstlye\tint32\t3\tstored\n")) << shown.out;
	EXPECT_EQ(std::string::npos, shown.out.find("pnbr:graph\tint32\t3\t")) << shown.out;
	EXPECT_EQ(std::string::npos, shown.out.find("pnbr:grahp")) << shown.out;

	// A file of that name is played, whatever it is near.
	char here[4096];
	ASSERT_NE(nullptr, getcwd(here, sizeof(here)));
	ASSERT_EQ(0, chdir(empty.Path().c_str()));
	WriteFile(empty / "stlyes", "no sound");
	RunResult played = tunerider.Run({"--sound", "none", "--fast", "stlyes"});
	ASSERT_EQ(0, chdir(here));
	EXPECT_EQ(played.status, 1) << played.err;
	EXPECT_EQ(0u, played.err.find("tunerider: stlyes: ")) << played.err;
	EXPECT_EQ(std::string::npos, played.err.find("did you mean")) << played.err;
}


TEST_F(CommandLine, BashCompletionOffersWhatHelpShows)
{
	std::string script = ReadFile(TUNERIDER_COMPLETIONS "/tunerider.bash");
	ASSERT_FALSE(script.empty());
	// words: what stands before the word being completed.
	auto complete = [&](const std::string& words, const std::string& current) {
		std::string program = "cd '" + empty.Path()
			+ "' && source '" TUNERIDER_COMPLETIONS "/tunerider.bash' && COMP_WORDS=(tunerider "
			+ words + " '" + current
			+ "') && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tunerider;"
			  " printf '%s\\n' \"${COMPREPLY[@]}\"";
		int status = -1;
		std::string out = Command({"bash", "--norc", "-c", program}, &status);
		EXPECT_EQ(status, 0) << words;
		return LineSet(out);
	};
	OfferOnlyTheBuiltAddOns();
	for (const auto& [path, help] : Help()) {
		EXPECT_EQ(complete(path, "-"), help.options) << "tunerider " << path << " -";
		EXPECT_EQ(complete(path, ""), Expected(path, help)) << "tunerider " << path;
	}
	// An option's value is not a subcommand word.
	EXPECT_EQ(complete("--add-on settings settings", ""), Help()["settings"].subcommands);
}


TEST_F(CommandLine, ZshCompletionOffersWhatHelpShows)
{
	// The completion system itself needs an interactive shell; its functions
	// are stood in for by ones that print what they were given.
	auto complete = [&](const std::string& words) {
		std::string program = "cd '" + empty.Path()
			+ "'\n"
			  "_describe() { local name=${@[-1]}; print -rl -- ${(P)name} }\n"
			  "_files() { print -r -- '<files>' }\n"
			  "_directories() { print -r -- '<folders>' }\n"
			  "_message() { print -r -- '<value>' }\n"
			  "words=(tunerider "
			+ words
			+ " '-')\nCURRENT=${#words}\n"
			  "source '" TUNERIDER_COMPLETIONS "/tunerider.zsh'\n";
		int status = -1;
		std::string out = Command({"zsh", "-f", "-c", program}, &status);
		std::set<std::string> names;
		for (const std::string& line : LineSet(out)) {
			std::string name;
			for (size_t i = 0; i < line.size() && line[i] != ':'; i++) {
				if (line[i] == '\\')
					i++;
				name += line[i];
			}
			names.insert(name);
		}
		return names;
	};
	for (const auto& [path, help] : Help())
		EXPECT_EQ(complete(path), help.options) << "tunerider " << path << " -";
	EXPECT_EQ(complete("--add-ons"), std::set<std::string>{"<folders>"});
	EXPECT_EQ(complete("panel --svg"), std::set<std::string>{"<files>"});
}


TEST_F(CommandLine, FishCompletionOffersWhatHelpShows)
{
	auto complete = [&](const std::string& line) {
		std::string program = "cd '" + empty.Path()
			+ "'; source '" TUNERIDER_COMPLETIONS "/tunerider.fish'; complete -C '" + line + "'";
		int status = -1;
		std::string out = Command({"fish", "--no-config", "-c", program}, &status);
		EXPECT_EQ(status, 0) << line;
		std::set<std::string> names;
		for (const std::string& entry : LineSet(out))
			names.insert(entry.substr(0, entry.find('\t')));
		return names;
	};
	OfferOnlyTheBuiltAddOns();
	for (const auto& [path, help] : Help()) {
		std::string line = "tunerider " + path + (path.empty() ? "" : " ");
		std::set<std::string> longOptions;
		for (const std::string& option : help.options) {
			if (option.compare(0, 2, "--") == 0)
				longOptions.insert(option);
		}
		EXPECT_EQ(complete(line + "--"), longOptions) << line;
		EXPECT_EQ(complete(line), Expected(path, help)) << line;
	}
}


// What each shell offers for the last word of line (empty after a space), as
// the user would see it: bash's words split at '=' and ':' as readline splits
// them, each reply put after what precedes the last such break.
std::set<std::string>
CompleteIn(const std::string& shell, const std::string& line, const std::string& folder)
{
	std::vector<std::string> words = Words(line);
	if (line.empty() || line.back() == ' ')
		words.push_back("");
	const std::string& current = words.back();
	auto quoted = [](const std::string& word) { return "'" + word + "'"; };
	std::set<std::string> offered;
	int status = -1;
	if (shell == "bash") {
		std::string split;
		for (const std::string& word : words) {
			std::string part;
			for (char c : word) {
				if ((c == '=' || c == ':')
						!= (!part.empty() && (part.back() == '=' || part.back() == ':'))
					&& !part.empty()) {
					split += " " + quoted(part);
					part.clear();
				}
				part += c;
			}
			split += " " + quoted(part);
		}
		std::string program = "cd '" + folder
			+ "' && source '" TUNERIDER_COMPLETIONS "/tunerider.bash' && COMP_LINE=" + quoted(line)
			+ " && COMP_POINT=${#COMP_LINE}"
			  " && COMP_WORDS=("
			+ split
			+ ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tunerider;"
			  " printf '%s\\n' \"${COMPREPLY[@]}\"";
		std::string out = Command({"bash", "--norc", "-c", program}, &status);
		std::string head = current.substr(0, current.find_last_of("=:") + 1);
		for (const std::string& reply : LineSet(out))
			offered.insert(head + reply);
	} else if (shell == "zsh") {
		std::string list;
		for (const std::string& word : words)
			list += " " + quoted(word);
		std::string program = "cd '" + folder
			+ "'\n"
			  "_describe() { local name=${@[-1]}; print -rl -- ${(P)name} }\n"
			  "_files() { print -r -- '<files>' }\n"
			  "_directories() { print -r -- '<folders>' }\n"
			  "_message() { print -r -- '<value>' }\n"
			  "words=("
			+ list + ")\nCURRENT=${#words}\nsource '" TUNERIDER_COMPLETIONS "/tunerider.zsh'\n";
		std::string out = Command({"zsh", "-f", "-c", program}, &status);
		// zsh matches _describe's entries against the word itself.
		for (const std::string& entry : LineSet(out)) {
			std::string name;
			for (size_t i = 0; i < entry.size() && entry[i] != ':'; i++) {
				if (entry[i] == '\\')
					i++;
				name += entry[i];
			}
			if (name.compare(0, current.size(), current) == 0 || name[0] == '<')
				offered.insert(name);
		}
	} else {
		std::string program = "cd '" + folder
			+ "'; source '" TUNERIDER_COMPLETIONS "/tunerider.fish'; complete -C '" + line + "'";
		std::string out = Command({"fish", "--no-config", "-c", program}, &status);
		for (const std::string& entry : LineSet(out))
			offered.insert(entry.substr(0, entry.find('\t')));
	}
	EXPECT_EQ(status, 0) << shell << ": " << line;
	return offered;
}


// The values of options and of settings names and keys, the fixed ones from
// the option table and the others asked of the program: the sources of a
// private sound server, what is stored in a settings folder.
TEST_F(CommandLine, CompletionsOfferValues)
{
	PulseServer server;
	ScratchFolder config;
	std::string folder = settings.Path();
	ASSERT_EQ(0, tunerider.Run({"settings", "set", "--force", "Mine", "k", "int32", "1"}).status);
	Tunerider byDefault(config / "tunerider");
	ASSERT_EQ(0, byDefault.Run({"settings", "set", "--force", "Other", "k", "int32", "1"}).status);
	OfferOnlyTheBuiltAddOns();
	ChangeEnvironment(
		{{"PULSE_SERVER", server.ServerAddress()}, {"XDG_CONFIG_HOME", config.Path()}});

	// The sources as --capture list names them, beside its words.
	std::set<std::string> sources = {"list", "player"};
	RunResult listed = tunerider.Run({"--capture", "list"});
	ASSERT_EQ(listed.status, 0) << listed.err;
	for (const std::string& line : Lines(listed.out))
		sources.insert(line.substr(0, line.find('\t')));
	ASSERT_EQ(1u, sources.count(PulseServer::MonitorName())) << listed.out;

	const std::set<std::string> kKeys = {"style", "pnbr:graph", "show-tunerider-before",
		"pnbr:showtrb4", "show-title-before", "pnbr:showttlb4", "show-bargraph", "pnbr:showfft",
		"show-tunerider-after", "pnbr:showtraf", "show-title-after", "pnbr:showttlaf", "downsample",
		"pnbr:down_sample"};
	const std::string with = "tunerider --settings-dir " + folder + " ";
	const struct {
		std::string line;
		std::set<std::string> values;
	} kCases[] = {
		{"tunerider --sound ", {"auto", "pulse", "none"}},
		{"tunerider --sound=p", {"--sound=pulse"}},
		{"tunerider --fast --sync ", {"heard", "written"}},
		{"tunerider --print=",
			{"--print=text", "--print=waybar", "--print=polybar", "--print=tmux"}},
		{"tunerider --print=t", {"--print=text", "--print=tmux"}},
		{"tunerider --capture ", sources},
		{with + "settings show ", {"Pennonscope", "Mine", "tunerider"}},
		{with + "settings set M", {"Mine"}},
		{with + "settings set Pennonscope ", kKeys},
		{with + "settings set --force Pennonscope pnbr:showt",
			{"pnbr:showtrb4", "pnbr:showttlb4", "pnbr:showtraf", "pnbr:showttlaf"}},
		{with + "settings set Pennonscope style ", {}},
		{with + "settings set tunerider s", {"sound", "sync", "shuffle"}},
		{"tunerider --settings-dir=" + folder + " settings keys ",
			{"Pennonscope", "Mine", "tunerider"}},
		// The settings folder found as the program finds it.
		{"tunerider settings reset ", {"Pennonscope", "Other", "tunerider"}},
		// A network address is no file's path: not the root folder's.
		{"tunerider http://", {}},
		{"tunerider --shuffle https://127.0.0.1/", {}},
	};
	for (const char* shell : {"bash", "zsh", "fish"}) {
		for (const auto& test : kCases)
			EXPECT_EQ(CompleteIn(shell, test.line, empty.Path()), test.values)
				<< shell << ": " << test.line;
		// Nothing to ask: no sources, and no complaint.
		ChangeEnvironment({{"PULSE_SERVER", "unix:" + empty / "none"}});
		EXPECT_EQ(CompleteIn(shell, "tunerider --capture ", empty.Path()),
			(std::set<std::string>{"list", "player"}))
			<< shell;
		ChangeEnvironment({{"PULSE_SERVER", server.ServerAddress()}});
	}
}


// --help fits the terminal it is read on, and 80 columns off one, in
// sections: no line is wider, and every option and subcommand is there
// whatever the width, its name whole.
TEST_F(CommandLine, HelpFitsTheTerminal)
{
	std::map<std::string, HelpEntry> help = Help();
	for (const auto& [path, entry] : help) {
		std::vector<std::string> arguments = Words(path);
		arguments.push_back("--help");
		for (const std::string& line : Lines(tunerider.Run(arguments).out))
			EXPECT_LE(line.size(), 80u) << path << ": " << line;
	}
	std::string program = tunerider.Run({"--help"}).out;
	for (const char* section :
		{"\nOptions:\n", "\nPlaying:\n", "\nSound:\n", "\nTerminal and status bars:\n",
			"\nListening to the desktop:\n", "\nAdd-on and settings:\n", "\nSubcommands:\n"})
		EXPECT_NE(std::string::npos, program.find(section)) << section << program;

	for (int width : {30, 50, 132}) {
		SCOPED_TRACE(width);
		TmuxServer tmux;
		// Kept open after, so that no message of tmux's joins the rows.
		ASSERT_EQ(0,
			tmux.Start({"sh", "-c", "\"$0\" --help; echo the end; exec sleep 600", TuneriderPath()},
				width, 40));
		ASSERT_TRUE(tmux.WaitForScreen("\nthe end")) << tmux.Screen();
		// A line that wrapped is two rows, and one line once joined.
		std::string screen = tmux.History(false);
		EXPECT_EQ(Lines(screen).size(), Lines(tmux.History(true)).size()) << screen;
		std::set<std::string> shown;
		for (const std::string& line : Lines(screen)) {
			std::vector<std::string> words = Words(line);
			if (!words.empty() && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
				std::istringstream names(words[0]);
				std::string name;
				while (std::getline(names, name, ','))
					shown.insert(name);
			}
		}
		for (const std::string& option : help[""].options)
			EXPECT_EQ(1u, shown.count(option)) << option << "\n" << screen;
		for (const std::string& subcommand : help[""].subcommands)
			EXPECT_EQ(1u, shown.count(subcommand)) << subcommand << "\n" << screen;
	}
}


// A file name with spaces, quotes or glob characters, typed as it is, in
// quotes or with backslashes, completes in an interactive bash and zsh as
// the shell's own file completion does it for ls, on a terminal (tmux).
TEST_F(CommandLine, FileNamesCompleteAsTheShellsOwnCompletionDoes)
{
	ScratchFolder music;
	for (const char* name : {"Caf\xc3\xa9 del Mar.ogg", "It's a \"quote\".wav", "[glob]*?.flac"})
		WriteFile(music / name, "");
	ASSERT_EQ(0, mkdir((music / "My Music").c_str(), 0755));
	ScratchFolder functions;
	WriteFile(functions / "_tunerider", ReadFile(TUNERIDER_COMPLETIONS "/tunerider.zsh"));
	const std::string kTyped[] = {
		"Caf", "'Caf", "\"Caf", "Caf\xc3\xa9\\ d", "It", "\"It", "\\[", "My"};
	const struct {
		const char* shell;
		std::vector<std::string> program;
		std::string setUp;
	} kShells[] = {
		{"bash", {"bash", "--norc", "--noprofile", "-i"},
			"source '" TUNERIDER_COMPLETIONS "/tunerider.bash'"},
		{"zsh", {"zsh", "-f", "-i"},
			"fpath=('" + functions.Path() + "' $fpath); autoload -U compinit; compinit -u"},
	};
	for (const auto& shell : kShells) {
		SCOPED_TRACE(shell.shell);
		TmuxServer tmux;
		std::vector<std::string> program = {
			"env", "-i", "HOME=" + music.Path(), "TERM=screen", "LC_ALL=C.UTF-8", "PS1=$ "};
		program.insert(program.end(), shell.program.begin(), shell.program.end());
		ASSERT_EQ(0, tmux.Start(program, 160, 40));
		tmux.SendKeys({"-l", shell.setUp + "; cd '" + music.Path() + "'; echo ready"});
		tmux.SendKeys({"Enter"});
		ASSERT_TRUE(tmux.WaitForScreen("\nready")) << tmux.Screen();
		int typedLines = 0;
		// The line once Tab was pressed, from the prompt to a mark typed after.
		auto completed = [&](const std::string& line) {
			std::string mark = "#" + std::to_string(++typedLines) + "#";
			tmux.SendKeys({"-l", line});
			tmux.SendKeys({"Tab"});
			tmux.SendKeys({"-l", mark});
			EXPECT_TRUE(tmux.WaitForScreen(mark)) << tmux.Screen();
			std::string shown;
			for (const std::string& row : Lines(tmux.Screen())) {
				if (row.find(mark) != std::string::npos)
					shown = row.substr(2, row.find(mark) - 2);
			}
			// Erased in the input's own order, as an interrupt would not be.
			tmux.SendKeys({"C-u"});
			return shown;
		};
		EXPECT_EQ("tunerider Caf\xc3\xa9\\ del\\ Mar.ogg ", completed("tunerider Caf"));
		for (const std::string& typed : kTyped) {
			std::string own = completed("ls " + typed).substr(3);
			EXPECT_NE(typed, own);
			EXPECT_EQ("tunerider " + own, completed("tunerider " + typed)) << typed;
		}
		EXPECT_EQ("tunerider --add-ons " + completed("ls My").substr(3),
			completed("tunerider --add-ons My"));
		EXPECT_EQ("tunerider panel --svg " + completed("ls \"It").substr(3),
			completed("tunerider panel --svg \"It"));
	}
}


// The man page covers every option and subcommand that --help shows.
TEST_F(CommandLine, ManPageNamesEverythingHelpShows)
{
	std::string roff = ReadFile(TUNERIDER_MAN_PAGE);
	ASSERT_FALSE(roff.empty()) << TUNERIDER_MAN_PAGE;
	std::string text;
	for (size_t i = 0; i < roff.size(); i++) {
		if (roff.compare(i, 2, "\\-") == 0) {
			text += '-';
			i++;
		} else if (roff.compare(i, 3, "\\fB") == 0 || roff.compare(i, 3, "\\fI") == 0
			|| roff.compare(i, 3, "\\fR") == 0) {
			i += 2;
		} else {
			text += roff[i];
		}
	}
	std::set<std::string> missing;
	for (const auto& [path, help] : Help()) {
		for (const std::string& option : help.options) {
			if (!Mentions(text, option))
				missing.insert(option);
		}
		for (const std::string& subcommand : help.subcommands) {
			std::string words = path.empty() ? subcommand : path + " " + subcommand;
			if (!Mentions(text, words))
				missing.insert(words);
		}
	}
	EXPECT_TRUE(missing.empty()) << "not in the man page:" << Listed(missing);
}

} // namespace
