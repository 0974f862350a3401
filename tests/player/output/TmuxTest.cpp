/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * tunerider in a real terminal: a tmux pane, whose title is what the player
 * wrote into the terminal's title bar.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <sndfile.h>

#include <algorithm>
#include <set>

#include "RunTunerider.h"
#include "Tmux.h"


TEST(Tmux, TheTitleReachesThePaneAndHostileNamesDoNotGetThroughRaw)
{
	int status;
	Command({"tmux", "-V"}, &status);
	ASSERT_EQ(0, status) << "tmux is needed (scripts/bootstrap installs it)";

	ScratchFolder settings;
	ScratchFolder files;
	Tunerider tunerider(settings.Path());
	ASSERT_EQ(0, tunerider.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool",
		"true"}).status);

	// Every band full, for about six seconds at playback pace; the song is
	// named after the file, which sets a title of its own if sent raw.
	std::string frame;
	for (int bin = 0; bin < 256; bin++)
		frame += "\xff\xff";
	std::string spectrum;
	for (int block = 0; block < 260; block++)
		spectrum += frame;
	std::string file = files / "evil\x1b]2;pwned\x07name.spectrum";
	WriteFile(file, spectrum);

	// The shell in between keeps the exit status: tmux does not always reap a
	// pane's program in good time to report it.
	TmuxServer tmux;
	std::string statusFile = files / "status";
	ASSERT_EQ(0, tmux.Start({"sh", "-c", "\"$@\"; echo $? > \"$0.new\"; mv \"$0.new\" \"$0\"",
		statusFile, TuneriderPath(), "--settings-dir", settings.Path(), "--spectrum", file}));

	// ESC and BEL as their pictures; the three-byte glyph forms decoded to
	// I (U+0049) and the dotted I (U+0130).
	std::string bargraph = "I";
	for (int band = 1; band < 20; band++)
		bargraph += "\xC4\xB0";
	std::string expected = "TuneRider - evil\xE2\x90\x9B]2;pwned\xE2\x90\x87name - " + bargraph;
	std::vector<std::string> seen;
	EXPECT_EQ(expected, tmux.WaitForTitle(expected, &seen));
	for (const std::string& title : seen)
		EXPECT_NE(0u, title.find("pwned")) << "a raw escape set the title: " << title;
	EXPECT_NE(std::string::npos, tmux.Screen().find("evil\xE2\x90\x9B]2;pwned\xE2\x90\x87name"))
		<< tmux.Screen();

	for (int tries = 0; tries < 600 && !FileExists(statusFile); tries++)
		usleep(50000);
	EXPECT_EQ("0\n", ReadFile(statusFile));
}


// The page's tmux recipe, with a song whose title is tmux's styles, formats
// and a command: the status line, as a client attached to it shows it, holds
// the title as it is.
TEST(Tmux, ASongTitleDoesNotStyleTheStatusLine)
{
	ScratchFolder settings;
	ScratchFolder files;
	Tunerider tunerider(settings.Path());
	ASSERT_EQ(0,
		tunerider.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool", "true"}).status);
	std::string touched = files / "touched";
	std::string title = "#[fg=red]R#[default] ##x #{session_name} #(touch " + touched + ") end#";
	std::string song = files / "song.wav";
	WriteSoundFile(song, std::vector<short>(44100 * 2 * 60, 0), 2, 44100,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16, title);

	// The feed keeps its last line in a file, which the status line shows.
	std::string line = files / "line";
	TmuxServer bar;
	ASSERT_EQ(0,
		bar.Start({"sh", "-c",
					  "\"$1\" --print=tmux --max-rate 2 --settings-dir \"$2\" \"$3\" | "
					  "while IFS= read -r line; do printf '%s\\n' \"$line\" > \"$0\"; done",
					  line, TuneriderPath(), settings.Path(), song},
			200, 4));
	std::string socket = bar.Display("#{socket_path}");
	socket = socket.substr(0, socket.find('\n'));
	for (std::vector<std::string> option :
		std::vector<std::vector<std::string>>{{"status-right", "#(cat " + line + ")"},
			{"status-right-length", "200"}, {"status-interval", "1"}}) {
		int status;
		Command({"tmux", "-S", socket, "set", "-g", option[0], option[1]}, &status);
		ASSERT_EQ(0, status) << option[0];
	}

	TmuxServer client;
	ASSERT_EQ(0, client.Start({"env", "-u", "TMUX", "tmux", "-S", socket, "attach"}, 200, 4));
	// The bargraph of silence is spaces, which the screen's line end drops.
	std::string shown = "TuneRider - " + title + " -";
	EXPECT_TRUE(client.WaitForScreen(shown)) << client.Screen();
	EXPECT_FALSE(FileExists(touched));
}


// --print=tmux:@OPTION sets the user option in the server $TMUX names, line
// after line through one control client, and a client attached there shows
// each in its status line as it is, with no refresh of its own.
TEST(Tmux, TheFeedSetsAUserOptionThatTheStatusLineShows)
{
	ScratchFolder settings;
	ScratchFolder files;
	Tunerider tunerider(settings.Path());
	ASSERT_EQ(0,
		tunerider.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool", "true"}).status);
	// Full and empty bands in turn, five blocks each, for about five seconds;
	// the song named with a style, a quote and a format of tmux's.
	std::string full;
	std::string empty(512, '\0');
	for (int bin = 0; bin < 256; bin++)
		full += "\xff\xff";
	std::string spectrum;
	for (int block = 0; block < 220; block++)
		spectrum += block / 5 % 2 == 0 ? full : empty;
	std::string name = "#[fg=red]R 'q' #{session_name}";
	std::string file = files / (name + ".spectrum");
	WriteFile(file, spectrum);

	TmuxServer bar;
	ASSERT_EQ(0, bar.Start({"sleep", "60"}, 200, 4));
	std::string socket = bar.Display("#{socket_path}");
	for (std::vector<std::string> option :
		std::vector<std::vector<std::string>>{{"status-right", "#{@tunerider}"},
			{"status-right-length", "200"}, {"status-interval", "0"}}) {
		int status;
		Command({"tmux", "-S", socket, "set", "-g", option[0], option[1]}, &status);
		ASSERT_EQ(0, status) << option[0];
	}
	TmuxServer client;
	ASSERT_EQ(0, client.Start({"env", "-u", "TMUX", "tmux", "-S", socket, "attach"}, 200, 4));

	setenv("TMUX", (socket + ",1,0").c_str(), 1);
	tunerider.Start({"--print=tmux:@tunerider", "--max-rate", "10", "--spectrum", file});
	unsetenv("TMUX");
	std::string shown = "TuneRider - " + name + " - ";
	// Held with its #s doubled, which the status line shows as one.
	std::string held = "TuneRider - ##[fg=red]R 'q' ##{session_name} - ";
	std::set<std::string> values;
	int controlClients = -1;
	bool onScreen = false;
	// Until the run's last line, the player's name alone.
	for (int polls = 0; polls < 600; polls++) {
		std::string value = Command({"tmux", "-S", socket, "show", "-gv", "@tunerider"});
		if (value == "TuneRider" && !values.empty())
			break;
		if (value.compare(0, held.size(), held) == 0) {
			values.insert(value);
			onScreen = onScreen || client.Screen().find(shown) != std::string::npos;
			if (controlClients < 0) {
				std::string modes =
					Command({"tmux", "-S", socket, "list-clients", "-F", "#{client_control_mode}"});
				controlClients = (int)std::count(modes.begin(), modes.end(), '1');
			}
		}
		usleep(50000);
	}
	EXPECT_TRUE(onScreen) << client.Screen();
	RunResult result = tunerider.Finish();

	EXPECT_EQ(0, result.status) << result.err;
	EXPECT_EQ("", result.err);
	EXPECT_EQ("", result.out);
	// The bargraph full and empty, each line set by the one client.
	EXPECT_GE(values.size(), 2u);
	EXPECT_EQ(1, controlClients);
	EXPECT_EQ("TuneRider", Command({"tmux", "-S", socket, "show", "-gv", "@tunerider"}));
}


TEST(Tmux, AFeedForATmuxServerThatIsNotThereSaysSo)
{
	ScratchFolder settings;
	Tunerider tunerider(settings.Path());
	struct {
		std::vector<std::string> arguments;
		int status;
		std::string err;
	} cases[] = {
		{{"--print=tmux:@x", "-L", "pennonscope-no-such-tmux", "--spectrum", "/dev/null"}, 1,
			"tunerider: tmux: no sessions\n"},
		{{"--print=tmux:x"}, 2,
			"tunerider: --print: FORMAT is text, waybar, polybar, tmux, or tmux:@OPTION, not "
			"tmux:x\n"},
	};
	for (const auto& each : cases) {
		RunResult result = tunerider.Run(each.arguments);
		EXPECT_EQ(each.status, result.status) << each.arguments[0];
		EXPECT_EQ(each.err, result.err) << each.arguments[0];
	}
}
