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
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "RunTunerider.h"


namespace {

const char* const kNoFolder =
	"tunerider: settings: no settings folder: set HOME, XDG_CONFIG_HOME or --settings-dir\n";


// Runs tunerider in folder with environment changes (an empty value unsets
// the variable) and without the --settings-dir the Tunerider runner adds.
RunResult
RunIn(const std::string& folder, const std::map<std::string, std::string>& environment,
	std::vector<std::string> arguments)
{
	ScratchFolder files;
	arguments.insert(arguments.begin(), TuneriderPath());
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(&argument[0]);
	argv.push_back(nullptr);
	std::string out = files / "out";
	std::string err = files / "err";
	pid_t pid = fork();
	if (pid == 0) {
		for (const auto& variable : environment) {
			if (variable.second.empty())
				unsetenv(variable.first.c_str());
			else
				setenv(variable.first.c_str(), variable.second.c_str(), 1);
		}
		int input = open("/dev/null", O_RDONLY);
		int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (chdir(folder.c_str()) != 0)
			_exit(126);
		dup2(input, 0);
		dup2(output, 1);
		dup2(error, 2);
		execv(argv[0], argv.data());
		_exit(127);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	RunResult result;
	result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
		if (S_ISDIR(info.st_mode)) {
			tree[path] = "folder";
			for (const auto& inner : Tree(path))
				tree.insert(inner);
		} else
			tree[path] = ReadFile(path);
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
