/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * tunerider validate on add-ons broken on purpose, on add-ons built otherwise
 * than Pennonscope, and on things that are no add-ons at all, run as a user
 * runs it.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "RunTunerider.h"


namespace {

std::string
BadAddOn(int number)
{
	return std::string(BAD_ADD_ON_FOLDER) + "/bad" + std::to_string(number);
}


bool
Contains(const std::string& text, const std::string& part)
{
	return text.find(part) != std::string::npos;
}


// The pids of process's children, from /proc.
std::vector<pid_t>
Children(pid_t process)
{
	std::vector<pid_t> children;
	std::string tasks = "/proc/" + std::to_string(process) + "/task";
	DIR* folder = opendir(tasks.c_str());
	if (folder == nullptr)
		return children;
	while (dirent* entry = readdir(folder)) {
		if (entry->d_name[0] == '.')
			continue;
		std::ifstream list(tasks + "/" + entry->d_name + "/children");
		pid_t child;
		while (list >> child)
			children.push_back(child);
	}
	closedir(folder);
	return children;
}


// Alive, and not a zombie waiting for whoever reaps it.
bool
Running(pid_t process)
{
	std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
	std::string line;
	if (!std::getline(stat, line))
		return false;
	size_t close = line.rfind(')');
	return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

} // namespace


// Whatever would crash the player's list or playback (those cases are in
// AddOnLoaderTest) fails load.records here; hangs cost one timeout in all.
TEST(ValidateCommand, FailsEveryAddOnThatWouldTakeThePlayerDown)
{
	const struct {
		int number;
		std::string line;
	} cases[] = {
		{8, "load.records failed: entry 1: descriptor at 0x10 cannot be read\n"},
		{9, "load.records failed: entry 0: descriptor name at 0x10 cannot be read\n"},
		{10, "load.records failed: entry 0: descriptor name at 0x"},
		{15, "load.records failed: load: the descriptor list cannot be read\n"},
		{11, "load.dlopen failed: the test process ended with exit status 0 and no verdict\n"},
		{12, "load.records failed: hung: no verdict within 2 s\n"
			 "lifecycle.cold-and-warm skipped (the add-on hung in load.records)\n"},
		{13, "load.dlopen failed: hung: no verdict within 2 s\n"
			 "load.exports skipped (the add-on hung in load.dlopen)\n"},
	};
	ScratchFolder settings;
	for (const auto& item : cases) {
		SCOPED_TRACE("bad" + std::to_string(item.number));
		Tunerider tunerider(settings.Path());
		RunResult result = tunerider.Run({"validate", BadAddOn(item.number), "--strictness",
			"1", "--seed", "1", "--timeout", "2"});
		EXPECT_EQ(1, result.status);
		EXPECT_TRUE(Contains(result.out, item.line)) << result.out;
		EXPECT_EQ("", result.err);
	}
}


// Add-ons built otherwise than Pennonscope, without styles or a panel: those
// that keep the contract pass at every strictness (one draws on a cadence of
// its own, one shows the song's name alone), and the one that dies on a block
// of one mono frame fails on it at every strictness.
TEST(ValidateCommand, EveryAddOnIsJudgedByWhatItDoes)
{
	const struct {
		const char* name;
		int status;
		const char* line;
	} cases[] = {
		{"plain1", 0, " passed, 0 failed"},
		{"plain2", 0, " passed, 0 failed"},
		{"plain3", 1, "processing.blocks crashed: SIGFPE\n"},
	};
	ScratchFolder settings;
	for (const auto& item : cases) {
		for (const char* strictness : {"1", "5", "10"}) {
			SCOPED_TRACE(std::string(item.name) + " at strictness " + strictness);
			Tunerider tunerider(settings.Path());
			RunResult result = tunerider.Run({"validate",
				std::string(BAD_ADD_ON_FOLDER) + "/" + item.name, "--strictness", strictness});
			EXPECT_EQ(item.status, result.status) << result.out;
			EXPECT_TRUE(Contains(result.out, item.line)) << result.out;
			EXPECT_EQ("", result.err);
		}
	}
}


TEST(ValidateCommand, RefusesWhatIsNoSharedObjectBeforeAnyTest)
{
	ScratchFolder files;
	std::string fifo = files / "fifo";
	ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
	WriteFile(files / "notes.txt", "not a library\n");
	WriteFile(files / "cut", ReadFile(PENNONSCOPE_ADDON_PATH).substr(0, 200));
	const struct {
		std::string path;
		std::string reason;
	} cases[] = {
		{files.Path(), "is a folder"},
		{fifo, "is not a regular file"},
		{"/dev/zero", "is not a regular file"},
		{files / "notes.txt", "is not an ELF file"},
		{files / "cut", "is a truncated ELF file"},
		{files / "missing", "No such file or directory"},
	};
	ScratchFolder settings;
	for (const auto& item : cases) {
		SCOPED_TRACE(item.path);
		Tunerider tunerider(settings.Path());
		RunResult result = tunerider.Run({"validate", item.path, "--strictness", "1"});
		EXPECT_EQ(1, result.status);
		EXPECT_EQ("tunerider: " + item.path + ": " + item.reason + "\n", result.err);
		EXPECT_EQ("", result.out);
	}
}


// The add-on's strings (here a symbol name holding OSC 2 and BEL) reach a
// terminal only as visible pictures, and JSON only as escapes.
TEST(ValidateCommand, AnAddOnsStringsNeverReachTheOutputRaw)
{
	ScratchFolder settings;
	Tunerider tunerider(settings.Path());
	RunResult text = tunerider.Run({"validate", BadAddOn(14), "--strictness", "1"});
	EXPECT_EQ(1, text.status);
	EXPECT_TRUE(Contains(text.out,
		"load.exports failed: exports 2 symbols: \xE2\x90\x9B]2;exported\xE2\x90\x87, "
		"get_plugin_list\n")) << text.out;
	EXPECT_FALSE(Contains(text.out, "\033")) << text.out;

	RunResult json = tunerider.Run({"validate", BadAddOn(14), "--strictness", "1", "--json"});
	EXPECT_EQ(1, json.status);
	EXPECT_TRUE(Contains(json.out, "\\u001b]2;exported\\u0007, get_plugin_list\"")) << json.out;
	EXPECT_FALSE(Contains(json.out, "\033")) << json.out;
}


// A hanging test's child, and whatever it started, goes with the validator.
TEST(ValidateCommand, ItsChildGoesWhenItIsEnded)
{
	ScratchFolder settings;
	Tunerider tunerider(settings.Path());
	tunerider.Start({"validate", BadAddOn(12), "--strictness", "1", "--timeout", "600"});
	// load.records is the first test to create, and hangs there.
	std::vector<pid_t> children;
	for (int tries = 0; tries < 1000; tries++) {
		children = Children(tunerider.Pid());
		if (!children.empty() && Contains(tunerider.OutputSoFar(), "load.list-stable passed\n"))
			break;
		usleep(10000);
	}
	ASSERT_EQ(1u, children.size()) << tunerider.OutputSoFar();
	pid_t child = children[0];
	ASSERT_TRUE(Running(child));
	kill(tunerider.Pid(), SIGTERM);
	RunResult result = tunerider.Finish();
	EXPECT_EQ(128 + SIGTERM, result.status);
	bool gone = false;
	for (int tries = 0; tries < 500 && !gone; tries++) {
		gone = !Running(child);
		if (!gone)
			usleep(10000);
	}
	EXPECT_TRUE(gone);
	if (!gone)
		kill(child, SIGKILL);
}
