/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * What tunerider writes to a terminal, as the terminal receives it: on a
 * pseudo-terminal of the test's own, with the TERM and locale a user has; and
 * the title stack under tmux, which gives the terminal's own title back.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wchar.h>
#include <locale.h>

#include <algorithm>
#include <map>

#include <sndfile.h>

#include "RunTunerider.h"
#include "Tmux.h"


namespace {

const std::string kPush = "\033[22;0t";
const std::string kPop = "\033[23;0t";


// A replay file of frames, each all silence or all at full scale.
std::string
SpectrumFile(const std::vector<bool>& loud)
{
	std::string bytes;
	for (bool frame : loud) {
		for (int bin = 0; bin < 256; bin++)
			bytes += frame ? std::string("\xff\xff", 2) : std::string(2, '\0');
	}
	return bytes;
}


// Every band at full scale in style 0, as the terminal shows it: band 0 on
// the capital I, whose narrow band sums to a little less, the others on its
// highest glyph, U+0130.
std::string
FullBargraph()
{
	std::string full = "I";
	for (int band = 1; band < 20; band++)
		full += "\xc4\xb0";
	return full;
}


struct TerminalRun {
	int status = -1;
	std::string bytes;
};


// Runs tunerider with a pseudo-terminal as its standard input, output and
// error, with environment changes (an empty value unsets the variable), and
// collects every byte the terminal received.
TerminalRun
RunOnTerminal(const std::vector<std::string>& arguments,
	const std::map<std::string, std::string>& environment)
{
	std::vector<std::string> words = {TuneriderPath()};
	words.insert(words.end(), arguments.begin(), arguments.end());
	std::vector<char*> argv;
	for (std::string& word : words)
		argv.push_back(&word[0]);
	argv.push_back(nullptr);

	TerminalRun run;
	winsize size = {};
	size.ws_col = 200;
	size.ws_row = 24;
	int master = -1;
	pid_t pid = forkpty(&master, nullptr, nullptr, &size);
	if (pid < 0)
		return run;
	if (pid == 0) {
		ChangeEnvironment(environment);
		execv(argv[0], argv.data());
		_exit(127);
	}
	for (;;) {
		pollfd wait = {master, POLLIN, 0};
		int ready = poll(&wait, 1, 60000);
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0) {
			kill(pid, SIGKILL);
			break;
		}
		char buffer[4096];
		ssize_t count = read(master, buffer, sizeof(buffer));
		if (count < 0 && errno == EINTR)
			continue;
		// EIO once the last of the child's side is closed.
		if (count <= 0)
			break;
		run.bytes.append(buffer, count);
	}
	close(master);
	int status = 0;
	waitpid(pid, &status, 0);
	run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	return run;
}


std::string
Visible(const std::string& bytes)
{
	std::string shown;
	for (unsigned char c : bytes) {
		if (c == 033)
			shown += "\\e";
		else if (c < 0x20 || c >= 0x7f)
			shown += "\\x" + std::string(1, "0123456789abcdef"[c >> 4])
				+ "0123456789abcdef"[c & 15];
		else
			shown += (char)c;
	}
	return shown;
}


class TerminalHabits : public testing::Test {
protected:
	TerminalHabits()
	{
		WriteFile(files / "loud.spectrum", SpectrumFile({false, true, true, false}));
	}

	std::vector<std::string>
	Arguments(const std::vector<std::string>& more)
	{
		std::vector<std::string> arguments = {"--settings-dir", settings.Path(), "--fast",
			"--spectrum", files / "loud.spectrum"};
		arguments.insert(arguments.end(), more.begin(), more.end());
		return arguments;
	}

	ScratchFolder settings;
	ScratchFolder files;
};


TEST_F(TerminalHabits, NoEscapeSequenceWhereTheTerminalTakesNone)
{
	const std::string kLogLine = "\tTuneRider - " + std::string(20, ' ');
	for (const char* term : {"dumb", "", "no-such-terminal-anywhere"}) {
		for (bool titles : {false, true}) {
			std::string what = std::string("TERM=") + term + (titles ? " --titles" : "");
			TerminalRun run = RunOnTerminal(Arguments(titles ? std::vector<std::string>{
				"--titles"} : std::vector<std::string>{}), {{"TERM", term},
				{"LC_ALL", "C.UTF-8"}});
			EXPECT_EQ(run.status, 0) << what << ": " << Visible(run.bytes);
			EXPECT_EQ(run.bytes.find('\033'), std::string::npos) << what << ": "
				<< Visible(run.bytes);
			// What is not an escape sequence still comes.
			EXPECT_EQ(run.bytes.find(kLogLine) != std::string::npos, titles)
				<< what << ": " << Visible(run.bytes);
		}
	}
}


// A terminal that takes no escape sequence has no status line: each song
// comes as a plain line, as each note does, and the title log stays a log.
TEST_F(TerminalHabits, ADumbTerminalIsToldOfEachSongAndNote)
{
	std::vector<short> music(44100 / 2 * 2, 3000);
	WriteSoundFile(files / "first.wav", music, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
		"First Song", "The Band");
	WriteSoundFile(files / "second.wav", music, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	const std::map<std::string, std::string> kDumb = {{"TERM", "dumb"}, {"LC_ALL", "C.UTF-8"},
		{"PULSE_SERVER", "unix:/nonexistent/pulse-socket"}};
	TerminalRun run = RunOnTerminal({"--settings-dir", settings.Path(), "--realtime",
										files / "first.wav", files / "second.wav"},
		kDumb);
	EXPECT_EQ(run.status, 0) << Visible(run.bytes);
	EXPECT_EQ(run.bytes.find('\033'), std::string::npos) << Visible(run.bytes);
	size_t first = run.bytes.find("1/2 The Band - First Song\r\n");
	EXPECT_NE(first, std::string::npos) << Visible(run.bytes);
	EXPECT_NE(run.bytes.find("2/2 second\r\n", first), std::string::npos) << Visible(run.bytes);
	EXPECT_NE(run.bytes.find("tunerider: no sound: "), std::string::npos) << Visible(run.bytes);

	TerminalRun titles = RunOnTerminal({"--settings-dir", settings.Path(), "--fast", "--titles",
										   files / "first.wav", files / "second.wav"},
		kDumb);
	EXPECT_EQ(titles.status, 0) << Visible(titles.bytes);
	EXPECT_EQ(titles.bytes.find("1/2 "), std::string::npos) << Visible(titles.bytes);

	// The keys answer there too, each once, and the song is not told again.
	TmuxServer tmux;
	ASSERT_EQ(0,
		tmux.Start({"env", "TERM=dumb", TuneriderPath(), "--settings-dir", settings.Path(),
			"--sound", "none", "--loop", files / "first.wav"}));
	ASSERT_TRUE(tmux.WaitForScreen("1/1 The Band - First Song")) << tmux.Screen();
	for (const char* key : {"-", "m", "m"})
		tmux.SendKeys({key});
	const std::vector<std::string> kShown = {
		"1/1 The Band - First Song", "volume 95%", "muted", "volume 95%"};
	std::vector<std::string> lines;
	for (int tries = 0; tries < 600 && lines.size() < kShown.size(); tries++) {
		usleep(20000);
		lines.clear();
		for (const std::string& line : Lines(tmux.Screen())) {
			if (!line.empty())
				lines.push_back(line);
		}
	}
	EXPECT_EQ(kShown, lines) << tmux.Screen();
	tmux.SendKeys({"q"});
}


TEST_F(TerminalHabits, TheTitleStackFramesEveryTitle)
{
	TerminalRun run = RunOnTerminal(Arguments({}), {{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}});
	ASSERT_EQ(run.status, 0) << Visible(run.bytes);
	const std::string& bytes = run.bytes;
	EXPECT_EQ(bytes.compare(0, kPush.size(), kPush), 0) << Visible(bytes);
	size_t pop = bytes.rfind(kPop);
	ASSERT_NE(pop, std::string::npos) << Visible(bytes);
	EXPECT_EQ(bytes.find(kPop), pop) << "popped twice: " << Visible(bytes);
	EXPECT_EQ(bytes.find(kPush, 1), std::string::npos) << "pushed twice: " << Visible(bytes);
	// The last title before the pop is the one the add-on leaves, so that a
	// terminal without a title stack keeps "TuneRider".
	size_t lastTitle = bytes.rfind("\033]2;");
	ASSERT_NE(lastTitle, std::string::npos);
	EXPECT_LT(lastTitle, pop);
	const std::string kLeft = "\033]2;TuneRider\033\\";
	EXPECT_EQ(bytes.compare(lastTitle, kLeft.size(), kLeft), 0) << Visible(bytes);
	EXPECT_EQ(bytes.find("\033]2;", pop), std::string::npos) << Visible(bytes);
}


TEST_F(TerminalHabits, LocalesWithoutUtf8GetAsciiStandIns)
{
	const struct {
		std::map<std::string, std::string> environment;
		bool utf8;
	} kCases[] = {
		{{{"LC_ALL", "C"}}, false},
		{{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "C"}}, false},
		{{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", ""}}, false},
		{{{"LC_ALL", "POSIX"}}, false},
		{{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "C.UTF-8"}}, true},
		{{{"LC_ALL", ""}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, true},
	};
	for (const auto& test : kCases) {
		std::map<std::string, std::string> environment = test.environment;
		environment["TERM"] = "xterm";
		std::string what;
		for (const auto& variable : test.environment)
			what += variable.first + "=" + variable.second + " ";
		TerminalRun run = RunOnTerminal(Arguments({}), environment);
		EXPECT_EQ(run.status, 0) << what << Visible(run.bytes);
		std::string title = "\033]2;TuneRider - " + (test.utf8 ? FullBargraph() : std::string(20, 'I'));
		EXPECT_NE(run.bytes.find(title), std::string::npos) << what << Visible(run.bytes);
		bool ascii = std::all_of(run.bytes.begin(), run.bytes.end(),
			[](char c) { return (unsigned char)c < 0x80; });
		EXPECT_EQ(ascii, !test.utf8) << what << Visible(run.bytes);
	}
}


// A title tag may hold anything: on a terminal the title log shows it as the
// title bar does, so nothing in it acts on the terminal; to a pipe it stays raw.
TEST_F(TerminalHabits, TitleLogOnATerminalShowsTagsAsTheTitleBarDoes)
{
	Tunerider tunerider(settings.Path());
	ASSERT_EQ(0, tunerider.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool",
		"true"}).status);
	const struct {
		const char* what;
		std::string tag;
		std::string shown;
		std::string raw;	// what must not reach the terminal
	} kCases[] = {
		{"clipboard", "a\x1b]52;c;cHduZWQ=\x07z",
			"a\xE2\x90\x9B]52;c;cHduZWQ=\xE2\x90\x87z", "\x1b]52"},
		{"retitle", "a\x1b]2;pwned\x1b\\z", "a\xE2\x90\x9B]2;pwned\xE2\x90\x9B\\\\z",
			"\x1b]2;pwned"},
		{"clear screen", "a\x1b[2J\x1b[Hz", "a\xE2\x90\x9B[2J\xE2\x90\x9B[Hz", "\x1b[2J"},
		{"C1 CSI", "a\xC2\x9B" "2Jz", "a\xEF\xBF\xBD" "2Jz", "\xC2\x9B"},
		{"right-to-left override", "a\xE2\x80\xAEz\xE2\x81\xA6", "az", "\xE2\x80\xAE"},
	};
	for (const auto& test : kCases) {
		std::string song = files / "song.wav";
		WriteSoundFile(song, std::vector<short>(2048 * 2, 0), 2, 44100,
			SF_FORMAT_WAV | SF_FORMAT_PCM_16, test.tag);
		TerminalRun run = RunOnTerminal({"--settings-dir", settings.Path(), "--fast", "--titles",
			song}, {{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}});
		EXPECT_EQ(run.status, 0) << test.what << ": " << Visible(run.bytes);
		EXPECT_NE(run.bytes.find("1\tTuneRider - " + test.shown + " - " + std::string(20, ' ')),
			std::string::npos) << test.what << ": " << Visible(run.bytes);
		EXPECT_EQ(run.bytes.find(test.raw), std::string::npos) << test.what << ": "
			<< Visible(run.bytes);

		RunResult piped = tunerider.Run({"--fast", "--titles", song});
		EXPECT_EQ(piped.status, 0) << test.what << ": " << piped.err;
		EXPECT_NE(piped.out.find(test.raw), std::string::npos) << test.what << ": "
			<< Visible(piped.out);
	}
}


// A problem met while the status line stands goes on a line of its own: the
// status line is cleared before it and drawn again after it.
TEST_F(TerminalHabits, MessagesDoNotShareTheStatusLine)
{
	WriteSoundFile(files / "first.wav", std::vector<short>(8192 * 2, 0), 2, 44100,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	std::string missing = files / "missing.wav";
	TerminalRun run = RunOnTerminal({"--settings-dir", settings.Path(), "--fast",
		files / "first.wav", missing, files / "first.wav"}, {{"TERM", "xterm"},
		{"LC_ALL", "C.UTF-8"}});
	EXPECT_EQ(run.status, 1) << Visible(run.bytes);
	const std::string message = "tunerider: " + missing + ": No such file or directory\r\n";
	size_t at = run.bytes.find(message);
	ASSERT_NE(at, std::string::npos) << Visible(run.bytes);
	// The status line was there before it.
	EXPECT_NE(run.bytes.rfind(" / ", at), std::string::npos) << Visible(run.bytes);
	// With the key help drawn below the status line, everything from the
	// status line down is cleared.
	const std::string clear = "\r\033[J";
	ASSERT_GE(at, clear.size());
	EXPECT_EQ(run.bytes.substr(at - clear.size(), clear.size()), clear) << Visible(run.bytes);
	const std::string redraw = "\r\033[K";
	EXPECT_EQ(run.bytes.compare(at + message.size(), redraw.size(), redraw), 0)
		<< Visible(run.bytes);
}


// tmux keeps a title stack per pane: the title the shell set before the run is
// the pane's title again after it.
TEST_F(TerminalHabits, TmuxGetsItsTitleBackAfterTheRun)
{
	WriteFile(files / "long.spectrum", SpectrumFile(std::vector<bool>(40, true)));
	TmuxServer tmux;
	std::string program = "printf '\\033]2;The shell title\\033\\\\'; '" + TuneriderPath()
		+ "' --settings-dir '" + settings.Path() + "' --realtime --spectrum '"
		+ (files / "long.spectrum") + "'; echo done";
	ASSERT_EQ(tmux.Start({"sh", "-c", program}), 0);
	std::vector<std::string> seen;
	std::string during = tmux.WaitForTitle("TuneRider - " + FullBargraph(), &seen);
	EXPECT_EQ(during.compare(0, 12, "TuneRider - "), 0) << during;
	EXPECT_TRUE(tmux.WaitForScreen("done"));
	EXPECT_EQ(tmux.Display("#{pane_title}"), "The shell title");
}

// Characters of UTF-8 text: a column each on the screens these tests use.
int
Characters(const std::string& text)
{
	return (int)std::count_if(text.begin(), text.end(),
		[](char c) { return (c & 0xc0) != 0x80; });
}


// The status line's title, up to the times that follow it; empty without
// times.
std::string
TitleBeforeTimes(const std::string& line)
{
	size_t slash = line.find(" / ");
	if (slash == std::string::npos)
		return "";
	size_t start = slash;
	while (start > 0 && strchr("0123456789:-", line[start - 1]) != nullptr)
		start--;
	return line.substr(0, start);
}


// The status line, the key help and the panel in a tmux pane as a user has
// it: whatever the width, no line reaches the last column (where a redraw
// from a wrapped line's last row leaves copies on the screen), the keys that
// close and quit are shown where they fit, a note leaves the bargraph whole,
// boxes fall back to ASCII with the locale, and a terminal that takes no
// escape sequence still gets the notes.
TEST_F(TerminalHabits, StatusLineAndPanelFitTheTerminal)
{
	std::vector<bool> alternating;
	for (int frame = 0; frame < 6000; frame++)
		alternating.push_back(frame % 2 == 0);
	WriteFile(files / "long.spectrum", SpectrumFile(alternating));
	const std::string kNoServer = "PULSE_SERVER=unix:/nonexistent/pulse-socket";
	const struct {
		const char* what;
		int width;
		int height;
		std::vector<std::string> environment;
		const char* key;	// sent once the first title shows, or nothing
		std::vector<std::string> shown;
		std::vector<std::string> hidden;
		// The status line holds "TuneRider - " and the 20 glyphs before the
		// times.
		bool bargraphWhole;
	} kCases[] = {
		{"1 column", 1, 24, {}, nullptr, {}, {}, false},
		{"1 column, panel", 1, 24, {}, "c", {}, {}, false},
		{"1 row, panel", 80, 1, {}, "c", {"TuneRider -"}, {"q: quit"}, false},
		{"20 columns", 20, 24, {}, nullptr, {"TuneRider -", "q: quit"}, {}, false},
		{"20 columns, panel", 20, 24, {}, "c", {"Before", "c: close", "q: quit"}, {}, false},
		{"37 columns, panel", 37, 40, {}, "c", {"Bargraph", "c/Esc: close", "q: quit"}, {},
			false},
		{"80x24", 80, 24, {}, nullptr, {"c: panel", "q: quit"}, {}, true},
		{"80x24, panel", 80, 24, {}, "c", {"Space: click", "c/Esc: close", "q: quit"}, {},
			false},
		{"80x24, a note", 80, 24, {kNoServer}, nullptr, {"  no sound: ", "q: quit"}, {}, true},
		{"LANG=C, panel", 80, 40, {"LC_ALL=C"}, "c",
			{"+- Before ---", "| >[x] Show 'TuneRider'", "+-----", "c/Esc: close"}, {"???"},
			false},
		{"TERM=dumb", 80, 24, {"TERM=dumb", kNoServer}, nullptr,
			{"tunerider: no sound: "}, {"q: quit"}, false},
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.what);
		std::vector<std::string> program = {"env"};
		program.insert(program.end(), test.environment.begin(), test.environment.end());
		program.insert(program.end(), {TuneriderPath(), "--settings-dir", settings.Path(),
			"--realtime", "--spectrum", files / "long.spectrum"});
		bool titled = true;
		bool withNote = false;
		for (const std::string& variable : test.environment) {
			titled = titled && variable != "TERM=dumb";
			withNote = withNote || variable == kNoServer;
		}
		if (!withNote)
			program.insert(program.end(), {"--sound", "none"});
		TmuxServer tmux;
		ASSERT_EQ(0, tmux.Start(program, test.width, test.height));

		// Every check is made on screens drawn after a few titles more, so
		// that a line that wrapped has been drawn again over its copies.
		auto nextTitle = [&]() {
			if (!titled) {
				usleep(200000);
				return;
			}
			std::string last = tmux.Display("#{pane_title}");
			for (int tries = 0; tries < 600 && tmux.Display("#{pane_title}") == last; tries++)
				usleep(20000);
		};
		if (titled) {
			std::string first;
			for (int tries = 0; tries < 600 && first.compare(0, 12, "TuneRider - ") != 0;
					tries++) {
				usleep(20000);
				first = tmux.Display("#{pane_title}");
			}
			ASSERT_EQ(first.compare(0, 12, "TuneRider - "), 0) << first << "\n" << tmux.Screen();
		}
		if (test.key != nullptr)
			tmux.SendKeys({test.key});
		for (const std::string& text : test.shown)
			EXPECT_TRUE(tmux.WaitForScreen(text)) << text << "\n" << tmux.Screen();

		for (int redraw = 0; redraw < 4; redraw++) {
			nextTitle();
			std::string screen = tmux.Screen();
			std::vector<std::string> lines = Lines(screen);
			int statusLines = 0;
			for (const std::string& line : lines) {
				EXPECT_LT(Characters(line), test.width) << "reaches the last column: " << line
					<< "\n" << screen;
				// The status line: the song's place and name, then the title.
				if (line.find("TuneRider") != std::string::npos
					&& line.find(" / ") != std::string::npos)
					statusLines++;
			}
			EXPECT_LE(statusLines, 1) << screen;
			for (const std::string& text : test.shown)
				EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
			for (const std::string& text : test.hidden)
				EXPECT_EQ(screen.find(text), std::string::npos) << text << "\n" << screen;
			if (test.bargraphWhole) {
				auto status = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
					return line.find("TuneRider - ") != std::string::npos;
				});
				ASSERT_NE(status, lines.end()) << screen;
				std::string title = TitleBeforeTimes(status->substr(status->find("TuneRider - ")));
				EXPECT_EQ(Characters(title), 12 + 20 + 2) << *status;
			}
		}
		tmux.SendKeys({"q"});
	}
}


// The columns of UTF-8 text as the C library counts them, wide characters
// as two.
int
Columns(const std::string& text)
{
	locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
	locale_t before = uselocale(utf8);
	int columns = 0;
	mbstate_t state = {};
	for (size_t at = 0; at < text.size();) {
		wchar_t character;
		size_t length = mbrtowc(&character, text.data() + at, text.size() - at, &state);
		if (length == 0 || length > text.size() - at) {
			columns++;
			at++;
			state = {};
			continue;
		}
		int width = wcwidth(character);
		columns += width < 0 ? 1 : width;
		at += length;
	}
	uselocale(before);
	freelocale(utf8);
	return columns;
}


// A song named in CJK and emoji, two columns a character: the status line is
// laid out in the columns it takes, on its own or in the add-on's title, so
// it never wraps to leave copies of itself down the screen.
TEST_F(TerminalHabits, WideCharactersTakeTheirColumns)
{
	const std::string kName = "\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xae\xe5\xa4\x9c"
							  "\xe3\x81\xab\xe9\x9f\xbf\xe3\x81\x8f\xe6\xad\x8c\xe5\xa3\xb0"
							  "\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xae\xe5\xa4\x9c\xe3\x81\xab"
							  "\xe9\x9f\xbf\xe3\x81\x8f\xe6\xad\x8c\xe5\xa3\xb0 \xf0\x9f\x8e\xb5";
	std::vector<short> music(44100 * 2 * 20);
	for (size_t i = 0; i < music.size(); i++)
		music[i] = i / 2 / 1024 % 2 == 0 ? (short)(i / 2 % 50 < 25 ? 8000 : -8000) : 0;
	std::string song = files / "song.wav";
	WriteSoundFile(song, music, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kName);
	const struct {
		int width;
		bool nameInTitle;
	} kCases[] = {{80, false}, {120, false}, {40, true}, {31, true}};
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.width);
		Tunerider(settings.Path())
			.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool",
				test.nameInTitle ? "true" : "false"});
		TmuxServer tmux;
		ASSERT_EQ(0,
			tmux.Start({"env", "LC_ALL=C.UTF-8", TuneriderPath(), "--settings-dir", settings.Path(),
						   "--realtime", "--sound", "none", song},
				test.width, 24));
		// Its first characters, wherever they are.
		const std::string start = kName.substr(0, 12);
		ASSERT_TRUE(tmux.WaitForScreen(start)) << tmux.Screen();
		for (int redraw = 0; redraw < 4; redraw++) {
			std::string last = tmux.Display("#{pane_title}");
			for (int tries = 0; tries < 600 && tmux.Display("#{pane_title}") == last; tries++)
				usleep(20000);
			std::string screen = tmux.Screen();
			int named = 0;
			for (const std::string& line : Lines(screen)) {
				EXPECT_LT(Columns(line), test.width) << "reaches the last column: " << line << "\n"
													 << screen;
				named += line.find(start) != std::string::npos;
			}
			EXPECT_EQ(1, named) << screen;
		}
		tmux.SendKeys({"q"});
	}
}

} // namespace


// The style list is text for a terminal too: ASCII stand-ins where the
// locale takes no UTF-8, one line per style either way, aligned the same.
TEST_F(TerminalHabits, TheStyleListFollowsTheLocale)
{
	TerminalRun utf8 = RunOnTerminal({"styles"}, {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}});
	TerminalRun ascii = RunOnTerminal({"styles"}, {{"LC_ALL", "C"}, {"TERM", "xterm"}});
	ASSERT_EQ(utf8.status, 0) << Visible(utf8.bytes);
	ASSERT_EQ(ascii.status, 0) << Visible(ascii.bytes);
	std::vector<std::string> wide = Lines(utf8.bytes);
	std::vector<std::string> narrow = Lines(ascii.bytes);
	ASSERT_EQ(wide.size(), 18u) << Visible(utf8.bytes);
	ASSERT_EQ(narrow.size(), wide.size()) << Visible(ascii.bytes);
	// The open box stands for a space, the dotless i is style 0's third glyph.
	EXPECT_EQ(wide[0].rfind(" 0  \xe2\x90\xa3.\xc4\xb1", 0), 0u) << wide[0];
	EXPECT_TRUE(std::all_of(ascii.bytes.begin(), ascii.bytes.end(),
		[](char c) { return (unsigned char)c < 0x80; }))
		<< Visible(ascii.bytes);
	// Style 9 is the digits, its sweep starting at 0.
	EXPECT_EQ(narrow[9].rfind(" 9  0123456789  [00", 0), 0u) << narrow[9];
}
