/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Settings changed while players play: nothing one side changed is undone by
 * the other, and a running feed takes a change at once, but never a file
 * that is only half written.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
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

} // namespace
