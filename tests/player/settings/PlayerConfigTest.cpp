/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * tunerider.conf, as a user writes it by hand and as the player and its
 * commands change it.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <signal.h>
#include <sndfile.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <map>

#include <Message.h>

#include "RunTunerider.h"
#include "Tmux.h"


namespace {

bool
WaitFor(const std::function<bool()>& done)
{
	for (int tries = 0; tries < 400; tries++) {
		if (done())
			return true;
		usleep(25000);
	}
	return done();
}


// A quiet sine: the gain shows in its bargraph, which stays as it is from
// one block to the next.
std::string
QuietSong(const ScratchFolder& folder, int seconds)
{
	std::vector<short> samples(44100 * seconds);
	for (size_t i = 0; i < samples.size(); i++)
		samples[i] = (short)(100 * sin(2 * M_PI * 440 * i / 44100.0));
	std::string path = folder / "quiet.wav";
	WriteSoundFile(path, samples, 1, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	return path;
}


// The blocks handed by the last title of a --titles run.
std::string
LastBlockCount(const std::string& out)
{
	std::vector<std::string> lines = Lines(out);
	return lines.empty() ? "" : lines.back().substr(0, lines.back().find('\t'));
}


// Option defaults from the file, and the command line over them.
TEST(PlayerConfig, AHandWrittenFileGivesTheDefaultsAndTheCommandLineWins)
{
	ScratchFolder files;
	std::string song = QuietSong(files, 1);
	const struct {
		const char* file;
		std::vector<std::string> arguments;
		std::function<bool(const std::string& out)> check;
	} kRuns[] = {
		{"# a bar of mine\nfeed = waybar\n\n", {"--print", "--fast", song},
			[](const std::string& out) { return out.compare(0, 9, "{\"text\":\"") == 0; }},
		{"feed = waybar\n", {"--print=text", "--fast", song},
			[](const std::string& out) { return out.compare(0, 9, "TuneRider") == 0; }},
		{"  block-frames=4096  \n", {"--titles", "--fast", song},
			[](const std::string& out) { return LastBlockCount(out) == "11"; }},
		{"block-frames = 4096\n", {"--titles", "--fast", "--block-frames", "2048", song},
			[](const std::string& out) { return LastBlockCount(out) == "22"; }},
		{"add-on = none\n", {"--titles", "--fast", song},
			[](const std::string& out) { return out.empty(); }},
	};
	for (const auto& run : kRuns) {
		SCOPED_TRACE(run.file);
		ScratchFolder settings;
		WriteFile(settings / "tunerider.conf", run.file);
		RunResult result = Tunerider(settings.Path()).Run(run.arguments);
		EXPECT_EQ(0, result.status) << result.err;
		EXPECT_EQ("", result.err);
		EXPECT_TRUE(run.check(result.out)) << result.out;
		EXPECT_EQ(run.file, ReadFile(settings / "tunerider.conf"));
	}
}


TEST(PlayerConfig, AWrongLineIsNamedOnceAndTheRestApplies)
{
	ScratchFolder files;
	std::string song = QuietSong(files, 1);
	ScratchFolder settings;
	const std::string path = settings / "tunerider.conf";
	WriteFile(path,
		"# mine\n"
		"gian = 3\n"
		"gain = loud\n"
		"feed = waybar\n"
		"sound = loud\n"
		"just words\n"
		"[colours]\n"
		"bar = red\n"
		"edge = blue\n"
		"zzzzzz = 1\n");
	Tunerider tunerider(settings.Path());
	for (const std::vector<std::string>& arguments :
		{std::vector<std::string>{"--print", "--fast", song},
			std::vector<std::string>{"--print", "--fast", "--sound", "none", song}}) {
		RunResult result = tunerider.Run(arguments);
		EXPECT_EQ(0, result.status);
		EXPECT_EQ("tunerider: " + path
				+ ":2: no key 'gian'; did you mean 'gain'?\n"
				  "tunerider: "
				+ path
				+ ":3: gain takes -40 to 40, not 'loud'\n"
				  "tunerider: "
				+ path
				+ ":5: sound takes auto, pulse or none, not 'loud'\n"
				  "tunerider: "
				+ path
				+ ":6: not a KEY = VALUE line, a [SECTION] or a # comment\n"
				  "tunerider: "
				+ path + ":8: no section [colours]; its keys are left out\n",
			result.err);
		EXPECT_EQ(0, result.out.compare(0, 9, "{\"text\":\"")) << result.out;
	}
	RunResult unknown = tunerider.Run({"settings", "set", "tunerider", "zzzzzz", "1"});
	EXPECT_EQ(2, unknown.status);
	EXPECT_EQ("tunerider: zzzzzz: no such key under tunerider (settings keys tunerider lists "
			  "them)\n",
		unknown.err);
}


// A sink's section holds its offset, and nothing else.
TEST(PlayerConfig, ASinksSectionTakesItsOffsetAlone)
{
	ScratchFolder files;
	std::string song = QuietSong(files, 1);
	ScratchFolder settings;
	const std::string path = settings / "tunerider.conf";
	WriteFile(path,
		"[sink headphones]\n"
		"offset = 90000\n"
		"colour = red\n"
		"[sink bluez_sink.00_11.a2dp_sink]\n"
		"offset = -120\n");
	Tunerider tunerider(settings.Path());
	RunResult result = tunerider.Run({"--print", "--fast", "--sound", "none", song});
	EXPECT_EQ(0, result.status);
	EXPECT_EQ("tunerider: " + path
			+ ":2: offset takes -5000 to 5000, not '90000'\n"
			  "tunerider: "
			+ path
			+ ":3: no key 'colour' in [sink headphones]; a sink's section "
			  "takes offset\n",
		result.err);
}


// `settings set tunerider` changes one line, or adds one, and leaves every
// other line of the file as it was; show reads the file.
TEST(PlayerConfig, SettingsSetKeepsCommentsOrderAndUnknownLines)
{
	ScratchFolder settings;
	const std::string path = settings / "tunerider.conf";
	WriteFile(path,
		"# my settings\n"
		"\n"
		"colour = red\n"
		"gain=  3\n"
		"# the sink in the kitchen\n"
		"device = kitchen\n"
		"\n"
		"[keys]\n"
		"x = quit\n");
	Tunerider tunerider(settings.Path());
	const struct {
		std::vector<std::string> set;
		int status;
		const char* err;
	} kSets[] = {
		{{"gain", "6"}, 0, ""},
		{{"sync", "written"}, 0, ""},
		{{"device", ""}, 0, ""},
		{{"gain", "int32", "-9"}, 0, ""},
		{{"auto", "on"}, 0, ""},
		{{"gain", "99"}, 2, "tunerider: gain: takes -40 to 40, not '99'\n"},
		{{"gian", "1"}, 2, "tunerider: gian: no such key under tunerider; did you mean 'gain'?\n"},
	};
	for (const auto& set : kSets) {
		std::vector<std::string> arguments = {"settings", "set", "tunerider"};
		arguments.insert(arguments.end(), set.set.begin(), set.set.end());
		RunResult result = tunerider.Run(arguments);
		EXPECT_EQ(set.status, result.status) << set.set[0];
		EXPECT_EQ(set.err, result.err) << set.set[0];
	}
	EXPECT_EQ("# my settings\n"
			  "\n"
			  "colour = red\n"
			  "gain=  -9\n"
			  "# the sink in the kitchen\n"
			  "device =\n"
			  "sync = written\n"
			  "auto = on\n"
			  "\n"
			  "[keys]\n"
			  "x = quit\n",
		ReadFile(path));
	RunResult shown = tunerider.Run({"settings", "show", "tunerider"});
	EXPECT_EQ(0, shown.status) << shown.err;
	for (const char* line : {"-\tgain\t-40 to 40\t-9\tstored", "-\tauto\ttrue or false\ton\tstored",
			 "-\tsound\tauto, pulse or none\tauto\tdefault"}) {
		EXPECT_NE(std::string::npos, shown.out.find(std::string(line) + "\n")) << shown.out;
	}
	// A reset keeps the file aside, comments and all.
	std::string kept = ReadFile(path);
	EXPECT_EQ(0, tunerider.Run({"settings", "reset", "tunerider"}).status);
	EXPECT_FALSE(FileExists(path));
	EXPECT_EQ(kept, ReadFile(path + ".old"));
	EXPECT_NE(std::string::npos,
		tunerider.Run({"settings", "show", "tunerider"})
			.out.find("-\tgain\t-40 to 40\t0\tdefault\n"));
}


// The player's settings an earlier version stored as a message come into
// the file once, beside what the file holds, and the message is kept aside.
TEST(PlayerConfig, AMessageStoredBeforeIsTakenOver)
{
	for (const char* first : {"show", "play"}) {
		SCOPED_TRACE(first);
		ScratchFolder settings;
		BMessage stored;
		stored.AddInt32("gain", 9);
		stored.AddBool("auto", true);
		std::string bytes(stored.FlattenedSize(), '\0');
		ASSERT_EQ(B_OK, stored.Flatten(&bytes[0], bytes.size()));
		WriteFile(settings / "tunerider", bytes);
		WriteFile(settings / "tunerider.conf", "# mine\nauto = false\n");
		Tunerider tunerider(settings.Path());
		RunResult result = std::string(first) == "show"
			? tunerider.Run({"settings", "show", "tunerider"})
			: tunerider.Run({"--titles", "--fast", "--add-on", "none", "--spectrum", "/dev/null"});
		EXPECT_EQ("# mine\nauto = false\ngain = 9\n", ReadFile(settings / "tunerider.conf"));
		EXPECT_FALSE(FileExists(settings / "tunerider"));
		EXPECT_EQ(bytes, ReadFile(settings / "tunerider.old"));
		// Once: the file is what counts from now on.
		WriteFile(settings / "tunerider", bytes);
		WriteFile(settings / "tunerider.conf", "gain = 1\n");
		rename((settings / "tunerider").c_str(), (settings / "tunerider.old").c_str());
		RunResult again = tunerider.Run({"settings", "show", "tunerider"});
		EXPECT_NE(std::string::npos, again.out.find("-\tgain\t-40 to 40\t1\tstored\n"));
	}
}


// A playing player takes a change of the file at once: saved by rename as
// editors do, and edited where a link leads, which only SIGUSR1 tells it.
TEST(PlayerConfig, AChangeReachesAPlayingPlayer)
{
	ScratchFolder files;
	std::string song = QuietSong(files, 30);
	const struct {
		const char* what;
		bool linked;
	} kChanges[] = {
		{"saved by rename", false},
		{"edited where a link leads, then SIGUSR1", true},
	};
	for (const auto& change : kChanges) {
		SCOPED_TRACE(change.what);
		ScratchFolder settings;
		ScratchFolder dotfiles;
		std::string path = settings / "tunerider.conf";
		if (change.linked) {
			WriteFile(dotfiles / "tunerider.conf", "gain = 0\n");
			ASSERT_EQ(0, symlink((dotfiles / "tunerider.conf").c_str(), path.c_str()));
		} else
			WriteFile(path, "gain = 0\n");
		Tunerider feed(settings.Path());
		feed.Start({"--print", "--realtime", "--sound", "none", song});
		ASSERT_TRUE(WaitFor([&]() { return !feed.OutputSoFar().empty(); }));
		// A steady sine: the feed stays on its line until the gain changes.
		usleep(300000);
		std::vector<std::string> before = Lines(feed.OutputSoFar());
		if (change.linked) {
			WriteFile(dotfiles / "tunerider.conf", "gain = 40\n");
			kill(feed.Pid(), SIGUSR1);
		} else {
			WriteFile(settings / "new", "# louder\ngain = 40\n");
			ASSERT_EQ(0, rename((settings / "new").c_str(), path.c_str()));
		}
		EXPECT_TRUE(WaitFor([&]() {
			std::vector<std::string> now = Lines(feed.OutputSoFar());
			return now.size() > before.size() && now.back() != before.back();
		})) << feed.OutputSoFar();
		kill(feed.Pid(), SIGINT);
		RunResult fed = feed.Finish();
		EXPECT_EQ(130, fed.status) << fed.err;
		EXPECT_EQ("", fed.err);
	}
}


// The example shipped with the docs holds every key the player knows, each
// with its default, and reads without a word.
TEST(PlayerConfig, TheExampleListsEveryKeyWithItsDefault)
{
	ScratchFolder settings;
	WriteFile(settings / "tunerider.conf", ReadFile(SOURCE_FOLDER "/docs/examples/tunerider.conf"));
	Tunerider tunerider(settings.Path());
	RunResult shown = tunerider.Run({"settings", "show", "tunerider"});
	EXPECT_EQ(0, shown.status);
	EXPECT_EQ("", shown.err);
	RunResult keys = tunerider.Run({"settings", "keys", "tunerider"});
	std::vector<std::string> lines = Lines(shown.out);
	ASSERT_EQ(Lines(keys.out).size(), lines.size());
	for (const std::string& line : lines)
		EXPECT_EQ(0, line.compare(line.size() - 7, 7, "\tstored")) << line;

	ScratchFolder empty;
	RunResult defaults = Tunerider(empty.Path()).Run({"settings", "show", "tunerider"});
	std::string expected = defaults.out;
	for (size_t at = 0; (at = expected.find("\tdefault\n", at)) != std::string::npos;)
		expected.replace(at, 9, "\tstored\n");
	EXPECT_EQ(expected, shown.out);
	RunResult played = tunerider.Run({"--titles", "--fast", "--spectrum", "/dev/null"});
	EXPECT_EQ(std::string::npos, played.err.find("tunerider.conf")) << played.err;
}


// Keys bound in [keys] act in a real terminal in place of what the keys did,
// and the key help names them; the gain keys store into the file.
TEST(PlayerConfig, ABoundKeyActsInATerminal)
{
	ScratchFolder files;
	std::string song = QuietSong(files, 200);
	ScratchFolder settings;
	WriteFile(settings / "tunerider.conf",
		"[keys]\n"
		"x = quit\n"
		"q = ignore\n"
		"Ctrl+Right = seek +60\n");
	std::string done = files / "done";
	TmuxServer tmux;
	ASSERT_EQ(0,
		tmux.Start({"sh", "-c", "\"$@\"; echo $? > \"$0\"", done, TuneriderPath(), "--sound",
					   "none", "--settings-dir", settings.Path(), song},
			160, 20));
	ASSERT_TRUE(tmux.WaitForScreen("x: quit")) << tmux.Screen();
	EXPECT_EQ(std::string::npos, tmux.Screen().find("q: quit")) << tmux.Screen();
	tmux.SendKeys({"C-Right"});
	EXPECT_TRUE(tmux.WaitForScreen("1:0")) << tmux.Screen();
	// q is let go: the player is still there for the next seek.
	tmux.SendKeys({"q"});
	tmux.SendKeys({"C-Right"});
	EXPECT_TRUE(tmux.WaitForScreen("2:0")) << tmux.Screen();
	EXPECT_FALSE(FileExists(done));
	// The gain keys write the file, the bindings kept.
	tmux.SendKeys({"}"});
	EXPECT_TRUE(WaitFor([&]() {
		return ReadFile(settings / "tunerider.conf")
			== "gain = 3\n[keys]\nx = quit\nq = ignore\nCtrl+Right = seek +60\n";
	})) << ReadFile(settings / "tunerider.conf");
	tmux.SendKeys({"x"});
	ASSERT_TRUE(WaitFor([&]() { return FileExists(done); })) << tmux.Screen();
	EXPECT_EQ("0\n", ReadFile(done));
}


TEST(PlayerConfig, KeysListsEveryActionAndTheKeysThatDoIt)
{
	ScratchFolder settings;
	const std::string path = settings / "tunerider.conf";
	WriteFile(path,
		"[keys]\n"
		"x = quit\n"
		"Ctrl+Right = seek +60\n"
		"n = seek +30\n"
		"Alt+q = ignore\n"
		"z = qiut\n"
		"Crtl+Left = next\n"
		"y = style +2\n");
	RunResult listed = Tunerider(settings.Path()).Run({"keys"});
	EXPECT_EQ(0, listed.status);
	EXPECT_EQ("tunerider: " + path
			+ ":6: no action 'qiut'; did you mean 'quit'?\n"
			  "tunerider: "
			+ path
			+ ":7: no key 'Crtl+Left'; a key is one character, or Space, Enter, "
			  "Tab, Esc, Up, Down, Left, Right or Backspace, after Ctrl+, Alt+ or Shift+ as it is "
			  "held\n"
			  "tunerider: "
			+ path + ":8: style takes STEPS, -1 to 1 but not 0 (style +1), not '+2'\n",
		listed.err);
	std::map<std::string, std::string> keys;
	for (const std::string& line : Lines(listed.out)) {
		size_t tab = line.find('\t');
		keys[line.substr(0, tab)] = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
	}
	const std::map<std::string, std::string> kExpected = {
		{"quit", "q x"},
		{"next", "-"},
		{"seek +60", "Up Ctrl+Right"},
		{"seek +30", "n"},
		{"ignore", "Alt+q"},
		{"volume +5", "+ ="},
		{"title-part 3", "3"},
	};
	for (const auto& expected : kExpected)
		EXPECT_EQ(expected.second, keys[expected.first]) << expected.first << "\n" << listed.out;
}

} // namespace
