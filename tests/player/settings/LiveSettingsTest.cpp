/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Settings changed while players play: nothing one side changed is undone by
 * the other, and a running feed takes a change at once, but never a file
 * that is only half written.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sndfile.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RunTunerider.h"
#include "SyntheticMusic.h"
#include "Tmux.h"


namespace {

const char* const kSong = "Song Without Numbers";


// The stored value of key, as `settings show` prints it, or "" when none is.
std::string
Stored(Tunerider& tunerider, const std::string& key)
{
	for (const std::string& line : Lines(tunerider.Run({"settings", "show", "Pennonscope"}).out)) {
		size_t at = line.find("\t" + key + "\t");
		if (at != std::string::npos && line.size() > 7
			&& line.compare(line.size() - 7, 7, "\tstored") == 0) {
			return line.substr(at + key.size() + 2, line.size() - 7 - (at + key.size() + 2));
		}
	}
	return "";
}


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


// A line of the feed after the first skip lines whose bargraph is drawn with
// style 9's digits.
bool
DigitsAfter(const std::string& output, size_t skip)
{
	std::vector<std::string> lines = Lines(output);
	for (size_t i = skip; i < lines.size(); i++) {
		if (lines[i].find_first_of("0123456789") != std::string::npos)
			return true;
	}
	return false;
}


// Whether the feed's last line names style glyphs as the one shown.
bool
ShowsStyle(const std::string& output, const std::string& glyphs)
{
	std::vector<std::string> lines = Lines(output);
	return !lines.empty() && lines.back().find("Style: " + glyphs + "\"") != std::string::npos;
}


void
RemoveTree(const std::string& path)
{
	nftw(
		path.c_str(),
		[](const char* at, const struct stat*, int, struct FTW*) { return remove(at); }, 16,
		FTW_DEPTH | FTW_PHYS);
}


// Written in place as an editor saves: emptied, then written in two pieces.
void
SaveInPlace(const std::string& path, const std::string& content)
{
	int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	ASSERT_GE(file, 0);
	usleep(2000);
	size_t half = content.size() / 2;
	ASSERT_EQ((ssize_t)half, write(file, content.data(), half));
	usleep(2000);
	ASSERT_EQ((ssize_t)(content.size() - half),
		write(file, content.data() + half, content.size() - half));
	close(file);
}


// Written beside, then renamed into place, without the store's lock.
void
SaveByRename(const std::string& path, const std::string& content)
{
	WriteFile(path + ".new", content);
	ASSERT_EQ(0, rename((path + ".new").c_str(), path.c_str()));
}


std::vector<std::string>
MovedAside(const std::string& folder)
{
	std::vector<std::string> found;
	for (const char* name : {"Pennonscope.corrupt", "Pennonscope.corrupt.1"}) {
		if (FileExists(folder + "/" + name))
			found.push_back(name);
	}
	return found;
}


class LiveSettings : public ::testing::Test {
protected:
	void
	SetUp() override
	{
		fSong = fFiles / "song.wav";
		WriteSoundFile(fSong, SyntheticMusic(120, 44100), 2, 44100,
			SF_FORMAT_WAV | SF_FORMAT_PCM_16, kSong);
	}

	ScratchFolder fFiles;
	std::string fSong;
};


// Each pair of sides changes settings while a player plays from an empty
// folder, where what the add-on read holds none of its keys: the panel of a
// player in a terminal (which shows the song title before the bargraph), a
// second player feeding a bar, and `settings set` from a shell. Whoever
// stores last keeps every change of the others.
TEST_F(LiveSettings, NothingIsUndone)
{
	const struct {
		const char* pair;
		bool panel;
		bool feed;
		bool shell;
	} kPairs[] = {
		{"player and shell", false, true, true},
		{"player and player", true, true, false},
		{"panel and shell", true, false, true},
	};
	for (const auto& pair : kPairs) {
		SCOPED_TRACE(pair.pair);
		ScratchFolder settings;
		Tunerider shell(settings.Path());
		Tunerider feed(settings.Path());
		if (pair.feed) {
			feed.Start({"--print", "--realtime", "--sound", "none", fSong});
			ASSERT_TRUE(WaitFor([&]() { return !feed.OutputSoFar().empty(); }));
		}
		TmuxServer tmux;
		std::string done = fFiles / (std::string("done-") + pair.pair[1]);
		if (pair.panel) {
			ASSERT_EQ(0, tmux.Start({"sh", "-c", "\"$@\"; echo $? > \"$0\"", done,
				TuneriderPath(), "--realtime", "--sound", "none", "--settings-dir",
				settings.Path(), fSong}, 160, 20));
			ASSERT_TRUE(tmux.WaitForScreen("c: the add-on's panel")) << tmux.Screen();
			tmux.SendKeys({"2"});
			ASSERT_TRUE(WaitFor([&]() {
				return tmux.Display("#{pane_title}").find(kSong) != std::string::npos;
			})) << tmux.Display("#{pane_title}");
		}
		if (pair.shell) {
			ASSERT_EQ(0, shell.Run({"settings", "set", "Pennonscope", "style", "9"}).status);
		}
		// The others take the change, as they would in a day of playing.
		usleep(500000);
		if (pair.panel) {
			tmux.SendKeys({"q"});
			ASSERT_TRUE(WaitFor([&]() { return FileExists(done); })) << tmux.Screen();
			EXPECT_EQ("0\n", ReadFile(done));
		}
		if (pair.feed) {
			usleep(300000);
			kill(feed.Pid(), SIGINT);
			RunResult fed = feed.Finish();
			EXPECT_EQ(130, fed.status) << fed.err;
		}
		if (pair.shell) {
			EXPECT_EQ("int32\t9", Stored(shell, "pnbr:graph"));
		}
		if (pair.panel) {
			EXPECT_EQ("bool\ttrue", Stored(shell, "pnbr:showttlb4"));
		}
		// Every key of the add-on's is stored, not only the changed ones.
		EXPECT_EQ("bool\ttrue", Stored(shell, "pnbr:showfft"));
	}
}


// A settings file written in place, slowly, is not taken while half of it is
// there: the feed keeps its style. Once whole, it is taken.
TEST_F(LiveSettings, AHalfWrittenFileIsNotTaken)
{
	ScratchFolder settings;
	ScratchFolder elsewhere;
	Tunerider tunerider(elsewhere.Path());
	ASSERT_EQ(0, tunerider.Run({"settings", "set", "Pennonscope", "style", "9"}).status);
	std::string whole = ReadFile(elsewhere / "Pennonscope");
	ASSERT_GT(whole.size(), 16u);

	Tunerider feed(settings.Path());
	feed.Start({"--print", "--realtime", "--sound", "none", fSong});
	ASSERT_TRUE(WaitFor([&]() { return !feed.OutputSoFar().empty(); }));
	int file = open((settings / "Pennonscope").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	ASSERT_GE(file, 0);
	size_t half = whole.size() / 2;
	ASSERT_EQ((ssize_t)half, write(file, whole.data(), half));
	fsync(file);
	size_t before = Lines(feed.OutputSoFar()).size();
	// Seconds of blocks, any of which would show a style taken.
	usleep(1500000);
	EXPECT_GT(Lines(feed.OutputSoFar()).size(), before + 10);
	EXPECT_FALSE(DigitsAfter(feed.OutputSoFar(), before));
	ASSERT_EQ((ssize_t)(whole.size() - half), write(file, whole.data() + half, whole.size() - half));
	close(file);
	EXPECT_TRUE(WaitFor([&]() { return DigitsAfter(feed.OutputSoFar(), before); }));
	kill(feed.Pid(), SIGINT);
	RunResult fed = feed.Finish();
	EXPECT_EQ(130, fed.status) << fed.err;
	EXPECT_EQ("", fed.err);
}



// The flattened settings `settings set` stores for style alone.
std::string
StyleSave(const std::string& style)
{
	ScratchFolder folder;
	Tunerider tunerider(folder.Path());
	EXPECT_EQ(0, tunerider.Run({"settings", "set", "Pennonscope", "style", style}).status);
	return ReadFile(folder / "Pennonscope");
}


// What users, their editors and their scripts do to the stored settings while
// a feed plays with style 10: the feed shows what is stored last as it comes,
// the player writes nothing over it while it plays, and nothing is moved
// aside.
TEST_F(LiveSettings, WhatIsStoredLastIsTaken)
{
	const std::string nine = StyleSave("9");
	const std::string ten = StyleSave("10");
	const std::string six = StyleSave("6");
	typedef std::function<void(const std::string& folder)> Change;
	const struct {
		const char* what;
		Change change;
		// The glyphs of the style shown after, and what is stored then; an
		// empty content is no file at all.
		const char* shown;
		const std::string& stored;
	} kChanges[] = {
		{"saved in place twice",
			[&](const std::string& folder) {
				SaveInPlace(folder + "/Pennonscope", six);
				SaveInPlace(folder + "/Pennonscope", nine);
			},
			"0123456789", nine},
		{"saved by rename 1000 times",
			[&](const std::string& folder) {
				for (int save = 999; save >= 0; save--)
					SaveByRename(folder + "/Pennonscope", save % 2 == 0 ? nine : ten);
			},
			"0123456789", nine},
		{"folder moved away and made again",
			[&](const std::string& folder) {
				ASSERT_EQ(0, rename(folder.c_str(), (folder + ".old").c_str()));
				ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
				SaveByRename(folder + "/Pennonscope", nine);
			},
			"0123456789", nine},
		{"folder removed and made again",
			[&](const std::string& folder) {
				RemoveTree(folder);
				ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
				SaveInPlace(folder + "/Pennonscope", nine);
			},
			"0123456789", nine},
		{"settings reset",
			[&](const std::string& folder) {
				Tunerider shell(folder);
				ASSERT_EQ(0, shell.Run({"settings", "reset", "Pennonscope"}).status);
			},
			"␣.ı¡Iİ", ""},
		{"folder removed", [&](const std::string& folder) { RemoveTree(folder); }, "␣.ı¡Iİ",
			""},
	};
	for (const auto& change : kChanges) {
		SCOPED_TRACE(change.what);
		ScratchFolder scratch;
		const std::string folder = scratch / "settings";
		const std::string path = folder + "/Pennonscope";
		ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
		WriteFile(path, ten);
		Tunerider feed(folder);
		feed.Start({"--print=waybar", "--realtime", "--sound", "none", fSong});
		ASSERT_TRUE(WaitFor([&]() { return ShowsStyle(feed.OutputSoFar(), "abcde"); }))
			<< feed.OutputSoFar();

		change.change(folder);
		EXPECT_TRUE(WaitFor([&]() { return ShowsStyle(feed.OutputSoFar(), change.shown); }))
			<< Lines(feed.OutputSoFar()).back();
		// A reload would have written by now, before the style it shows.
		if (change.stored.empty())
			EXPECT_FALSE(FileExists(path));
		else
			EXPECT_TRUE(ReadFile(path) == change.stored);
		kill(feed.Pid(), SIGINT);
		RunResult fed = feed.Finish();
		EXPECT_EQ(130, fed.status) << fed.err;
		EXPECT_EQ("", fed.err);
		EXPECT_EQ(std::vector<std::string>(), MovedAside(folder));
	}
}


// An editor's save under way as the player stops: the player stores what the
// file holds once it is whole, the user's style, and moves nothing aside.
TEST_F(LiveSettings, ASaveUnderWayAsThePlayerStopsIsKept)
{
	const std::string nine = StyleSave("9");
	ScratchFolder settings;
	WriteFile(settings / "Pennonscope", StyleSave("10"));
	Tunerider feed(settings.Path());
	feed.Start({"--print=waybar", "--realtime", "--sound", "none", fSong});
	ASSERT_TRUE(WaitFor([&]() { return ShowsStyle(feed.OutputSoFar(), "abcde"); }));

	int file = open((settings / "Pennonscope").c_str(), O_WRONLY | O_TRUNC);
	ASSERT_GE(file, 0);
	size_t half = nine.size() / 2;
	ASSERT_EQ((ssize_t)half, write(file, nine.data(), half));
	kill(feed.Pid(), SIGINT);
	usleep(100000);
	ASSERT_EQ((ssize_t)(nine.size() - half), write(file, nine.data() + half, nine.size() - half));
	close(file);
	RunResult fed = feed.Finish();
	EXPECT_EQ(130, fed.status) << fed.err;
	EXPECT_EQ("", fed.err);
	EXPECT_EQ(std::vector<std::string>(), MovedAside(settings.Path()));
	Tunerider shell(settings.Path());
	EXPECT_EQ("int32\t9", Stored(shell, "pnbr:graph"));
}

} // namespace
