/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/CommandLine.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>

#include <CLI/CLI.hpp>

#include "commands/Completion.h"
#include "commands/HelpText.h"
#include "output/FeedWindow.h"
#include "settings/PlayerSettings.h"


namespace {

// The subcommands the parse reached, as the user typed them.
std::string
CommandPath(const CLI::App& app)
{
	std::string path;
	const CLI::App* command = &app;
	for (;;) {
		// Each level accepts one subcommand at most, so the first one parsed is the only one.
		std::vector<const CLI::App*> parsed
			= command->get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
		// Without a subcommand the program's own name stands in, so the result is not empty; after
		// "tunerider settings set" it is "settings set".
		if (parsed.empty())
			return path.empty() ? app.get_name() : path;
		command = parsed.front();
		path += (path.empty() ? "" : " ") + command->get_name();
	}
}


// Edit distance with a swap of two neighbours as one edit (optimal string
// alignment): the slips of typing are a key missed, doubled, wrong or swapped.
size_t
EditDistance(const std::string& a, const std::string& b)
{
	// d[i][j] is the distance between the first i characters of a and the first j of b. Row and
	// column 0 compare with an empty word, which takes one edit per character.
	std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
	for (size_t i = 0; i <= a.size(); i++)
		d[i][0] = i;
	for (size_t j = 0; j <= b.size(); j++)
		d[0][j] = j;
	for (size_t i = 1; i <= a.size(); i++) {
		for (size_t j = 1; j <= b.size(); j++) {
			size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
			// In order: a character of a dropped, one of b inserted, and one replaced, or kept at
			// no cost when both are equal.
			d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
			// The last two characters crosswise equal count as one edit on top of the prefixes
			// before them: for "lits" and "list", d[4][4] becomes d[2][2] + 1 = 1, where two
			// replacements would have made it 2.
			if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
				d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
		}
	}
	return d[a.size()][b.size()];
}


// The subcommands the parse reached, the program first.
std::vector<const CLI::App*>
CommandChain(const CLI::App& app)
{
	// The program itself is in the chain from the start, so callers may take back() without a test
	// for empty.
	std::vector<const CLI::App*> chain = {&app};
	for (;;) {
		std::vector<const CLI::App*> parsed =
			chain.back()->get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
		if (parsed.empty())
			return chain;
		chain.push_back(parsed.front());
	}
}


// The subcommands a user may type after command; the hidden ones are for the
// build.
std::vector<std::string>
SubcommandNames(const CLI::App& command)
{
	std::vector<std::string> names;
	// The filter that accepts everything is needed: without one, CLI11 gives just the subcommands
	// that were parsed.
	for (const CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
		// An empty group is how CLI11 hides a subcommand, as AddSettingsCommands() does with
		// completion; leaving it out keeps it from being suggested.
		if (!sub->get_group().empty())
			names.push_back(sub->get_name());
	}
	return names;
}


// An option the parse did not expect that is a slip away from one that the
// commands reached take (their parents' included, as options fall through).
std::string
NearestOption(const CLI::App& app, std::string word)
{
	// A value joined on with = would count as edits: "--gian=3" is compared as "--gian".
	word = word.substr(0, word.find('='));
	std::vector<std::string> names;
	for (const CLI::App* command : CommandChain(app)) {
		for (const CLI::Option* option : command->get_options()) {
			// CLI11 keeps the names without their dashes; they are put back, since the typed word
			// still has its own.
			for (const std::string& name : option->get_lnames())
				names.push_back("--" + name);
			for (const std::string& name : option->get_snames())
				names.push_back("-" + name);
		}
	}
	// Words without a leading dash, and the lone - of standard input, get no suggestion.
	return word.size() > 1 && word[0] == '-' ? NearestWord(word, names) : std::string();
}


// A word that stands where a command could, names no file, and is a slip
// away from a command: told as such, in the place of what the parser or the
// player would have said.
bool
ReportMistypedCommand(const CLI::App& command, const std::string& word, const char* what)
{
	struct stat info;
	// lstat() rather than stat(), so that a symbolic link whose target is gone still counts as a
	// file. Failures other than a missing name, such as a folder that may not be searched, are
	// left for the player to report.
	if (word == "-" || lstat(word.c_str(), &info) == 0 || errno != ENOENT)
		return false;
	std::string nearest = NearestWord(word, SubcommandNames(command));
	// Nothing is printed on this path, and false tells the caller to go on with its own message or
	// with playing.
	if (nearest.empty())
		return false;
	fprintf(stderr, "tunerider: %s: %s; did you mean '%s'?\n", word.c_str(), what, nearest.c_str());
	return true;
}


// CLI::Range lets NaN through, since every comparison with it is false; this
// takes a number only between the bounds.
CLI::Validator
NumberRange(double lowest, double highest)
{
	char bounds[64];
	snprintf(bounds, sizeof(bounds), "%.10g to %.10g", lowest, highest);
	// Copied out, as the buffer is used again for the text that the help shows.
	std::string range = bounds;
	snprintf(bounds, sizeof(bounds), "FLOAT in [%.10g - %.10g]", lowest, highest);
	return CLI::Validator(
		[lowest, highest, range](std::string& text) -> std::string {
			double value;
			// Text that is no number at all gets the same message as a number outside the bounds.
			// The test is put as "not inside" because NaN fails both comparisons and is refused
			// that way.
			if (!CLI::detail::lexical_cast(text, value) || !(value >= lowest && value <= highest))
				return "value " + text + " not in range " + range;
			// An empty string is how a CLI11 validator says that the value is accepted.
			return "";
		},
		bounds);
}


// The parser's messages in the one-line form of every other error: the thing
// first, then what is wrong with it.
void
ReportParseError(const CLI::App& app, const CLI::ParseError& error)
{
	// The forms are tried from the top and the first that matches the whole message is used, so
	// the general "name: text" has to stay last. "--realtime excludes --fast" gives the name
	// "--realtime" and the reason "cannot be given with --fast".
	static const struct {
		const char* pattern;
		// What the line begins with, $1 and $2 being the pattern's groups; empty keeps the path of
		// the command reached.
		const char* name;
		const char* reason;
	} kForms[] = {
		{"The following arguments? (?:was|were) not expected: (\\S+).*", "$1",
			"not expected here (see --help)"},
		{"(\\S+) excludes (\\S+)", "$1", "cannot be given with $2"},
		{"(\\S+) requires (\\S+)", "$1", "needs $2 as well"},
		{"(\\S+): \\d+ required .* missing", "$1", "needs a value"},
		{"(\\S+) is required", "", "$1 is missing (see --help)"},
		{"A subcommand is required", "", "needs a subcommand (see --help)"},
		{"Could not convert: (\\S+) = (.*)", "$1", "not a valid value: $2"},
		{"(\\S+): (.*)", "$1", "$2"},
	};
	std::string message = error.what();
	std::smatch extra;
	// Only the first unexpected word is captured; the trailing .* lets the rest of the list match.
	// When no option is close to it, the steps below still have their turn.
	if (std::regex_match(message, extra,
			std::regex("The following arguments? (?:was|were) not expected: (\\S+).*"))) {
		std::string nearest = NearestOption(app, extra[1]);
		if (!nearest.empty()) {
			fprintf(stderr, "tunerider: %s: no such option; did you mean '%s'?\n",
				extra[1].str().c_str(), nearest.c_str());
			return;
		}
	}
	// The parser checks what the options it knows exclude and need before it
	// looks at those it does not know; but a mistyped option is what the user
	// has to mend first (--nmae x --capture, where x became a file).
	for (const std::string& word : app.remaining(true)) {
		// Plain words and a lone - are not options and are passed over.
		if (word.size() < 2 || word[0] != '-')
			continue;
		std::string nearest = NearestOption(app, word);
		if (nearest.empty())
			fprintf(stderr, "tunerider: %s: not expected here (see --help)\n", word.c_str());
		else {
			fprintf(stderr, "tunerider: %s: no such option; did you mean '%s'?\n", word.c_str(),
				nearest.c_str());
		}
		// The first leftover option ends the report, so that one mistake gives one line.
		return;
	}
	// A mistyped subcommand falls through to the program's files.
	const CLI::results_t& files = app.get_option("files")->results();
	// For "tunerider settings shwo" the word lands in files and the last command reached is
	// settings. One swap makes it "show", so the line reads: tunerider: shwo: no such settings
	// command; did you mean 'show'?
	if (message == "A subcommand is required" && !files.empty()) {
		const CLI::App& command = *CommandChain(app).back();
		if (ReportMistypedCommand(
				command, files.front(), ("no such " + command.get_name() + " command").c_str())) {
			return;
		}
	}
	std::string name = CommandPath(app);
	// The parser's own words stand when no form fits. The capital is lowered further down only
	// where a small letter follows it, so that a reason beginning with FORMAT keeps it.
	std::string reason = message;
	for (const auto& form : kForms) {
		std::smatch match;
		if (!std::regex_match(message, match, std::regex(form.pattern)))
			continue;
		// With an empty name the path stays: a missing argument of settings show reads "tunerider:
		// settings show: name is missing (see --help)".
		if (form.name[0] != '\0')
			name = match.format(form.name);
		reason = match.format(form.reason);
		break;
	}
	// CLI11's validators begin their sentences with a capital letter.
	if (reason.size() > 1 && isupper((unsigned char)reason[0]) && islower((unsigned char)reason[1]))
		reason[0] = (char)tolower((unsigned char)reason[0]);
	fprintf(stderr, "tunerider: %s: %s\n", name.c_str(), reason.c_str());
}

} // namespace


namespace {

// What the parse looks at again once the command line is read.
struct CommandTable {
	bool				version = false;
	std::string			shell;
	// The pointers below belong to the CLI::App and are good only while it lives. The Add
	// functions fill them before the parse; ChosenCommand() reads them after it, and some are used
	// to tie options to one another.
	CLI::Option*		spectrum = nullptr;
	CLI::Option*		sound = nullptr;
	CLI::Option*		capture = nullptr;
	CLI::Option*		seed = nullptr;
	CLI::App*			list = nullptr;
	CLI::App*			validate = nullptr;
	CLI::App*			panel = nullptr;
	CLI::App*			styles = nullptr;
	CLI::App*			show = nullptr;
	CLI::App*			set = nullptr;
	CLI::App*			keys = nullptr;
	CLI::App*			reset = nullptr;
	// The program's own keys subcommand; the field keys above is the one under settings.
	CLI::App*			bindings = nullptr;
	CLI::App*			completion = nullptr;
};


// What plays, and how fast.
void
AddPlayOptions(CLI::App& app, Options* options, CommandTable* table)
{
	// A name without dashes makes this a positional argument. It also receives words that a
	// subcommand does not take, which ChosenCommand() and ReportParseError() rely on to tell them
	// as mistakes.
	app.add_option("files", options->files,
		"Sound files (WAV, FLAC, Ogg Vorbis, Opus, MP3; through FFmpeg AAC and ALAC in MP4, "
		"WMA, WavPack, Monkey's Audio, AC-3, the sound of videos), folders of them, playlists (.m3u, "
		".m3u8, .pls), CUE sheets (.cue), http:// and https:// streams (internet radio; "
		"https:// certificates are checked against the system's authorities, or those of "
		"$SSL_CERT_FILE); - "
		"reads raw signed 16-bit little-endian PCM from standard input")
		->type_name("FILE");
	app.add_option("--add-ons", options->addOnFolder,
		"Folder of add-ons (default: add-ons beside the program, else "
		"../lib/tunerider/add-ons from it)")
		->type_name("DIR");
	app.add_option("--add-on", options->addOnName,
		"Add-on to play with, by descriptor name; none for no add-on")
		->type_name("NAME")
		->capture_default_str();
	app.add_option("--settings-dir", options->settingsFolder,
		"Settings folder (default: $XDG_CONFIG_HOME/tunerider, else ~/.config/tunerider)")
		->type_name("DIR");
	// The callback notes that the option was given, which the number alone could not tell, since
	// without the option the stored gain counts.
	app.add_option("--gain", options->gain,
		"Sensitivity for this run: dB added to the spectrum before the add-on sees it "
		"(default: the stored one, tunerider settings set tunerider gain DB)")
		->type_name("DB")
		->check(CLI::Range(-kMostGain, kMostGain))
		->each([options](const std::string&) { options->gainGiven = true; });
	// Kept in the table because AddOutputOptions() makes --capture and the files exclude it.
	table->spectrum = app.add_option("--spectrum", options->spectrumFile,
		"Replay frames of 256 little-endian 16-bit magnitudes, one block each, instead of "
		"analysing audio")
		->type_name("FILE");
	app.add_option("--block-frames", options->blockFrames, "Frames per block handed to the add-on")
		->check(CLI::Range(1, kMaxBlockFrames))
		->capture_default_str();
	app.add_option("--rate", options->rate, "Sample rate of raw PCM on standard input")
		->check(CLI::Range(1, 1000000))
		->capture_default_str();
	app.add_option("--channels", options->channels, "Channels of raw PCM on standard input")
		->check(CLI::Range(1, 64))
		->capture_default_str();
	app.add_flag("--titles", options->titles,
		"Print each title change: blocks handed so far, a tab, the title (\\\\, \\t, \\n, "
		"\\r escaped)");
	CLI::Option* fast = app.add_flag("--fast", options->fast, "Hand blocks over as fast as possible");
	// CLI11 makes an exclusion hold both ways, so naming --fast here is enough whichever of the
	// two comes first on the line.
	app.add_flag("--realtime", options->realtime,
		"Hand blocks over at playback pace (the default on a terminal)")
		->excludes(fast);
	app.add_flag("--no-terminal-title", options->noTerminalTitle,
		"Leave the terminal's title bar alone");
	app.add_flag("--shuffle", options->shuffle, "Play the songs in a random order");
	app.add_flag("--loop", options->loop, "Play the whole list again at its end, and again");
}


// Where the sound, the titles and the lines for a bar go, and the capture.
void
AddOutputOptions(CLI::App& app, Options* options, CommandTable* table)
{
	// The option itself is kept so that ChosenCommand() can tell "--sound auto" from no --sound;
	// the text is "auto" in both cases.
	table->sound = app.add_option("--sound", options->sound,
		"Where the sound goes: pulse (a PulseAudio or PipeWire server), none (silent, at "
		"playback pace), auto (the server when one answers; none by default with --fast, or "
		"--titles off a terminal)")
		->check(CLI::IsMember({"auto", "pulse", "none"}))
		->capture_default_str();
	app.add_option("--device", options->device, "The server's sink to play on (default: its own)");
	app.add_option("--volume", options->volume,
		   "Where the stream's volume starts, in percent, for this run (default: where the last "
		   "run left it, tunerider settings set tunerider volume PERCENT)")
		->type_name("PERCENT")
		->check(CLI::Range(0, kMostVolume))
		->each([options](const std::string&) { options->volumeGiven = true; });
	app.add_option("--offset", options->offsetMs,
		"Milliseconds added to the latency the sound server tells, for playing and for "
		"--capture: for a sink (Bluetooth, say) whose bargraph runs ahead of its sound")
		->type_name("MS")
		->check(CLI::Range(-kMostOffsetMs, kMostOffsetMs))
		->each([options](const std::string&) { options->offsetGiven = true; });
	app.add_option("--replaygain", options->replayGain,
		"How songs' ReplayGain tags set their loudness, heard and shown alike: off, track "
		"(the default) or album, kept from clipping by their peaks "
		"(default: the stored one, tunerider settings set tunerider replaygain MODE)")
		->check(CLI::IsMember({"off", "track", "album"}));
	app.add_option("--sync", options->sync,
		"With sound, when each block reaches the add-on: heard (when the server plays it), "
		"or written (when it is written to the server, ahead of the sound by its buffer)")
		->check(CLI::IsMember({"heard", "written"}))
		->capture_default_str();
	// A flag, so that a FORMAT comes only after =, and a file after --print
	// is still a file. Its check describes the formats as IsMember would, so
	// that the completions offer them.
	static const std::vector<std::string> kPrintFormats = {"text", "waybar", "polybar", "tmux"};
	CLI::Option* print =
		app.add_flag("--print", options->print,
			   "Write each title change to standard output as one line for a status bar, "
			   "instead of the terminal: text (the default), waybar's JSON, or the text made inert "
			   "for polybar's or tmux's formatting (polybar, tmux); tmux:@OPTION sets that user "
			   "option of the tmux server instead, which redraws its status lines")
			->option_text("[=FORMAT]")
			->check(
				[](const std::string& name) -> std::string {
					// A bare --print arrives as "true", which ChosenCommand() later turns into
					// "text". The parsed format is thrown away here; only whether the name is
					// known counts.
					feed_format format;
					if (name == "true" || FeedFormatNamed(name, &format))
						return "";
					// For --print=xml this builds: FORMAT is text, waybar, polybar, tmux, or
					// tmux:@OPTION, not xml.
					std::string known;
					for (const std::string& format : kPrintFormats)
						known += format + ", ";
					known += "or tmux:@OPTION";
					return "FORMAT is " + known + ", not " + name;
				},
				"{" + CLI::detail::join(kPrintFormats, ",") + "}");
	app.add_option("-L,--tmux-socket", options->tmuxSocket,
		   "With --print=tmux:@OPTION, the tmux server of that socket name, as tmux -L takes it "
		   "(default: the one $TMUX names, else tmux's own)")
		->type_name("NAME");
	// The lower bound also keeps the wait of 1/HZ finite: at 0.01 it is 100 seconds. NumberRange()
	// is used so that "nan" is refused as well.
	app.add_option("--max-rate", options->maxRate,
		"With --print, lines a second at most; the last title waits no longer than 1/HZ")
		->type_name("HZ")
		->check(NumberRange(0.01, 1000000.0))
		->capture_default_str();
	app.add_flag("--hide-silent", options->hideSilent,
		"With --print, an empty line in place of a silent bargraph's (every band at its lowest), "
		"which hides a bar's module while nothing plays");
	app.add_flag("--keys", options->keys,
		"With --print, read keys from standard input all the same when it is a terminal");
	// Options are looked up by name here and below, and CLI11 throws for a name it does not have,
	// so AddPlayOptions() has to run before this function.
	print->excludes("--titles");
	// The source may be left out, so the option's count, not its text, tells whether a capture was
	// asked for. A plain word right after --capture is read as the source.
	table->capture = app.add_option("--capture", options->captureSource,
		"Show what the desktop plays, as it plays: the default sink's monitor (following "
		"the default), the stream of the media player that plays alone (player), or the "
		"source SOURCE; list prints the sources")
		->expected(0, 1)
		->type_name("SOURCE|player|list");
	table->capture->excludes(table->spectrum)->excludes(app.get_option("files"));
	// The need goes one way: --name without --capture is an error, --capture without --name is
	// not.
	app.add_option("--name", options->songName,
		"Song name of a capture (default: the desktop's media players', else desktop audio)")
		->needs(table->capture);
	app.get_option("files")->excludes(table->spectrum);
}


// Adds the subcommands that stand directly under the program. Each is kept in the table, where
// ChosenCommand() tests it; one added here without such a test would end up as Command::kPlay.
void
AddCommands(CLI::App& app, Options* options, CommandTable* table)
{
	table->list = app.add_subcommand("list", "List the add-ons found, with their descriptors");

	CLI::App* validate = table->validate = app.add_subcommand("validate",
		"Run a battery of tests on an add-on file, each in a child process of its own");
	// This positional belongs to validate, so a word after the subcommand fills it first and only
	// a further one falls through to the program's files.
	validate->add_option("path", options->validator.path,
		"The add-on file (default: the one --add-on picks)")
		->type_name("FILE");
	validate->add_option("--strictness", options->validator.strictness,
		"1 to 10: higher runs more and longer tests")
		->check(CLI::Range(1, 10))
		->capture_default_str();
	// Kept for its count, from which ChosenCommand() sets seedGiven: the number alone does not
	// tell whether the user chose it.
	table->seed = validate->add_option("--seed", options->validator.seed,
		"Seed for every random choice (default: new each run, printed)");
	validate->add_option("--repeat", options->validator.repeat, "Runs of the whole battery")
		->check(CLI::Range(1, 1000))
		->capture_default_str();
	validate->add_flag("--json", options->validator.json, "Write the results as JSON");
	validate->add_option("--timeout", options->validator.timeoutSeconds,
		"Seconds a test may take; after a hang the remaining tests are skipped")
		->check(CLI::Range(1, 3600))
		->capture_default_str();

	CLI::App* panel = table->panel = app.add_subcommand("panel",
		"Draw the add-on's configuration panel, as the stored settings make it, as SVG");
	panel->add_option("--svg", options->panelPicture, "The picture file to write")
		->type_name("FILE")
		->capture_default_str();

	table->styles = app.add_subcommand("styles",
		"List the add-on's graph styles: number, name (its glyphs), and a rising sweep "
		"drawn by the add-on");

	table->bindings = app.add_subcommand("keys",
		"List every action of the keys while playing, and the keys that do it, as "
		"tunerider.conf's [keys] binds them");
}


// Adds settings with its own subcommands, and the completion command. The settings subcommands
// share the field settingsName, which works because one line can reach only one of them.
void
AddSettingsCommands(CLI::App& app, Options* options, CommandTable* table)
{
	CLI::App* settings = app.add_subcommand("settings", "Show or change stored settings");
	// Exactly one: a bare "tunerider settings" fails the parse and is told as "tunerider:
	// settings: needs a subcommand (see --help)". ChosenCommand() therefore tests only the
	// subcommands, not settings itself.
	settings->require_subcommand(1);
	CLI::App* show = table->show = settings->add_subcommand("show",
		"Print the settings in effect under NAME as KEY<TAB>TYPE<TAB>VALUE<TAB>stored or "
		"default, the defaults learnt from the add-on of that name");
	show->add_option("name", options->settingsName, "Settings name, e.g. Pennonscope")
		->required();
	CLI::App* set = table->set = settings->add_subcommand("set",
		"Add or replace one setting, after checking with the add-on of that name that it keeps "
		"it");
	set->add_option("name", options->settingsName, "Settings name")->required();
	set->add_option("key", options->settingsKey,
		"The add-on's key or its friendly name (settings keys lists them)")
		->required();
	// One word is the value alone, two are the type and then the value, as in "int32 5".
	set->add_option("value", options->settingsTypeAndValue,
		"The value, after its type (int32, bool or string) where the key does not tell it; "
		"bool as true or false")
		->type_name("[TYPE] VALUE")
		->expected(1, 2)
		->required();
	set->add_flag("--force", options->settingsForce,
		"Store it even when the add-on does not keep it, or is not there to ask");
	CLI::App* keys = table->keys = settings->add_subcommand("keys",
		"List the keys of NAME: friendly name, key, type, meaning");
	keys->add_option("name", options->settingsName, "Settings name")->required();
	CLI::App* reset = table->reset = settings->add_subcommand("reset", "Remove what is stored under NAME");
	reset->add_option("name", options->settingsName, "Settings name")->required();

	// Hidden: the build writes the shell completions with it, from this table.
	CLI::App* completion = table->completion = app.add_subcommand("completion",
		"Print a completion script for bash, zsh or fish");
	// The empty group takes it out of the help and, through SubcommandNames(), out of the
	// suggestions.
	completion->group("");
	completion->add_option("shell", table->shell)
		->required()
		->check(CLI::IsMember({"bash", "zsh", "fish"}));

}


// The command the line asks for once it parsed, and what it says it meant
// that only the whole line tells.
Command
ChosenCommand(CLI::App& app, const CommandTable& table, Options* options, int* exitStatus)
{
	options->soundGiven = table.sound->count() > 0;
	// These are the program's own options, the files included; those of subcommands are not among
	// them.
	for (const CLI::Option* option : app.get_options()) {
		if (option->count() > 0)
			options->given.insert(option->get_name());
	}
	// Has to come before "true" is rewritten below, after which a bare --print could not be told
	// from --print=text. A bare one leaves only "--print" in given, one with a format leaves both
	// entries.
	if (!options->print.empty() && options->print != "true")
		options->given.insert("--print=FORMAT");
	if (options->print == "true")
		options->print = "text";

	// Words after a subcommand that it does not take fall through to the
	// program's own files, where nothing would play them.
	if (!options->files.empty()
		&& !app.get_subcommands([](const CLI::App* sub) { return sub->parsed(); }).empty()) {
		fprintf(stderr, "tunerider: %s: not expected here (see --help)\n",
			options->files.front().c_str());
		*exitStatus = kExitUsage;
		return Command::kExit;
	}

	// Before anything starts: playing a file that is not there would connect
	// to the sound server first.
	if (app.get_subcommands([](const CLI::App* sub) { return sub->parsed(); }).empty()
		&& !options->files.empty()
		&& ReportMistypedCommand(app, options->files.front(), "no such file or command")) {
		*exitStatus = kExitUsage;
		return Command::kExit;
	}

	// A CLI::App tests as true once the parse has reached it; the tests below use the same
	// conversion.
	if (*table.completion) {
		fputs(CompletionScript(app, table.shell).c_str(), stdout);
		*exitStatus = 0;
		return Command::kExit;
	}
	// Tested ahead of the other commands, so that --version beside one of them prints the version
	// and runs nothing, except for list, which still runs and shows the add-ons' versions too.
	if (table.version) {
		printf("tunerider %s\n", TUNERIDER_VERSION);
		options->listVersions = table.list->parsed();
		*exitStatus = 0;
		return options->listVersions ? Command::kList : Command::kExit;
	}
	options->capture = table.capture->count() > 0;
	// "list" right after --capture is taken for the subcommand of that name.
	if (options->capture && (*table.list || options->captureSource == "list"))
		return Command::kCaptureList;
	// Reached only without --capture, as the test above has already taken the two together;
	// swapping them would list add-ons for "--capture list".
	if (*table.list)
		return Command::kList;
	if (*table.validate) {
		options->seedGiven = table.seed->count() > 0;
		return Command::kValidate;
	}
	if (*table.panel)
		return Command::kPanel;
	if (*table.styles)
		return Command::kStyles;
	if (*table.bindings)
		return Command::kKeys;
	if (*table.show)
		return Command::kSettingsShow;
	if (*table.set)
		return Command::kSettingsSet;
	if (*table.reset)
		return Command::kSettingsReset;
	if (*table.keys)
		return Command::kSettingsKeys;
	// What is left is a line without a subcommand, with files or without.
	return Command::kPlay;
}

} // namespace


// Builds the whole parser, runs it on the arguments and returns the command to carry out, with
// options filled in. Each path that returns Command::kExit has printed what there was to say and
// set exitStatus; for the commands still to be run, the status is in general left alone.
Command
ParseCommandLine(int argc, char** argv, Options* options, int* exitStatus)
{
	CLI::App app("Plays sound files through a TuneRider visualisation add-on; the add-on's "
		"title goes to the terminal's title bar. With no file, plays a built-in demo.",
		"tunerider");
	LayOutHelp(&app, HelpWidth());
	// Options are bound to fields of this table and of options by reference, so both have to stay
	// in place until the parse is over.
	CommandTable table;
	app.add_flag("-v,--version", table.version,
		"Print the program's name and version; with list, each add-on's version too");
	// Set before the subcommands are added, since CLI11 copies it from the parent when it makes
	// one. It lets the program's options stand after a subcommand, as in "tunerider validate
	// --add-on NAME".
	app.fallthrough();
	app.require_subcommand(0, 1);

	// This order is needed: AddOutputOptions() refers to options that AddPlayOptions() adds, and
	// SortIntoSections() comes when everything is there.
	AddPlayOptions(app, options, &table);
	AddOutputOptions(app, options, &table);
	AddCommands(app, options, &table);
	AddSettingsCommands(app, options, &table);
	SortIntoSections(&app);

	try {
		app.parse(argc, argv);
	} catch (const CLI::ParseError& error) {
		// CLI11 also throws for --help, with exit code 0; exit() then prints the help text. Real
		// errors go to ReportParseError() instead, to get the one-line form.
		if (error.get_exit_code() == 0) {
			*exitStatus = app.exit(error);
			return Command::kExit;
		}
		ReportParseError(app, error);
		*exitStatus = kExitUsage;
		return Command::kExit;
	}

	return ChosenCommand(app, table, options, exitStatus);
}


// Returns the candidate with the fewest edits to word, or an empty string when none is close
// enough. Of several equally close the earliest wins, since only a smaller distance replaces the
// best.
std::string
NearestWord(const std::string& word, const std::vector<std::string>& candidates)
{
	// A third of the word's length, but at least one edit and at most two: up to five characters
	// allow one, six or more allow two. Dashes count, so "--nmae" has six and is one swap from
	// "--name".
	const size_t allowed = std::clamp<size_t>(word.size() / 3, 1, 2);
	std::string nearest;
	// Starting one above the limit makes the comparison below refuse candidates that are too far
	// off, without a test of its own.
	size_t best = allowed + 1;
	for (const std::string& candidate : candidates) {
		size_t distance = EditDistance(word, candidate);
		if (distance < best) {
			best = distance;
			nearest = candidate;
		}
	}
	return nearest;
}
