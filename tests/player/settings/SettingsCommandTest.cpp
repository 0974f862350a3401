/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The settings commands and playback against the store, run as a user runs
 * them: odd environments, odd things where a settings file should be, and
 * several runs at once.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "RunTunerider.h"


namespace {

const char* const kNoFolder =
	"tunerider: settings: no settings folder: set HOME, XDG_CONFIG_HOME or --settings-dir\n";


// The built player, copied with the libraries and add-ons it finds beside
// it to a folder every user may enter: the build may lie in one only its
// owner may (a clone in root's home).
const std::string&
ProgramOthersCanRun()
{
	static ScratchFolder copy;
	static std::string program;
	if (program.empty()) {
		namespace fs = std::filesystem;
		fs::path built = TuneriderPath();
		fs::permissions(copy.Path(), fs::perms(0755));
		for (const char* name : {"libbe.so", "libtunerider-desktop.so", "add-ons"}) {
			fs::copy(built.parent_path() / name, fs::path(copy.Path()) / name,
				fs::copy_options::recursive);
		}
		fs::copy(built, copy / "tunerider");
		program = copy / "tunerider";
	}
	return program;
}


// Runs tunerider in folder with environment changes (an empty value unsets
// the variable) and without the --settings-dir the Tunerider runner adds;
// as another user than the files' owner with asOther (root can read
// anything). A run that hangs is killed after half a minute, status -1.
RunResult
RunIn(const std::string& folder, const std::map<std::string, std::string>& environment,
	std::vector<std::string> arguments, bool asOther = false)
{
	ScratchFolder files;
	arguments.insert(arguments.begin(), asOther ? ProgramOthersCanRun() : TuneriderPath());
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(&argument[0]);
	argv.push_back(nullptr);
	std::string out = files / "out";
	std::string err = files / "err";
	pid_t pid = fork();
	if (pid == 0) {
		ChangeEnvironment(environment);
		int input = open("/dev/null", O_RDONLY);
		int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (chdir(folder.c_str()) != 0)
			_exit(126);
		dup2(input, 0);
		dup2(output, 1);
		dup2(error, 2);
		if (asOther && geteuid() == 0
			&& (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
			_exit(125);
		}
		execv(argv[0], argv.data());
		_exit(127);
	}
	int status = 0;
	bool hung = true;
	for (int waited = 0; waited < 3000 && hung; waited++) {
		if (waitpid(pid, &status, WNOHANG) == pid)
			hung = false;
		else
			usleep(10000);
	}
	if (hung) {
		kill(pid, SIGKILL);
		waitpid(pid, &status, 0);
	}
	RunResult result;
	result.status = hung ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	result.out = ReadFile(out);
	result.err = ReadFile(err);
	return result;
}


// Every path below folder with its kind and content, to see that nothing
// changed.
std::map<std::string, std::string>
Tree(const std::string& folder)
{
	std::map<std::string, std::string> tree;
	DIR* listing = opendir(folder.c_str());
	while (listing != nullptr) {
		dirent* entry = readdir(listing);
		if (entry == nullptr)
			break;
		if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
			continue;
		std::string path = folder + "/" + entry->d_name;
		struct stat info;
		lstat(path.c_str(), &info);
		std::string mode = " mode " + std::to_string(info.st_mode) + ": ";
		if (S_ISDIR(info.st_mode)) {
			tree[path] = "folder" + mode;
			for (const auto& inner : Tree(path))
				tree.insert(inner);
		} else if (S_ISREG(info.st_mode)) {
			// Short enough to print when a check fails.
			std::string content = ReadFile(path);
			tree[path] = "file" + mode + std::to_string(content.size()) + " bytes, hash "
				+ std::to_string(std::hash<std::string>()(content));
		}
		else
			tree[path] = "other" + mode;
	}
	if (listing != nullptr)
		closedir(listing);
	return tree;
}

} // namespace


TEST(SettingsCommands, WithoutASettingsFolderNothingIsTouched)
{
	// The working folder holds what a store gone astray would take for its
	// own: a file and a folder under the settings name, and the place a
	// relative HOME or XDG_CONFIG_HOME would lead to.
	ScratchFolder work;
	std::string name = "tunerider-no-folder-" + std::to_string(getpid());
	WriteFile(work / name, "not settings");
	mkdir((work / "home").c_str(), 0755);
	mkdir((work / "home/.config").c_str(), 0755);
	mkdir((work / "home/.config/tunerider").c_str(), 0755);
	WriteFile(work / ("home/.config/tunerider/" + name), "not settings either");
	mkdir((work / "config").c_str(), 0755);
	mkdir((work / "config/tunerider").c_str(), 0755);
	mkdir((work / ("config/tunerider/" + name)).c_str(), 0755);
	const std::map<std::string, std::string> before = Tree(work.Path());

	const std::map<std::string, std::string> environments[] = {
		{{"HOME", ""}, {"XDG_CONFIG_HOME", ""}},
		{{"HOME", "home"}, {"XDG_CONFIG_HOME", ""}},
		{{"HOME", ""}, {"XDG_CONFIG_HOME", "config"}},
		{{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}},
	};
	const std::vector<std::string> commands[] = {
		{"settings", "show", name},
		{"settings", "set", name, "key", "string", "value"},
		{"settings", "reset", name},
	};
	for (const auto& environment : environments) {
		for (const auto& command : commands) {
			RunResult result = RunIn(work.Path(), environment, command);
			std::string what = command[1] + " with HOME=" + environment.at("HOME")
				+ " XDG_CONFIG_HOME=" + environment.at("XDG_CONFIG_HOME");
			EXPECT_EQ(1, result.status) << what;
			EXPECT_EQ(kNoFolder, result.err) << what;
			EXPECT_EQ("", result.out) << what;
			EXPECT_EQ(before, Tree(work.Path())) << what;
		}
	}
	// Nor at the root, where a store with no folder would have looked.
	struct stat info;
	EXPECT_NE(0, lstat(("/" + name).c_str(), &info));
	unlink(("/" + name).c_str());

	// Playing needs no settings: it plays, warns once, and fails at the end.
	RunResult played = RunIn(work.Path(), environments[1], {"--fast", "--titles"});
	EXPECT_EQ(1, played.status);
	EXPECT_EQ(kNoFolder, played.err);
	EXPECT_NE(std::string::npos, played.out.find("\tTuneRider - ")) << played.out;
	EXPECT_EQ(before, Tree(work.Path()));
}


namespace {

// Things where a settings file should be that cannot be read as one, and the
// reason each gets.
struct Unreadable {
	const char*		what;
	std::function<void(const std::string& path)> make;
	bool			asOther;
	const char*		reason;
};


std::string
Spectrum(int frames)
{
	std::string frame;
	for (int bin = 0; bin < 256; bin++)
		frame += std::string("\x00\x40", 2);
	std::string bytes;
	for (int i = 0; i < frames; i++)
		bytes += frame;
	return bytes;
}

} // namespace


TEST(SettingsCommands, WhatCannotBeReadIsReportedAndLeftAlone)
{
	ScratchFolder work;
	// Open to the other user, who could otherwise replace what it cannot read.
	chmod(work.Path().c_str(), 0777);
	std::string folder = work / "settings";
	std::string path = folder + "/Pennonscope";
	ScratchFolder files;
	chmod(files.Path().c_str(), 0755);
	std::string song = files / "song.spectrum";
	WriteFile(song, Spectrum(20));

	const Unreadable cases[] = {
		{"a folder",
			[](const std::string& at) {
				mkdir(at.c_str(), 0755);
				WriteFile(at + "/inside", "kept");
			},
			false, "is a folder"},
		{"a FIFO", [](const std::string& at) { mkfifo(at.c_str(), 0644); }, false,
			"not a regular file"},
		{"valid settings the user may not read",
			[](const std::string& at) {
				RunResult made = RunIn("/", {},
					{"--settings-dir", at.substr(0, at.rfind('/')), "settings", "set",
						"Pennonscope", "pnbr:graph", "int32", "4"});
				ASSERT_EQ(0, made.status) << made.err;
				chmod(at.c_str(), 0);
			},
			true, "Permission denied"},
		{"a file too large to be settings",
			[](const std::string& at) { WriteFile(at, std::string((1 << 20) + 1, '\0')); },
			false, "larger than a settings file can be"},
	};
	for (const Unreadable& thing : cases) {
		mkdir(folder.c_str(), 0777);
		chmod(folder.c_str(), 0777);
		thing.make(path);
		// The lock file is the one thing the writers may add.
		std::map<std::string, std::string> before = Tree(work.Path());
		before.erase(folder + "/.lock");
		const std::string said = "tunerider: " + path + ": ";

		RunResult shown = RunIn(work.Path(), {},
			{"--settings-dir", folder, "settings", "show", "Pennonscope"}, thing.asOther);
		EXPECT_EQ(1, shown.status) << thing.what;
		EXPECT_EQ(said + thing.reason + "\n", shown.err) << thing.what;
		std::map<std::string, std::string> shownAfter = Tree(work.Path());
		shownAfter.erase(folder + "/.lock");
		EXPECT_EQ(before, shownAfter) << "show, " << thing.what;

		RunResult set = RunIn(work.Path(), {},
			{"--settings-dir", folder, "settings", "set", "Pennonscope", "pnbr:graph", "int32",
				"2"},
			thing.asOther);
		EXPECT_EQ(1, set.status) << thing.what;
		EXPECT_EQ(said + "cannot be read (" + thing.reason + "); left alone\n", set.err)
			<< thing.what;

		// Plays with the defaults, keeps its settings to itself, and fails.
		RunResult played = RunIn(work.Path(), {},
			{"--settings-dir", folder, "--titles", "--spectrum", song}, thing.asOther);
		EXPECT_EQ(1, played.status) << thing.what;
		EXPECT_EQ(said + "cannot be read (" + thing.reason
				+ "); left alone, and this run's settings are not stored\n",
			played.err)
			<< thing.what;
		EXPECT_NE(std::string::npos, played.out.find("20\tTuneRider")) << played.out;

		std::map<std::string, std::string> after = Tree(work.Path());
		after.erase(folder + "/.lock");
		EXPECT_EQ(before, after) << thing.what;
		std::string clear = "rm -rf " + folder;
		ASSERT_EQ(0, system(clear.c_str()));
	}
}


TEST(SettingsCommands, OnlyAWriteMovesUnparsableSettingsAside)
{
	ScratchFolder settings;
	std::string path = settings / "Pennonscope";
	WriteFile(path, "not settings");
	Tunerider tunerider(settings.Path());

	RunResult shown = tunerider.Run({"settings", "show", "Pennonscope"});
	EXPECT_EQ(1, shown.status);
	EXPECT_EQ("tunerider: " + path + ": not a flattened settings message\n", shown.err);
	EXPECT_EQ("not settings", ReadFile(path));
	EXPECT_FALSE(FileExists(path + ".corrupt"));

	RunResult set
		= tunerider.Run({"settings", "set", "--force", "Pennonscope", "extra:key", "string", "v"});
	EXPECT_EQ(0, set.status);
	EXPECT_EQ("tunerider: " + path + ": not a flattened settings message; moved aside as " + path
			+ ".corrupt\n",
		set.err);
	EXPECT_EQ("not settings", ReadFile(path + ".corrupt"));
	EXPECT_EQ(0u, tunerider.Run({"settings", "show", "Pennonscope"}).out.find("-\textra:key\tstring\tv\tstored\n"));
}


TEST(SettingsCommands, ConcurrentSetsKeepEveryKey)
{
	ScratchFolder settings;
	const int kWriters = 20;
	std::vector<pid_t> writers;
	for (int writer = 0; writer < kWriters; writer++) {
		pid_t pid = fork();
		if (pid == 0) {
			RunResult result = RunIn("/", {},
				{"--settings-dir", settings.Path(), "settings", "set", "--force", "Pennonscope",
					"key" + std::to_string(writer), "int32", std::to_string(writer)});
			_exit(result.status == 0 && result.err.empty() ? 0 : 1);
		}
		writers.push_back(pid);
	}
	for (pid_t pid : writers) {
		int status = -1;
		waitpid(pid, &status, 0);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	}
	RunResult shown = Tunerider(settings.Path()).Run({"settings", "show", "Pennonscope"});
	ASSERT_EQ(0, shown.status) << shown.err;
	for (int writer = 0; writer < kWriters; writer++) {
		std::string line = "key" + std::to_string(writer) + "\tint32\t" + std::to_string(writer)
			+ "\tstored\n";
		EXPECT_NE(std::string::npos, shown.out.find(line)) << line << " missing in\n" << shown.out;
	}
}


TEST(SettingsCommands, ASetDuringPlaybackOutlivesThePlayer)
{
	ScratchFolder settings;
	ScratchFolder files;
	std::string song = files / "song.spectrum";
	// Half a minute at playback pace: the run is stopped long before.
	WriteFile(song, Spectrum(1300));
	Tunerider tunerider(settings.Path());
	ASSERT_EQ(0, tunerider.Run({"settings", "set", "Pennonscope", "pnbr:graph", "int32", "2"})
		.status);

	Tunerider player(settings.Path());
	player.Start({"--titles", "--realtime", "--spectrum", song});
	for (int waited = 0; waited < 600 && player.OutputSoFar().empty(); waited++)
		usleep(50000);
	ASSERT_FALSE(player.OutputSoFar().empty());
	// A field the add-on holds as it read it, and one it does not know.
	EXPECT_EQ(0, tunerider.Run({"settings", "set", "Pennonscope", "pnbr:graph", "int32", "5"})
		.status);
	EXPECT_EQ(0,
		tunerider.Run({"settings", "set", "--force", "Pennonscope", "extra:key", "string", "kept"})
		.status);
	kill(player.Pid(), SIGINT);
	RunResult played = player.Finish();
	EXPECT_EQ(130, played.status) << played.err;

	RunResult shown = tunerider.Run({"settings", "show", "Pennonscope"});
	EXPECT_NE(std::string::npos, shown.out.find("pnbr:graph\tint32\t5\tstored\n")) << shown.out;
	EXPECT_NE(std::string::npos, shown.out.find("extra:key\tstring\tkept\tstored\n")) << shown.out;
	// The add-on's own fields are stored too.
	EXPECT_NE(std::string::npos, shown.out.find("pnbr:showfft\tbool\ttrue\tstored\n")) << shown.out;
}


TEST(SettingsCommands, SettingsTooLargeToReadBackAreNotWritten)
{
	ScratchFolder settings;
	Tunerider tunerider(settings.Path());
	// Arguments are at most 128 KiB each: the file grows a field at a time.
	std::string value(100 * 1024, 'x');
	std::string before;
	RunResult set;
	int stored = 0;
	for (; stored < 12; stored++) {
		before = ReadFile(settings / "Pennonscope");
		set = tunerider.Run(
			{"settings", "set", "--force", "Pennonscope", "field" + std::to_string(stored), "string",
				value});
		if (set.status != 0)
			break;
	}
	ASSERT_EQ(10, stored) << set.err;
	EXPECT_EQ(1, set.status);
	EXPECT_EQ(0u, set.err.find("tunerider: " + settings / "Pennonscope" + ": settings of "))
		<< set.err;
	EXPECT_NE(std::string::npos, set.err.find("larger than a settings file can be")) << set.err;
	EXPECT_EQ(1, std::count(set.err.begin(), set.err.end(), '\n'));
	EXPECT_EQ(before, ReadFile(settings / "Pennonscope"));
	RunResult shown = tunerider.Run({"settings", "show", "Pennonscope"});
	EXPECT_EQ(0, shown.status) << shown.err;
	for (int field = 0; field < 10; field++) {
		EXPECT_NE(std::string::npos,
			shown.out.find("field" + std::to_string(field) + "\tstring\txxxxxxxx"));
	}
}


TEST(SettingsCommands, AKeyIsAtMostWhatAFlattenedMessageHolds)
{
	ScratchFolder settings;
	Tunerider tunerider(settings.Path());
	std::string longest(255, 'k');
	RunResult stored
		= tunerider.Run({"settings", "set", "--force", "Pennonscope", longest, "string", "v"});
	EXPECT_EQ(0, stored.status) << stored.err;
	std::string before = ReadFile(settings / "Pennonscope");

	for (bool force : {true, false}) {
		std::vector<std::string> arguments = {"settings", "set", "Pennonscope",
			std::string(256, 'k'), "string", "v"};
		if (force)
			arguments.insert(arguments.begin() + 2, "--force");
		RunResult refused = tunerider.Run(arguments);
		EXPECT_EQ(2, refused.status) << "force " << force;
		EXPECT_EQ("tunerider: Pennonscope: a key of 256 bytes is longer than a settings key can "
				  "be (255 bytes); nothing stored\n",
			refused.err)
			<< "force " << force;
		EXPECT_EQ(before, ReadFile(settings / "Pennonscope")) << "force " << force;
	}
	RunResult shown = tunerider.Run({"settings", "show", "Pennonscope"});
	EXPECT_NE(std::string::npos, shown.out.find(longest + "\tstring\tv\tstored\n")) << shown.out;
}


namespace {

// A settings file kept elsewhere, as dotfiles are, behind a link in the
// settings folder; each case spoils one thing the write through relies on.
struct LinkedSettings {
	const char*		what;
	// Given the settings folder, the link in it and the folder of its target.
	std::function<void(const std::string& folder, const std::string& link,
		const std::string& kept)> spoil;
	// Empty when the link is written through, null for a link to what cannot
	// be read.
	const char*		reason;
};

} // namespace


TEST(SettingsCommands, ALinkedSettingsFileIsWrittenThroughOnlyWhereNoOneElseCouldHaveMadeIt)
{
	ScratchFolder files;
	std::string song = files / "song.spectrum";
	WriteFile(song, Spectrum(20));
	const LinkedSettings cases[] = {
		{"the user's link to the user's file", nullptr, ""},
		{"a folder that others may write to",
			[](const std::string& folder, const std::string&, const std::string&) {
				chmod(folder.c_str(), 0777);
			},
			"a link in a folder that others may write to (mode 0777); not written through"},
		{"a folder its group may write to",
			[](const std::string& folder, const std::string&, const std::string&) {
				chmod(folder.c_str(), 0770);
			},
			"a link in a folder that others may write to (mode 0770); not written through"},
		{"a folder of another user",
			[](const std::string& folder, const std::string&, const std::string&) {
				ASSERT_EQ(0, chown(folder.c_str(), 65534, -1));
			},
			"a link in a folder that is not the user's own; not written through"},
		{"a link of another user",
			[](const std::string&, const std::string& link, const std::string&) {
				ASSERT_EQ(0, lchown(link.c_str(), 65534, -1));
			},
			"a link that is not the user's own; not written through"},
		{"a file of another user",
			[](const std::string&, const std::string&, const std::string& kept) {
				ASSERT_EQ(0, chown((kept + "/Pennonscope").c_str(), 65534, -1));
			},
			"a link to KEPT/Pennonscope, which is not the user's own; not written through"},
		{"a link to a file not there",
			[](const std::string&, const std::string&, const std::string& kept) {
				ASSERT_EQ(0, unlink((kept + "/Pennonscope").c_str()));
			},
			"a link that leads nowhere (No such file or directory); not written through"},
		{"a link to a link to a FIFO",
			[](const std::string&, const std::string&, const std::string& kept) {
				std::string file = kept + "/Pennonscope";
				ASSERT_EQ(0, unlink(file.c_str()));
				ASSERT_EQ(0, mkfifo((kept + "/fifo").c_str(), 0600));
				ASSERT_EQ(0, symlink("fifo", file.c_str()));
			},
			nullptr},
	};
	for (const LinkedSettings& test : cases) {
		ScratchFolder work;
		std::string folder = work / "settings";
		std::string kept = work / "dotfiles";
		std::string link = folder + "/Pennonscope";
		ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
		ASSERT_EQ(0, mkdir(kept.c_str(), 0700));
		// The target stored by the player itself, and linked to relatively.
		Tunerider keeper(kept);
		ASSERT_EQ(0, keeper.Run({"settings", "set", "Pennonscope", "style", "2"}).status);
		ASSERT_EQ(0, symlink("../dotfiles/Pennonscope", link.c_str()));
		if (test.spoil)
			test.spoil(folder, link, kept);
		std::map<std::string, std::string> before = Tree(work.Path());
		// A FIFO is no settings file to begin with: what cannot be read is
		// left alone before any write.
		std::string reason = test.reason != nullptr
			? test.reason
			: "cannot be read (not a regular file); left alone";
		if (reason.find("KEPT") != std::string::npos)
			reason.replace(reason.find("KEPT"), 4, kept);

		Tunerider tunerider(folder);
		RunResult set = tunerider.Run({"settings", "set", "Pennonscope", "style", "3"});
		RunResult played = tunerider.Run({"--titles", "--spectrum", song});
		struct stat info;
		EXPECT_EQ(0, lstat(link.c_str(), &info));
		EXPECT_TRUE(S_ISLNK(info.st_mode)) << test.what;
		if (reason.empty()) {
			EXPECT_EQ(0, set.status) << test.what;
			EXPECT_EQ("", set.err) << test.what;
			EXPECT_EQ(0, played.status) << test.what;
			EXPECT_EQ("", played.err) << test.what;
			// Both stores reached the file, and left nothing beside it.
			RunResult shown = keeper.Run({"settings", "show", "Pennonscope"});
			EXPECT_NE(std::string::npos, shown.out.find("pnbr:graph\tint32\t3\tstored\n"))
				<< shown.out;
			EXPECT_NE(std::string::npos, shown.out.find("pnbr:showfft\tbool\ttrue\tstored\n"))
				<< shown.out;
			std::map<std::string, std::string> after = Tree(work.Path());
			after.erase(folder + "/.lock");
			EXPECT_EQ(before.size(), after.size()) << test.what;
			for (const auto& [path, kind] : before)
				EXPECT_EQ(1u, after.count(path)) << path;
		} else {
			EXPECT_EQ(1, set.status) << test.what;
			EXPECT_EQ("tunerider: " + link + ": " + reason + "\n", set.err) << test.what;
			EXPECT_EQ(1, played.status) << test.what;
			EXPECT_EQ("tunerider: " + link + ": "
					+ (test.reason != nullptr ? "settings not stored: " + reason
											  : reason + ", and this run's settings are not stored")
					+ "\n",
				played.err)
				<< test.what;
			std::map<std::string, std::string> after = Tree(work.Path());
			after.erase(folder + "/.lock");
			EXPECT_EQ(before, after) << test.what;
		}
		// Reading follows the link whatever it is.
		struct stat target;
		if (!reason.empty() && stat(link.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
			RunResult shown = tunerider.Run({"settings", "show", "Pennonscope"});
			EXPECT_EQ(0, shown.status) << test.what << ": " << shown.err;
			EXPECT_NE(std::string::npos, shown.out.find("pnbr:graph\tint32\t2\tstored\n"))
				<< shown.out;
		}
		chmod(folder.c_str(), 0700);
	}
}
