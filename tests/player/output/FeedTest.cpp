/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The feed for status bars: the built tunerider's lines as a bar reads them,
 * and the feed window's pacing on a clock of the test's own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include <json/json.h>
#include <sndfile.h>

#include <Application.h>

#include "base/Clock.h"
#include "output/FeedWindow.h"
#include "PulseServer.h"
#include "RunTunerider.h"
#include "SyntheticMusic.h"


namespace {

const std::string kSilentBargraph(20, ' ');
// Style 0's glyphs, lowest first, each space as an open box.
const std::string kDefaultStyleName = "\xe2\x90\xa3.\xc4\xb1\xc2\xa1I\xc4\xb0";


// Strict UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
bool
ValidUtf8(const std::string& text)
{
	for (size_t i = 0; i < text.size();) {
		unsigned char lead = text[i];
		int length;
		uint32_t code;
		if (lead < 0x80) {
			i++;
			continue;
		} else if ((lead & 0xe0) == 0xc0) {
			length = 2;
			code = lead & 0x1f;
		} else if ((lead & 0xf0) == 0xe0) {
			length = 3;
			code = lead & 0x0f;
		} else if ((lead & 0xf8) == 0xf0) {
			length = 4;
			code = lead & 0x07;
		} else
			return false;
		if (i + length > text.size())
			return false;
		for (int k = 1; k < length; k++) {
			unsigned char next = text[i + k];
			if ((next & 0xc0) != 0x80)
				return false;
			code = code << 6 | (next & 0x3f);
		}
		static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
		if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
			return false;
		i += length;
	}
	return true;
}


bool
HasControlByte(const std::string& text)
{
	for (unsigned char c : text) {
		if (c < 0x20 || c == 0x7f)
			return true;
	}
	return false;
}


Json::Value
ParseJson(const std::string& line, std::string* problem)
{
	Json::CharReaderBuilder builder;
	builder["strictRoot"] = true;
	builder["failIfExtra"] = true;
	builder["rejectDupKeys"] = true;
	std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
	Json::Value value;
	reader->parse(line.data(), line.data() + line.size(), &value, problem);
	return value;
}


class Feed : public testing::Test {
protected:
	Feed() :
		tunerider(settings.Path())
	{
	}

	void ShowSongTitle()
	{
		ASSERT_EQ(0,
			tunerider.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool", "true"})
				.status);
	}

	// Every line must be something a bar can show on one line as it is.
	void ExpectShowable(const std::vector<std::string>& lines)
	{
		for (const std::string& line : lines) {
			EXPECT_TRUE(ValidUtf8(line)) << line;
			EXPECT_FALSE(HasControlByte(line)) << line;
		}
	}

	ScratchFolder files;
	ScratchFolder settings;
	Tunerider tunerider;
};


struct NameCase {
	const char* what;
	std::string name;	// the title tag of the song
	std::string shown;	// as the display conversion shows it
	std::string markup; // shown, escaped for Pango markup
	// FLAC's tags take a 10 kB title, WAV's take bytes that are not UTF-8.
	int format = SF_FORMAT_FLAC;
};


std::vector<NameCase>
HostileNames()
{
	std::string longName;
	for (int i = 0; i < 1000; i++)
		longName += "abc<&>\"'\\ ";
	std::string longMarkup;
	for (int i = 0; i < 1000; i++)
		longMarkup += "abc&lt;&amp;&gt;&quot;&apos;\\ ";
	return {
		{"plain", "Song", "Song", "Song"},
		{"markup", "<b>Tom & \"Jerry's\"</b>", "<b>Tom & \"Jerry's\"</b>",
			"&lt;b&gt;Tom &amp; &quot;Jerry&apos;s&quot;&lt;/b&gt;"},
		{"backslashes", "a\\b\\\\", "a\\b\\\\", "a\\b\\\\"},
		// ESC ] 2 ; x BEL, tab, carriage return: their pictures.
		{"controls", "a\x1b]2;x\x07\tb\rc",
			"a\xe2\x90\x9b]2;x\xe2\x90\x87\xe2\x90\x89"
			"b\xe2\x90\x8d"
			"c",
			"a\xe2\x90\x9b]2;x\xe2\x90\x87\xe2\x90\x89"
			"b\xe2\x90\x8d"
			"c"},
		// A stray continuation byte and a cut-off sequence: one U+FFFD each.
		{"invalid UTF-8", "x\x80y\xe2\x82", "x\xef\xbf\xbdy\xef\xbf\xbd\xef\xbf\xbd",
			"x\xef\xbf\xbdy\xef\xbf\xbd\xef\xbf\xbd", SF_FORMAT_WAV},
		{"10 kB", longName, longName, longMarkup},
	};
}

} // namespace


// At playback pace, which a feed has by default, so that every title has its
// line: as fast as the player can go, a writer that falls behind keeps only
// the latest few.
TEST_F(Feed, EachFormatCarriesTheTitleForHostileSongNames)
{
	ShowSongTitle();
	for (const NameCase& test : HostileNames()) {
		SCOPED_TRACE(test.what);
		std::string song = files / (test.format == SF_FORMAT_WAV ? "song.wav" : "song.flac");
		WriteSoundFile(song, std::vector<short>(2048 * 2, 0), 2, 44100,
			test.format | SF_FORMAT_PCM_16, test.name);
		std::string title = "TuneRider - " + test.shown + " - " + kSilentBargraph;

		RunResult text = tunerider.Run({"--print", "--max-rate", "1000000", song});
		EXPECT_EQ(0, text.status) << text.err;
		EXPECT_EQ("", text.err);
		std::vector<std::string> lines = Lines(text.out);
		ExpectShowable(lines);
		// The song's one title, then the add-on's reset as it goes.
		EXPECT_EQ((std::vector<std::string>{title, "TuneRider"}), lines);
		EXPECT_EQ('\n', text.out.back());

		RunResult waybar = tunerider.Run({"--print=waybar", "--max-rate", "1000000", song});
		EXPECT_EQ(0, waybar.status) << waybar.err;
		EXPECT_EQ("", waybar.err);
		lines = Lines(waybar.out);
		ExpectShowable(lines);
		ASSERT_EQ(2u, lines.size());
		std::string problem;
		Json::Value first = ParseJson(lines[0], &problem);
		ASSERT_TRUE(problem.empty()) << problem;
		ASSERT_TRUE(first.isObject());
		EXPECT_EQ("TuneRider - " + test.markup + " - " + kSilentBargraph, first["text"].asString());
		EXPECT_EQ(test.markup + "\nStyle: " + kDefaultStyleName, first["tooltip"].asString());
		EXPECT_EQ("silent", first["class"].asString());
		EXPECT_TRUE(first["percentage"].isInt());
		EXPECT_EQ(0, first["percentage"].asInt());
		EXPECT_EQ(4u, first.size());
		Json::Value last = ParseJson(lines[1], &problem);
		ASSERT_TRUE(problem.empty()) << problem;
		EXPECT_EQ("TuneRider", last["text"].asString());
	}
}


// Full-scale noise fills the bands; waybar says so in class and percentage.
TEST_F(Feed, WaybarTellsPlayingFromSilent)
{
	std::vector<short> samples;
	unsigned seed = 1;
	for (int i = 0; i < 4096 * 2; i++) {
		seed = seed * 1103515245 + 12345;
		samples.push_back((short)(seed >> 16));
	}
	samples.resize(samples.size() + 4096 * 2, 0);
	std::string song = files / "noise.wav";
	WriteSoundFile(song, samples, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "noise");

	RunResult result = tunerider.Run({"--print=waybar", "--max-rate", "1000000", song});
	EXPECT_EQ(0, result.status) << result.err;
	std::vector<std::string> classes;
	std::vector<int> percentages;
	for (const std::string& line : Lines(result.out)) {
		std::string problem;
		Json::Value value = ParseJson(line, &problem);
		ASSERT_TRUE(problem.empty()) << problem << ": " << line;
		classes.push_back(value["class"].asString());
		percentages.push_back(value["percentage"].asInt());
	}
	ASSERT_GE(classes.size(), 2u);
	EXPECT_EQ("playing", classes.front());
	EXPECT_GT(percentages.front(), 50);
	EXPECT_LE(percentages.front(), 100);
	// The silence after the noise, then the reset, which keeps its levels.
	EXPECT_EQ("silent", classes[classes.size() - 2]);
	EXPECT_EQ(0, percentages[percentages.size() - 2]);
}


// --hide-silent: the silent bargraph's line has no text, which hides a bar's
// module; a line with sound keeps its text.
TEST_F(Feed, ASilentBargraphsLineIsEmptyWhenHidden)
{
	std::vector<short> samples;
	unsigned seed = 1;
	for (int i = 0; i < 4096 * 2; i++) {
		seed = seed * 1103515245 + 12345;
		samples.push_back((short)(seed >> 16));
	}
	samples.resize(samples.size() + 8192 * 2, 0);
	std::string song = files / "noise.wav";
	WriteSoundFile(song, samples, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "noise");

	for (const char* format : {"waybar", "text"}) {
		SCOPED_TRACE(format);
		RunResult result = tunerider.Run(
			{std::string("--print=") + format, "--hide-silent", "--max-rate", "1000000", song});
		EXPECT_EQ(0, result.status) << result.err;
		std::vector<std::string> texts;
		for (const std::string& line : Lines(result.out)) {
			if (std::string(format) == "text") {
				texts.push_back(line);
				continue;
			}
			std::string problem;
			Json::Value value = ParseJson(line, &problem);
			ASSERT_TRUE(problem.empty()) << problem << ": " << line;
			texts.push_back(value["text"].asString());
			EXPECT_EQ(texts.back().empty(), value["class"].asString() == "silent") << line;
		}
		ASSERT_GE(texts.size(), 3u) << result.out;
		EXPECT_EQ(0u, texts.front().find("TuneRider - ")) << texts.front();
		// The silence after the noise.
		EXPECT_EQ("", texts[texts.size() - 2]);
	}
}


// The reader is a child of its own (head), tunerider's input a pipe that stays
// open: a line can only reach head while tunerider still plays if it is
// written out at once. Once head has gone, the next line meets EPIPE.
TEST_F(Feed, LinesAreFlushedAndAClosedPipeEndsQuietlyWithSettingsStored)
{
	int sound[2], feed[2], fromHead[2];
	ASSERT_EQ(0, pipe(sound));
	ASSERT_EQ(0, pipe(feed));
	ASSERT_EQ(0, pipe(fromHead));
	std::string errFile = files / "err";

	pid_t player = fork();
	if (player == 0) {
		dup2(sound[0], 0);
		dup2(feed[1], 1);
		int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(err, 2);
		for (int fd : {sound[0], sound[1], feed[0], feed[1], fromHead[0], fromHead[1]})
			close(fd);
		std::string program = TuneriderPath();
		execl(program.c_str(), program.c_str(), "--settings-dir", settings.Path().c_str(),
			"--print", "--fast", "--max-rate", "1000000", "--rate", "44100", "-", (char*)nullptr);
		_exit(127);
	}
	pid_t head = fork();
	if (head == 0) {
		dup2(feed[0], 0);
		dup2(fromHead[1], 1);
		for (int fd : {sound[0], sound[1], feed[0], feed[1], fromHead[0], fromHead[1]})
			close(fd);
		execlp("head", "head", "-n", "1", (char*)nullptr);
		_exit(127);
	}
	close(sound[0]);
	close(feed[0]);
	close(feed[1]);
	close(fromHead[1]);
	signal(SIGPIPE, SIG_IGN);

	// Loud blocks and quiet ones, so that the title keeps changing.
	auto playSome = [&](int blocks) {
		std::vector<short> block(1024 * 2);
		for (int b = 0; b < blocks; b++) {
			for (size_t i = 0; i < block.size(); i++)
				block[i] = b % 2 == 0 ? (short)((i * 7919) % 65536 - 32768) : 0;
			if (write(sound[1], block.data(), block.size() * 2) < 0)
				return false;
		}
		return true;
	};
	ASSERT_TRUE(playSome(4));

	std::string got;
	char buffer[4096];
	pollfd wait = {fromHead[0], POLLIN, 0};
	// A hang guard only: a flushed line comes at once.
	while (got.find('\n') == std::string::npos && poll(&wait, 1, 60000) == 1) {
		ssize_t length = read(fromHead[0], buffer, sizeof(buffer));
		if (length <= 0)
			break;
		got.append(buffer, length);
	}
	int status;
	EXPECT_EQ(0, waitpid(player, &status, WNOHANG)) << "tunerider ended before its input did";
	EXPECT_EQ(0u, got.find("TuneRider - ")) << got;
	ASSERT_EQ(head, waitpid(head, &status, 0));
	close(fromHead[0]);

	// Nobody reads the feed now; tunerider notices at its next line and
	// leaves, which the sound it no longer takes shows.
	bool ended = false;
	for (int round = 0; round < 100000 && !ended; round++)
		ended = !playSome(2);
	EXPECT_TRUE(ended) << "tunerider played on to nobody";
	close(sound[1]);
	ASSERT_EQ(player, waitpid(player, &status, 0));
	signal(SIGPIPE, SIG_DFL);
	ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
	EXPECT_EQ(0, WEXITSTATUS(status));
	EXPECT_EQ("", ReadFile(errFile));
	EXPECT_TRUE(FileExists(settings / "Pennonscope"));
}


// Text from a song reaches polybar and tmux as text: nothing in it starts a
// tag, a style, a format or a command.
TEST_F(Feed, PolybarAndTmuxLinesShowHostileTitlesAsTheyAre)
{
	ShowSongTitle();
	struct {
		const char* what;
		std::string name;
		std::string polybar;
		std::string tmux;
	} cases[] = {
		{"polybar's action", "%{A1:touch /tmp/x:}CLICK%{A}", "%%{O0}{A1:touch /tmp/x:}CLICK%%{O0}{A}",
			"%{A1:touch /tmp/x:}CLICK%{A}"},
		{"polybar's colour and percent signs", "100% %%{F#f00}red",
			"100% %%%{O0}{F#f00}red", "100% %%{F####f00}red"},
		{"tmux's style, format, command and hashes",
			"#[fg=red]r ##[bold]b #{host} #(id) ## end#",
			"#[fg=red]r ##[bold]b #{host} #(id) ## end#",
			"##[fg=red]r ####[bold]b ####{host} ####(id) ######## end####"},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.what);
		std::string song = files / "song.flac";
		WriteSoundFile(
			song, std::vector<short>(2048 * 2, 0), 2, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, test.name);
		for (const char* format : {"polybar", "tmux"}) {
			SCOPED_TRACE(format);
			const std::string& escaped = format[0] == 'p' ? test.polybar : test.tmux;
			RunResult result = tunerider.Run(
				{std::string("--print=") + format, "--max-rate", "1000000", song});
			EXPECT_EQ(0, result.status) << result.err;
			EXPECT_EQ("", result.err);
			std::vector<std::string> lines = Lines(result.out);
			ExpectShowable(lines);
			EXPECT_EQ((std::vector<std::string>{
						  "TuneRider - " + escaped + " - " + kSilentBargraph, "TuneRider"}),
				lines);
		}
	}
}


// A reader that stops reading for a while finds the line it left and then the
// newest, not every line it missed: the second song plays when it reads
// again, and the first song's lines must not stand in the way.
TEST_F(Feed, AReaderThatPausesGetsTheNewestLineNotABacklog)
{
	ShowSongTitle();
	WriteSoundFile(files / "first.wav", SyntheticMusic(3, 44100), 2, 44100,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16, "first");
	WriteSoundFile(files / "second.wav", SyntheticMusic(40, 44100), 2, 44100,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16, "second");
	std::string fifo = files / "feed";
	ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
	tunerider.SendOutputTo(fifo);
	tunerider.Start({"--print", files / "first.wav", files / "second.wav"});
	int feed = open(fifo.c_str(), O_RDONLY);
	ASSERT_GE(feed, 0);

	std::string got;
	auto readSome = [&](int timeout) {
		char buffer[65536];
		pollfd wait = {feed, POLLIN, 0};
		if (poll(&wait, 1, timeout) != 1)
			return false;
		ssize_t length = read(feed, buffer, sizeof(buffer));
		if (length <= 0)
			return false;
		got.append(buffer, length);
		return true;
	};
	// A hang guard only.
	while (got.find('\n') == std::string::npos && readSome(60000)) {
	}
	ASSERT_NE(std::string::npos, got.find("TuneRider - first - ")) << got;

	// The first song lasts 3 s at playback pace; the pause outlasts it and
	// sees 100 lines or so go by.
	timespec pause = {5, 0};
	nanosleep(&pause, nullptr);
	got.clear();
	while (readSome(0)) {
	}
	std::vector<std::string> waiting = Lines(got);
	EXPECT_LE(waiting.size(), 2u) << got;
	while (got.find("TuneRider - second - ") == std::string::npos && readSome(60000)) {
	}
	int firstSong = 0;
	for (const std::string& line : Lines(got))
		firstSong += line.find("TuneRider - first - ") == 0;
	EXPECT_LE(firstSong, 1) << got;
	EXPECT_NE(std::string::npos, got.find("TuneRider - second - ")) << got;

	// The reader leaves; the player ends quietly.
	close(feed);
	RunResult result = tunerider.Finish();
	EXPECT_EQ(0, result.status) << result.err;
	EXPECT_EQ("", result.err);
}


// A song name of any length (a media player's title, a web page's) is cut in
// waybar's tooltip as in its text. A capture's --name stands in for the media
// player: it reaches the feed by the same way, at once.
TEST(FeedFromTheDesktop, AHugeSongNameIsCutInTheTooltipToo)
{
	PulseServer server;
	setenv("PULSE_SERVER", server.ServerAddress().c_str(), 1);
	ScratchFolder settings;
	Tunerider tunerider(settings.Path());
	ASSERT_EQ(0,
		tunerider.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool", "true"}).status);
	// Past the cut three times over, and well within what one argument takes.
	std::string name(3 * kMaxFeedTitle, 'x');
	tunerider.Start({"--capture", "--name", name, "--print=waybar"});
	std::vector<std::string> lines;
	// Generous: a loaded machine under the sanitizers is slow.
	double until = MonotonicSeconds() + 30;
	while (lines.empty() && MonotonicSeconds() < until) {
		usleep(50000);
		std::string output = tunerider.OutputSoFar();
		size_t end = output.rfind('\n');
		lines = Lines(output.substr(0, end == std::string::npos ? 0 : end + 1));
	}
	kill(tunerider.Pid(), SIGTERM);
	RunResult result = tunerider.Finish();
	unsetenv("PULSE_SERVER");
	ASSERT_FALSE(lines.empty()) << result.err;
	std::string problem;
	Json::Value first = ParseJson(lines[0], &problem);
	ASSERT_TRUE(problem.empty()) << problem;
	std::string text = first["text"].asString();
	std::string tooltip = first["tooltip"].asString();
	EXPECT_EQ(0u, text.find("TuneRider - xxxxxxxxxx")) << text.substr(0, 100);
	EXPECT_LE(text.size(), kMaxFeedTitle);
	EXPECT_EQ(std::string(kMaxFeedTitle, 'x'), tooltip.substr(0, tooltip.find('\n')))
		<< tooltip.size() << " bytes";
	EXPECT_LT(lines[0].size(), 3 * kMaxFeedTitle);
}


TEST_F(Feed, UsageErrors)
{
	struct {
		std::vector<std::string> arguments;
		const char* message;
	} cases[] = {
		{{"--print=xml"}, "--print"},
		{{"--print=Polybar"}, "--print"},
		{{"--print", "--titles"}, "--titles"},
		{{"--print", "--max-rate", "0"}, "--max-rate"},
		{{"--print", "--max-rate", "fast"}, "--max-rate"},
	};
	for (const auto& test : cases) {
		RunResult result = tunerider.Run(test.arguments);
		EXPECT_EQ(2, result.status) << test.message;
		EXPECT_NE(std::string::npos, result.err.find(test.message)) << result.err;
		EXPECT_EQ("", result.out);
	}
}


namespace {

const int64 kMillisecond = 1000000;
// Moved by the test, read by the feed's writer thread too.
std::atomic<int64> sClock(0);


int64
TestClock()
{
	return sClock.load();
}


// A feed window with no thread of its own, written to a pipe the test reads.
class FeedClock : public testing::Test {
protected:
	FeedClock() :
		fApplication("application/x-vnd.pennonscope-test")
	{
	}

	void SetUp() override { ASSERT_EQ(0, pipe2(fPipe, O_NONBLOCK)); }

	void TearDown() override
	{
		if (fWindow != nullptr && fWindow->Lock())
			fWindow->Quit();
		close(fPipe[0]);
		close(fPipe[1]);
	}

	void Open(feed_format format, double rate, bool thread = false)
	{
		FeedWindowOptions options;
		options.output = fPipe[1];
		options.format = format;
		options.maxRate = rate;
		options.thread = thread;
		options.clock = &TestClock;
		fWindow = new FeedWindow(options);
	}

	void SetTitle(const char* title)
	{
		ASSERT_TRUE(fWindow->Lock());
		fWindow->SetTitle(title);
		fWindow->Unlock();
	}

	std::string Written()
	{
		std::string text;
		char buffer[4096];
		ssize_t length;
		while ((length = read(fPipe[0], buffer, sizeof(buffer))) > 0)
			text.append(buffer, length);
		return text;
	}

	// Sets the title, then serves, at ms on the test's clock.
	int64 At(int64 ms, const char* title)
	{
		sClock = ms * kMillisecond;
		if (title != nullptr)
			SetTitle(title);
		return fWindow->Service(sClock);
	}

	BApplication fApplication;
	FeedWindow* fWindow = nullptr;
	int fPipe[2];
};

} // namespace


// At 10 lines a second: a line within 100 ms of the last waits for its turn,
// and then the latest title goes out, the ones between never.
TEST_F(FeedClock, TitlesAreSpacedAndTheLastOneIsNeverHeldPastItsTurn)
{
	Open(FEED_TEXT, 10);
	struct {
		int64 at;			 // ms
		const char* title;	 // set before serving, or null
		int64 next;			 // what Service answers, ms; -1 for nothing left
		const char* written; // what reached the pipe
	} steps[] = {
		{1000, "a", -1, "a\n"},
		{1010, "b", 1100, ""},
		{1050, "c", 1100, ""},
		{1099, nullptr, 1100, ""},
		{1100, nullptr, -1, "c\n"},
		{1150, nullptr, -1, ""},
		{1250, "d", -1, "d\n"},
		{1260, "e", 1350, ""},
		{1400, nullptr, -1, "e\n"},
		{1401, "f", 1500, ""},
	};
	for (const auto& step : steps) {
		SCOPED_TRACE(step.at);
		int64 next = At(step.at, step.title);
		EXPECT_EQ(step.next < 0 ? 0 : step.next * kMillisecond, next);
		EXPECT_EQ(step.written, Written());
	}
	// Finishing writes what is still held once its turn has come.
	sClock = 1500 * kMillisecond;
	fWindow->Finish();
	EXPECT_EQ("f\n", Written());
}


TEST_F(FeedClock, WaybarSaysPausedWithoutANewTitle)
{
	Open(FEED_WAYBAR, 1000000);
	fWindow->SongChanged("<song>");
	fWindow->SetStyleName("0123");
	// The bar reads each line before the next: a line goes out only once
	// the one before it has been read.
	At(1, "x & y");
	std::string written = Written();
	sClock = 2 * kMillisecond;
	fWindow->SetPaused(true);
	At(2, nullptr);
	written += Written();
	sClock = 3 * kMillisecond;
	fWindow->SetPaused(false);
	At(3, nullptr);
	written += Written();

	std::vector<std::string> lines = Lines(written);
	ASSERT_EQ(3u, lines.size());
	const char* classes[] = {"silent", "paused", "silent"};
	for (size_t i = 0; i < lines.size(); i++) {
		std::string problem;
		Json::Value value = ParseJson(lines[i], &problem);
		ASSERT_TRUE(problem.empty()) << problem;
		EXPECT_EQ("x &amp; y", value["text"].asString());
		EXPECT_EQ("&lt;song&gt;\nStyle: 0123", value["tooltip"].asString());
		EXPECT_EQ(classes[i], value["class"].asString());
	}
}


// With a writer thread, to a pipe that the reader keeps empty: a line whose
// turn has come is in the pipe when the block's title is set, and one held
// back for its turn when the first block after it is handed, each on the
// block's own thread, not the writer's some time later.
TEST_F(FeedClock, ALineIsWrittenOnTheBlocksOwnWakeUp)
{
	// As the player has it: a closed pipe is EPIPE, not the end of the run.
	struct sigaction ignore = {}, before;
	ignore.sa_handler = SIG_IGN;
	sigemptyset(&ignore.sa_mask);
	ASSERT_EQ(0, sigaction(SIGPIPE, &ignore, &before));
	Open(FEED_TEXT, 10, true);
	const struct {
		int64 at;			 // ms
		const char* title;	 // set on the block, or null
		const char* written; // in the pipe once the block is handed
	} steps[] = {
		{1000, "a", "a\n"},
		{1010, "b", ""},
		{1050, nullptr, ""},
		{1100, "c", "c\n"},
		{1110, "d", ""},
		{1230, nullptr, "d\n"},
	};
	for (const auto& step : steps) {
		SCOPED_TRACE(step.at);
		sClock = step.at * kMillisecond;
		if (step.title != nullptr)
			SetTitle(step.title);
		fWindow->BlockHanded(nullptr);
		EXPECT_EQ(step.written, Written());
	}
	fWindow->Finish();
	EXPECT_EQ("", Written());
	sigaction(SIGPIPE, &before, nullptr);
}
