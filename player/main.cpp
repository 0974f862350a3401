/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * tunerider: a stand-in TuneRider player that plays sound files through a
 * visualisation add-on, with the terminal as its main window.
 */
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include <Application.h>
#include <DisplayText.h>
#include <Errors.h>
#include <Message.h>

#include "AddOnLoader.h"
#include "AudioSource.h"
#include "PanelHost.h"
#include "Player.h"
#include "PlayerKeys.h"
#include "PlayerController.h"
#include "SettingsStore.h"
#include "TerminalWindow.h"
#include "Validator.h"


namespace {

const int kExitFailed = 1;
const int kExitUsage = 2;
const int kExitInterrupted = 130;
const char* const kDefaultAddOn = "Pennonscope";
const int32 kDemoRate = 44100;

std::atomic<bool> sStopRequested(false);


struct Options {
	std::vector<std::string> files;
	std::string addOnFolder;
	std::string addOnName = kDefaultAddOn;
	std::string settingsFolder;
	std::string spectrumFile;
	int32 blockFrames = kDefaultBlockFrames;
	int32 rate = 44100;
	int32 channels = 2;
	bool titles = false;
	bool fast = false;
	bool realtime = false;
	bool noTerminalTitle = false;
	std::string panelPicture = "panel.svg";

	ValidatorOptions validator;
	bool seedGiven = false;

	std::string settingsName;
	std::string settingsKey;
	std::string settingsType;
	std::string settingsValue;
};


// One line per problem, with the thing's name first. Both parts may come from
// files and add-ons, so they are shown the way a title would be.
void
Report(const std::string& name, const std::string& reason)
{
	fprintf(stderr, "tunerider: %s: %s\n", DisplayText(name.c_str(), 1000).c_str(),
		DisplayText(reason.c_str(), 1000).c_str());
}


void
StopPlayback(int)
{
	sStopRequested.store(true);
}


void
InstallStopHandlers()
{
	struct sigaction action = {};
	action.sa_handler = StopPlayback;
	sigemptyset(&action.sa_mask);
	// No SA_RESTART: a read of standard input or a pacing sleep ends at once.
	action.sa_flags = 0;
	sigaction(SIGINT, &action, nullptr);
	sigaction(SIGTERM, &action, nullptr);
}


std::string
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


// add-ons beside the program in a build folder, lib/tunerider/add-ons under the
// prefix once installed.
std::string
DefaultAddOnFolder()
{
	std::string folder = ProgramFolder();
	std::string beside = folder + "/add-ons";
	struct stat info;
	if (stat(beside.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
		return beside;
	std::string installed = folder + "/" TUNERIDER_INSTALLED_ADD_ONS;
	char resolved[PATH_MAX];
	return realpath(installed.c_str(), resolved) != nullptr ? resolved : installed;
}


std::string
AddOnFolder(const Options& options)
{
	return options.addOnFolder.empty() ? DefaultAddOnFolder() : options.addOnFolder;
}


std::string
SettingsFolder(const Options& options)
{
	return options.settingsFolder.empty() ? DefaultSettingsFolder() : options.settingsFolder;
}


// --- tunerider list ---------------------------------------------------------

std::string
Shown(const char* text)
{
	return DisplayText(TerminalWindow::EscapeTitle(text != nullptr ? text : "").c_str(), 1000);
}


int
RunList(const Options& options)
{
	bool failed = false;
	ProblemReporter report = [&failed](const std::string& name, const std::string& reason) {
		failed = true;
		Report(name, reason);
	};
	std::string folder = AddOnFolder(options);
	std::vector<std::unique_ptr<AddOnFile>> addOns;
	std::string problem;
	if (!OpenAddOns(folder, report, &addOns, &problem)) {
		Report(folder, problem);
		return kExitFailed;
	}
	for (const std::unique_ptr<AddOnFile>& addOn : addOns) {
		for (const PluginDescriptor* descriptor : addOn->Descriptors()) {
			printf("%s\n", Shown(descriptor->name).c_str());
			printf("\tfile\t%s\n", Shown(addOn->Path().c_str()).c_str());
			printf("\trecord\t%s %d\n", CodeText(descriptor->code).c_str(),
				(int)descriptor->number);
			printf("\tnumbers\t%d %d\n", (int)descriptor->first_number,
				(int)descriptor->second_number);
			printf("\tname again\t%s\n", Shown(descriptor->name_again).c_str());
			printf("\tcredit\t%s\n", Shown(descriptor->credit).c_str());
		}
	}
	return failed ? kExitFailed : 0;
}


// --- tunerider settings -----------------------------------------------------

bool
CheckSettingsName(const std::string& name)
{
	if (IsSettingsName(name.c_str()))
		return true;
	Report(name, "not a settings name (a file name: no '/', not '.' or '..')");
	return false;
}


int
RunSettingsShow(const Options& options)
{
	if (!CheckSettingsName(options.settingsName))
		return kExitUsage;
	SettingsStore store(SettingsFolder(options));
	BMessage settings;
	std::string problem;
	if (store.Read(options.settingsName.c_str(), &settings, &problem) != B_OK) {
		Report(store.PathFor(options.settingsName.c_str()), problem);
		return kExitFailed;
	}
	const char* name;
	type_code type;
	int32 count;
	for (int32 index = 0;
		settings.GetInfo(B_ANY_TYPE, index, &name, &type, &count) == B_OK; index++) {
		std::string key = Shown(name);
		for (int32 item = 0; item < count; item++) {
			int32 number;
			bool flag;
			const char* text;
			if (type == B_INT32_TYPE && settings.FindInt32(name, item, &number) == B_OK)
				printf("%s\tint32\t%d\n", key.c_str(), (int)number);
			else if (type == B_BOOL_TYPE && settings.FindBool(name, item, &flag) == B_OK)
				printf("%s\tbool\t%s\n", key.c_str(), flag ? "true" : "false");
			else if (type == B_STRING_TYPE && settings.FindString(name, item, &text) == B_OK)
				printf("%s\tstring\t%s\n", key.c_str(), Shown(text).c_str());
			else
				printf("%s\t%s\t?\n", key.c_str(), CodeText(type).c_str());
		}
	}
	return 0;
}


int
RunSettingsSet(const Options& options)
{
	if (!CheckSettingsName(options.settingsName))
		return kExitUsage;
	const std::string& key = options.settingsKey;
	const std::string& value = options.settingsValue;
	if (key.empty()) {
		Report(key, "a key cannot be empty");
		return kExitUsage;
	}

	BMessage field;
	if (options.settingsType == "int32") {
		char* end = nullptr;
		errno = 0;
		long long number = strtoll(value.c_str(), &end, 10);
		if (value.empty() || *end != '\0' || errno != 0 || number < INT32_MIN
			|| number > INT32_MAX) {
			Report(value, "not a 32-bit integer");
			return kExitUsage;
		}
		field.AddInt32(key.c_str(), (int32)number);
	} else if (options.settingsType == "bool") {
		if (value != "true" && value != "false") {
			Report(value, "not a bool (true or false)");
			return kExitUsage;
		}
		field.AddBool(key.c_str(), value == "true");
	} else
		field.AddString(key.c_str(), value.c_str());

	SettingsStore store(SettingsFolder(options));
	const char* name = options.settingsName.c_str();
	BMessage settings;
	std::string problem;
	// A damaged file is moved aside and reported; the new field starts afresh.
	if (store.Read(name, &settings, &problem) != B_OK)
		Report(store.PathFor(name), problem);
	settings.RemoveName(key.c_str());
	int32 number;
	bool flag;
	const char* text;
	if (field.FindInt32(key.c_str(), &number) == B_OK)
		settings.AddInt32(key.c_str(), number);
	else if (field.FindBool(key.c_str(), &flag) == B_OK)
		settings.AddBool(key.c_str(), flag);
	else if (field.FindString(key.c_str(), &text) == B_OK)
		settings.AddString(key.c_str(), text);
	if (store.Write(name, settings, &problem) != B_OK) {
		Report(store.PathFor(name), problem);
		return kExitFailed;
	}
	return 0;
}


int
RunSettingsReset(const Options& options)
{
	if (!CheckSettingsName(options.settingsName))
		return kExitUsage;
	SettingsStore store(SettingsFolder(options));
	std::string problem;
	if (store.Remove(options.settingsName.c_str(), &problem) != B_OK) {
		Report(store.PathFor(options.settingsName.c_str()), problem);
		return kExitFailed;
	}
	return 0;
}


// --- playing ----------------------------------------------------------------

int
RunPlay(const Options& options)
{
	bool terminal = isatty(STDOUT_FILENO) == 1;
	bool realtime = options.realtime || (terminal && !options.fast);

	bool failed = false;
	ProblemReporter fail = [&failed](const std::string& name, const std::string& reason) {
		failed = true;
		Report(name, reason);
	};

	std::string settingsFolder = SettingsFolder(options);
	std::unique_ptr<SettingsStore> store;
	if (!settingsFolder.empty())
		store.reset(new SettingsStore(settingsFolder));
	else
		Report("settings", "no settings folder (set HOME or XDG_CONFIG_HOME); not kept");

	// The application and its window 0 come first: the add-on looks them up.
	BApplication application("application/x-vnd.pennonscope-tunerider");
	TerminalWindowOptions windowOptions;
	windowOptions.logTitles = options.titles;
	windowOptions.terminalTitle = terminal && !options.noTerminalTitle;
	windowOptions.statusLine = terminal && !options.titles;
	TerminalWindow* window = new TerminalWindow(windowOptions);

	// Settings problems are reported, but playing goes on with the defaults.
	PlayerController controller(store.get(), Report);
	PlayerOptions playerOptions;
	playerOptions.blockFrames = options.blockFrames;
	playerOptions.realtime = realtime;
	playerOptions.stop = &sStopRequested;

	std::unique_ptr<Player> player(new Player(playerOptions, window, &controller, fail));
	std::vector<std::unique_ptr<AddOnFile>> addOns;
	if (options.addOnName != "none") {
		std::string folder = AddOnFolder(options);
		std::string problem;
		if (!OpenAddOns(folder, Report, &addOns, &problem))
			fail(folder, problem);
		const AddOnFile* file;
		const PluginDescriptor* chosen
			= FindDescriptor(addOns, options.addOnName.c_str(), &file);
		if (chosen == nullptr)
			fail(options.addOnName, "no such add-on in " + folder);
		else
			player->Attach(chosen, file->Path());
	}

	InstallStopHandlers();
	// Keys on a terminal only, and never when standard input is the sound.
	bool readsInput = false;
	for (const std::string& file : options.files)
		readsInput = readsInput || file == "-";
	PanelHostOptions panelOptions;
	panelOptions.mainWindow = window;
	panelOptions.draw = windowOptions.statusLine;
	Player* playing = player.get();
	PlayerKeys keys(panelOptions, [playing]() -> BView* {
		const PluginOps* ops = playing->Operations();
		return ops != nullptr ? ops->configure(playing->Instance()) : nullptr;
	}, &sStopRequested);
	if (!readsInput)
		keys.Start(STDIN_FILENO);

	if (!options.spectrumFile.empty()) {
		std::string problem;
		std::unique_ptr<AudioSource> source
			= OpenSpectrumReplay(options.spectrumFile, options.blockFrames, &problem);
		if (source)
			player->Play(*source, options.spectrumFile);
		else
			fail(options.spectrumFile, problem);
	} else if (options.files.empty()) {
		std::unique_ptr<AudioSource> demo = MakeDemo(kDemoRate);
		player->Play(*demo, "demo");
	}
	for (const std::string& file : options.files) {
		if (player->Stopped())
			break;
		std::string problem;
		std::unique_ptr<AudioSource> source;
		if (file == "-")
			source = OpenRawPcm(STDIN_FILENO, "standard input", options.rate, options.channels);
		else
			source = OpenSoundFile(file, &problem);
		if (!source) {
			fail(file, problem);
			continue;
		}
		player->Play(*source, file);
	}

	bool interrupted = player->Stopped() && !keys.Quit();
	// The panel is the add-on's code: it goes before the instance does.
	keys.Stop();
	player->Detach();
	window->Finish();
	player.reset();
	addOns.clear();
	if (window->Lock())
		window->Quit();
	if (controller.SettingsLost())
		failed = true;
	if (interrupted)
		return kExitInterrupted;
	return failed ? kExitFailed : 0;
}

// --- tunerider panel -------------------------------------------------------

// The add-on's panel as it would open now, with the stored settings, drawn.
int
RunPanel(const Options& options)
{
	std::string settingsFolder = SettingsFolder(options);
	std::unique_ptr<SettingsStore> store;
	if (!settingsFolder.empty())
		store.reset(new SettingsStore(settingsFolder));
	BApplication application("application/x-vnd.pennonscope-tunerider");
	TerminalWindow* window = new TerminalWindow(TerminalWindowOptions());
	PlayerController controller(store.get(), Report);
	bool failed = false;
	ProblemReporter fail = [&failed](const std::string& name, const std::string& reason) {
		failed = true;
		Report(name, reason);
	};
	std::unique_ptr<Player> player(new Player(PlayerOptions(), window, &controller, fail));

	std::string folder = AddOnFolder(options);
	std::vector<std::unique_ptr<AddOnFile>> addOns;
	std::string problem;
	if (!OpenAddOns(folder, Report, &addOns, &problem))
		fail(folder, problem);
	const AddOnFile* file;
	const PluginDescriptor* chosen = FindDescriptor(addOns, options.addOnName.c_str(), &file);
	if (chosen == nullptr)
		fail(options.addOnName, "no such add-on in " + folder);
	else if (player->Attach(chosen, file->Path())) {
		Player* attached = player.get();
		PanelMaker maker = [attached]() {
			return attached->Operations()->configure(attached->Instance());
		};
		if (!WritePanelPicture(maker, options.panelPicture, &problem))
			fail(options.panelPicture, problem);
		player->Detach();
	}
	player.reset();
	addOns.clear();
	if (window->Lock())
		window->Quit();
	return failed ? kExitFailed : 0;
}

// --- tunerider validate -----------------------------------------------------

// The file of the add-on that playback would pick. Found in a child process,
// so that the validator's own tests each load the add-on fresh.
bool
FindAddOnFile(const Options& options, std::string* path)
{
	int pipes[2];
	if (pipe(pipes) != 0)
		return false;
	fflush(nullptr);
	pid_t child = fork();
	if (child < 0) {
		close(pipes[0]);
		close(pipes[1]);
		return false;
	}
	if (child == 0) {
		close(pipes[0]);
		ProblemReporter report = [](const std::string& name, const std::string& reason) {
			Report(name, reason);
		};
		std::vector<std::unique_ptr<AddOnFile>> addOns;
		std::string problem;
		std::string folder = AddOnFolder(options);
		if (!OpenAddOns(folder, report, &addOns, &problem))
			Report(folder, problem);
		const AddOnFile* file;
		if (FindDescriptor(addOns, options.addOnName.c_str(), &file) == nullptr)
			_exit(1);
		ssize_t ignored = write(pipes[1], file->Path().data(), file->Path().size());
		(void)ignored;
		_exit(0);
	}
	close(pipes[1]);
	char buffer[PATH_MAX];
	ssize_t length;
	path->clear();
	while ((length = read(pipes[0], buffer, sizeof(buffer))) > 0)
		path->append(buffer, length);
	close(pipes[0]);
	int status;
	waitpid(child, &status, 0);
	return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !path->empty();
}


int
RunValidate(Options& options)
{
	ValidatorOptions& validator = options.validator;
	if (validator.path.empty() && !FindAddOnFile(options, &validator.path)) {
		Report(options.addOnName, "no such add-on in " + AddOnFolder(options));
		return kExitFailed;
	}
	if (access(validator.path.c_str(), R_OK) != 0) {
		Report(validator.path, strerror(errno));
		return kExitFailed;
	}
	if (!options.seedGiven) {
		struct timespec now;
		clock_gettime(CLOCK_REALTIME, &now);
		validator.seed = static_cast<uint64_t>(now.tv_sec) * 1000003u ^ now.tv_nsec ^ getpid();
	}
	return RunValidator(validator, stdout);
}

} // namespace


int
main(int argc, char** argv)
{
	Options options;
	CLI::App app("Plays sound files through a TuneRider visualisation add-on; the add-on's "
		"title goes to the terminal's title bar. With no file, plays a built-in demo.",
		"tunerider");
	app.set_version_flag("--version", TUNERIDER_VERSION);
	app.fallthrough();
	app.require_subcommand(0, 1);

	app.add_option("files", options.files,
		"Sound files (WAV, FLAC, Ogg Vorbis, Opus, ...); - reads raw signed 16-bit "
		"little-endian PCM from standard input");
	app.add_option("--add-ons", options.addOnFolder,
		"Folder of add-ons (default: add-ons beside the program, else "
		"../lib/tunerider/add-ons from it)");
	app.add_option("--add-on", options.addOnName,
		"Add-on to play with, by descriptor name; none for no add-on")
		->capture_default_str();
	app.add_option("--settings-dir", options.settingsFolder,
		"Settings folder (default: $XDG_CONFIG_HOME/tunerider, else ~/.config/tunerider)");
	CLI::Option* spectrum = app.add_option("--spectrum", options.spectrumFile,
		"Replay frames of 256 little-endian 16-bit magnitudes, one block each, instead of "
		"analysing audio");
	app.add_option("--block-frames", options.blockFrames, "Frames per block handed to the add-on")
		->check(CLI::Range(1, kMaxBlockFrames))
		->capture_default_str();
	app.add_option("--rate", options.rate, "Sample rate of raw PCM on standard input")
		->check(CLI::Range(1, 1000000))
		->capture_default_str();
	app.add_option("--channels", options.channels, "Channels of raw PCM on standard input")
		->check(CLI::Range(1, 64))
		->capture_default_str();
	app.add_flag("--titles", options.titles,
		"Print each title change: blocks handed so far, a tab, the title (\\\\, \\t, \\n, "
		"\\r escaped)");
	CLI::Option* fast = app.add_flag("--fast", options.fast, "Hand blocks over as fast as possible");
	app.add_flag("--realtime", options.realtime,
		"Hand blocks over at playback pace (the default on a terminal)")
		->excludes(fast);
	app.add_flag("--no-terminal-title", options.noTerminalTitle,
		"Leave the terminal's title bar alone");
	app.get_option("files")->excludes(spectrum);

	CLI::App* list = app.add_subcommand("list", "List the add-ons found, with their descriptors");

	CLI::App* validate = app.add_subcommand("validate",
		"Run a battery of tests on an add-on file, each in a child process of its own");
	validate->add_option("path", options.validator.path,
		"The add-on file (default: the one --add-on picks)");
	validate->add_option("--strictness", options.validator.strictness,
		"1 to 10: higher runs more and longer tests")
		->check(CLI::Range(1, 10))
		->capture_default_str();
	CLI::Option* seed = validate->add_option("--seed", options.validator.seed,
		"Seed for every random choice (default: new each run, printed)");
	validate->add_option("--repeat", options.validator.repeat, "Runs of the whole battery")
		->check(CLI::Range(1, 1000))
		->capture_default_str();
	validate->add_flag("--json", options.validator.json, "Write the results as JSON");

	CLI::App* panel = app.add_subcommand("panel",
		"Draw the add-on's configuration panel, as the stored settings make it, as SVG");
	panel->add_option("--svg", options.panelPicture, "The picture file to write")
		->capture_default_str();

	CLI::App* settings = app.add_subcommand("settings", "Show or change stored settings");
	settings->require_subcommand(1);
	CLI::App* show = settings->add_subcommand("show",
		"Print the fields stored under NAME as KEY<TAB>TYPE<TAB>VALUE");
	show->add_option("name", options.settingsName, "Settings name, e.g. Pennonscope")
		->required();
	CLI::App* set = settings->add_subcommand("set", "Add or replace one field");
	set->add_option("name", options.settingsName, "Settings name")->required();
	set->add_option("key", options.settingsKey, "Field name")->required();
	set->add_option("type", options.settingsType, "int32, bool or string")
		->required()
		->check(CLI::IsMember({"int32", "bool", "string"}));
	set->add_option("value", options.settingsValue, "The value; bool as true or false")
		->required();
	CLI::App* reset = settings->add_subcommand("reset", "Remove what is stored under NAME");
	reset->add_option("name", options.settingsName, "Settings name")->required();

	try {
		app.parse(argc, argv);
	} catch (const CLI::ParseError& error) {
		if (error.get_exit_code() == 0)
			return app.exit(error);
		fprintf(stderr, "tunerider: %s\n", error.what());
		return kExitUsage;
	}

	if (*list)
		return RunList(options);
	if (*validate) {
		options.seedGiven = seed->count() > 0;
		return RunValidate(options);
	}
	if (*panel)
		return RunPanel(options);
	if (*show)
		return RunSettingsShow(options);
	if (*set)
		return RunSettingsSet(options);
	if (*reset)
		return RunSettingsReset(options);
	return RunPlay(options);
}
