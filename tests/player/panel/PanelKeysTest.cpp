/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The add-on's panel worked from the keyboard while tunerider plays in a tmux
 * pane, as a user would: the title follows, the choice stays for the next run,
 * and the terminal is left as it was found.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include <sndfile.h>

#include "RunTunerider.h"
#include "SyntheticMusic.h"
#include "Tmux.h"


namespace {

const int kRate = 22050;
const char* const kSong = "Panel Song";

// The glyphs of styles 0 and 1 as a terminal shows them; ı and İ belong to
// style 0 alone, : and i to style 1.
const std::set<std::string> kStyle0 = {" ", ".", "\xC4\xB1", "\xC2\xA1", "I", "\xC4\xB0"};
const std::set<std::string> kStyle1 = {" ", ".", ":", "\xC2\xA1", "i", "I"};


// The bargraph at the end of a title made of parts joined by " - ", if its
// glyphs are all of style and show at least one that only style has.
bool
BargraphOf(const std::string& title, const std::set<std::string>& style,
	const std::set<std::string>& own)
{
	size_t dash = title.rfind(" - ");
	if (dash == std::string::npos)
		return false;
	bool seenOwn = false;
	std::string bargraph = title.substr(dash + 3);
	for (size_t i = 0; i < bargraph.size();) {
		size_t length = 1;
		while (i + length < bargraph.size() && (bargraph[i + length] & 0xc0) == 0x80)
			length++;
		std::string glyph = bargraph.substr(i, length);
		if (style.count(glyph) == 0)
			return false;
		seenOwn = seenOwn || own.count(glyph) != 0;
		i += length;
	}
	return seenOwn;
}


bool
Style0(const std::string& title)
{
	return BargraphOf(title, kStyle0, {"\xC4\xB1", "\xC4\xB0"});
}


bool
Style1(const std::string& title)
{
	return BargraphOf(title, kStyle1, {":", "i"});
}


bool
StartsWith(const std::string& text, const std::string& start)
{
	return text.compare(0, start.size(), start) == 0;
}


// Polls the pane's title until it passes, or a generous time has gone by;
// the last title seen.
std::string
WaitForTitle(TmuxServer& tmux, const std::function<bool(const std::string&)>& passes)
{
	std::string title;
	for (int tries = 0; tries < 600; tries++) {
		title = tmux.Display("#{pane_title}");
		if (passes(title))
			break;
		usleep(50000);
	}
	return title;
}


bool
WaitForFile(const std::string& path)
{
	for (int tries = 0; tries < 600 && !FileExists(path); tries++)
		usleep(50000);
	return FileExists(path);
}


bool
WaitWhileScreenHolds(TmuxServer& tmux, const std::string& text)
{
	for (int tries = 0; tries < 600; tries++) {
		if (tmux.Screen().find(text) == std::string::npos)
			return true;
		usleep(50000);
	}
	return false;
}


// tunerider at playback pace in a shell that notes the terminal's mode
// before and after it and its exit status, under prefix. Ctrl-C reaches the
// whole foreground group; the trap keeps the shell alive to take notes.
std::vector<std::string>
Playing(const std::string& prefix, const std::string& settings, const std::string& file)
{
	return {"sh", "-c",
		"trap : INT; stty -g > \"$0.before\"; \"$@\"; echo $? > \"$0.new\"; "
		"stty -g > \"$0.after\"; "
		"mv \"$0.new\" \"$0\"",
		prefix, TuneriderPath(), "--realtime", "--settings-dir", settings, file};
}


class PanelKeys : public ::testing::Test {
protected:
	void
	SetUp() override
	{
		int status;
		Command({"tmux", "-V"}, &status);
		ASSERT_EQ(0, status) << "tmux is needed (scripts/bootstrap installs it)";
		// Long enough that no step of a slow run sees the end.
		fSong = fFiles / "song.wav";
		WriteSoundFile(fSong, SyntheticMusic(120, kRate), 2, kRate,
			SF_FORMAT_WAV | SF_FORMAT_PCM_16, kSong);
	}

	ScratchFolder fSettings;
	ScratchFolder fFiles;
	std::string fSong;
};

} // namespace


TEST_F(PanelKeys, KeysChangeTheTitleThroughThePanelAndTheChoiceIsKept)
{
	std::string run = fFiles / "first";
	{
		TmuxServer tmux;
		ASSERT_EQ(0, tmux.Start(Playing(run, fSettings.Path(), fSong), 120, 40));

		std::string title = WaitForTitle(tmux, Style0);
		ASSERT_TRUE(Style0(title)) << title;
		EXPECT_TRUE(StartsWith(title, "TuneRider - ")) << title;

		// The next style, with the panel closed.
		tmux.SendKeys({"]"});
		title = WaitForTitle(tmux, Style1);
		EXPECT_TRUE(Style1(title)) << title;

		tmux.SendKeys({"c"});
		// The keys' line comes last: once it is there, the whole panel is.
		EXPECT_TRUE(tmux.WaitForScreen("c/Esc: close")) << tmux.Screen();
		std::string screen = tmux.Screen();
		for (const char* label : {"Before", "After", "Bargraph", "Show 'TuneRider'",
				"Show Song Title", "(*)  .:\xC2\xA1iI", "( )  .\xC4\xB1\xC2\xA1I\xC4\xB0",
				"Downsample drawing (flickers less)"}) {
			EXPECT_NE(std::string::npos, screen.find(label)) << label << "\n" << screen;
		}

		// The song title before the bargraph; the panel shows the box ticked.
		tmux.SendKeys({"2"});
		title = WaitForTitle(tmux, [](const std::string& title) {
			return StartsWith(title, std::string("TuneRider - ") + kSong + " - ")
				&& Style1(title);
		});
		EXPECT_TRUE(StartsWith(title, std::string("TuneRider - ") + kSong + " - ")) << title;
		EXPECT_TRUE(tmux.WaitForScreen("[x] Show Song Title")) << tmux.Screen();

		tmux.SendKeys({"Escape"});
		EXPECT_TRUE(WaitWhileScreenHolds(tmux, "Bargraph")) << tmux.Screen();

		tmux.SendKeys({"q"});
		ASSERT_TRUE(WaitForFile(run));
		EXPECT_EQ("0\n", ReadFile(run)) << tmux.Screen();
		EXPECT_EQ(ReadFile(run + ".before"), ReadFile(run + ".after"));
	}

	// Started again, it plays with the choice made; Ctrl-C still interrupts
	// and leaves the terminal as it was.
	std::string again = fFiles / "again";
	TmuxServer tmux;
	ASSERT_EQ(0, tmux.Start(Playing(again, fSettings.Path(), fSong), 120, 40));
	std::string title = WaitForTitle(tmux, [](const std::string& title) {
		return StartsWith(title, std::string("TuneRider - ") + kSong + " - ") && Style1(title);
	});
	EXPECT_TRUE(StartsWith(title, std::string("TuneRider - ") + kSong + " - ")) << title;
	EXPECT_TRUE(Style1(title)) << title;

	tmux.SendKeys({"c"});
	EXPECT_TRUE(tmux.WaitForScreen("[x] Show Song Title")) << tmux.Screen();
	tmux.SendKeys({"C-c"});
	ASSERT_TRUE(WaitForFile(again));
	EXPECT_EQ("130\n", ReadFile(again));
	EXPECT_FALSE(ReadFile(again + ".before").empty());
	EXPECT_EQ(ReadFile(again + ".before"), ReadFile(again + ".after"));
}


// An add-on whose configure entry is null has no panel: every panel key says
// so under the status line, and playback goes on until q.
TEST_F(PanelKeys, WithoutAPanelEveryPanelKeySaysSo)
{
	ScratchFolder addOns;
	WriteFile(addOns / "broken", ReadFile(std::string(BAD_ADD_ON_FOLDER) + "/bad7"));
	for (const char* key : {"c", "]", "[", "1", "d"}) {
		SCOPED_TRACE(key);
		std::string run = fFiles / ("no-panel-" + std::string(1, key[0]));
		std::vector<std::string> program = Playing(run, fSettings.Path(), fSong);
		program.insert(program.end() - 1, {"--add-ons", addOns.Path(), "--add-on", "Broken"});
		TmuxServer tmux;
		ASSERT_EQ(0, tmux.Start(program, 120, 40));
		ASSERT_TRUE(tmux.WaitForScreen("c: the add-on's panel")) << tmux.Screen();
		tmux.SendKeys({key});
		EXPECT_TRUE(tmux.WaitForScreen("The add-on has no configuration panel")) << tmux.Screen();
		tmux.SendKeys({"q"});
		ASSERT_TRUE(WaitForFile(run)) << tmux.Screen();
		EXPECT_EQ("0\n", ReadFile(run)) << tmux.Screen();
		EXPECT_EQ(ReadFile(run + ".before"), ReadFile(run + ".after"));
	}
}


// A problem met while the panel is drawn goes above the status line, and the
// whole panel is drawn again below it, none of its lines written over. The
// first sound comes from a FIFO, so that it ends only once the panel is up.
TEST_F(PanelKeys, AMessageMovesThePanelDownWhole)
{
	std::string fifo = fFiles / "sound";
	ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
	std::string missing = fFiles / "missing.wav";
	TmuxServer tmux;
	ASSERT_EQ(0, tmux.Start({"sh", "-c", "exec \"$@\" < \"$0\"", fifo, TuneriderPath(),
		"--realtime", "--sound", "none", "--settings-dir", fSettings.Path(), "--rate", "8000",
		"--channels", "1", "-", missing, fSong}, 120, 40));
	// Read and write, the open does not wait for the player; closed, the
	// player's standard input ends.
	int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
	ASSERT_GE(writer, 0);
	std::string silence(8000, '\0');
	ASSERT_EQ((ssize_t)silence.size(), write(writer, silence.data(), silence.size()));

	ASSERT_TRUE(tmux.WaitForScreen(" / -:-- [")) << tmux.Screen();
	tmux.SendKeys({"c"});
	ASSERT_TRUE(tmux.WaitForScreen("c/Esc: close")) << tmux.Screen();
	std::vector<std::string> before = Lines(tmux.Screen());
	size_t status = 0;
	while (status < before.size() && before[status].find(" / -:-- [") == std::string::npos)
		status++;
	ASSERT_LT(status, before.size());
	std::vector<std::string> panel(before.begin() + status + 1, before.end());
	while (!panel.empty() && panel.back().empty())
		panel.pop_back();
	ASSERT_GT(panel.size(), 2u);
	ASSERT_NE(panel.back().find("c/Esc: close"), std::string::npos);

	close(writer);
	const std::string message = "tunerider: " + missing + ": No such file or directory";
	std::vector<std::string> after;
	size_t at = 0;
	for (int tries = 0; tries < 200; tries++) {
		after = Lines(tmux.Screen());
		at = std::find(after.begin(), after.end(), message) - after.begin();
		// The message and the panel drawn again below it come first; the
		// next song's status line follows once that song is open.
		if (at + 2 + panel.size() <= after.size()
			&& after[at + 1].find(" / 2:00 [") != std::string::npos
			&& std::equal(panel.begin(), panel.end(), after.begin() + at + 2))
			break;
		usleep(50000);
	}
	std::string shown;
	for (const std::string& line : after)
		shown += line + "\n";
	ASSERT_LT(at, after.size()) << shown;
	ASSERT_LE(at + 2 + panel.size(), after.size()) << shown;
	EXPECT_NE(after[at + 1].find(" / 2:00 ["), std::string::npos) << shown;
	EXPECT_EQ(panel, std::vector<std::string>(after.begin() + at + 2,
		after.begin() + at + 2 + panel.size())) << shown;
	tmux.SendKeys({"q"});
}
