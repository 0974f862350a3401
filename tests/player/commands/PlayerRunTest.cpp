/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The built tunerider run as a user runs it, with the built add-on.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sndfile.h>

#include "base/Clock.h"
#include "RunTunerider.h"
#include "SyntheticMusic.h"


namespace {

const char* const kGlyph[] = {" ", ".", "\xE0\x84\xB1", "\xE0\x82\xA1", "\xE0\x81\x89",
	"\xE0\x84\xB0"};


std::string
Spaces(int count)
{
	return std::string(count, ' ');
}


// One replay frame: 256 little-endian magnitudes, with bins first to first +
// count - 1 at value.
struct Frame {
	std::vector<uint16_t> magnitudes = std::vector<uint16_t>(256, 0);

	Frame&
	Set(int first, int count, uint16_t value)
	{
		for (int bin = first; bin < first + count; bin++)
			magnitudes[bin] = value;
		return *this;
	}
};


std::string
SpectrumFile(const std::vector<Frame>& frames)
{
	std::string bytes;
	for (const Frame& frame : frames) {
		for (uint16_t magnitude : frame.magnitudes) {
			bytes += (char)(magnitude & 0xff);
			bytes += (char)(magnitude >> 8);
		}
	}
	return bytes;
}


// Waits up to ten seconds for pid to end, then kills it: whether it ended.
bool
EndsSoon(pid_t pid)
{
	for (int waited = 0; waited < 1000; waited++) {
		// Left for Finish() to collect.
		siginfo_t info = {};
		if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
			return true;
		usleep(10000);
	}
	kill(pid, SIGKILL);
	return false;
}


// Whether pid has its own handler for SIGINT by now (waiting up to ten
// seconds), as the player has while it plays.
bool
CatchesInterrupts(pid_t pid)
{
	for (int waited = 0; waited < 1000; waited++) {
		std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
		size_t at = status.find("SigCgt:\t");
		if (at != std::string::npos
			&& (std::stoull(status.substr(at + 8, 16), nullptr, 16) & (1ull << (SIGINT - 1))) != 0)
			return true;
		usleep(10000);
	}
	return false;
}


class PlayerRun : public testing::Test {
protected:
	PlayerRun() : tunerider(settings.Path()) {}

	std::string SettingsFile() const { return settings / "Pennonscope"; }

	void
	ShowSongTitle()
	{
		ASSERT_EQ(0, tunerider.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool",
			"true"}).status);
	}

	ScratchFolder files;
	ScratchFolder settings;
	Tunerider tunerider;
};

} // namespace


// Bands b(b + 5)/2 .. + b + 2, summed and divided by 2048 - 90b, at most 110,
// times six glyphs over 125.
TEST_F(PlayerRun, ReplayedSpectrumGivesExactTitles)
{
	Frame quiet;
	Frame full;
	full.Set(0, 256, 65535);
	Frame some;
	some.Set(42, 10, 65535)	// band 7: 462, held at 110: the top glyph
		.Set(75, 13, 5564)	// band 10: 72332 / 1148 = 63: glyph 3
		.Set(150, 18, 815);	// band 15: 14670 / 698 = 21: glyph 1
	Frame unread;
	unread.Set(250, 6, 65535);
	WriteFile(files / "case.spectrum", SpectrumFile({quiet, full, some, some, unread}));

	RunResult result = tunerider.Run({"--titles", "--spectrum", files / "case.spectrum"});
	EXPECT_EQ(0, result.status) << result.err;
	EXPECT_EQ("", result.err);

	std::string top;
	for (int band = 1; band < 20; band++)
		top += kGlyph[5];
	std::string expected = "1\tTuneRider - " + Spaces(20) + "\n"
		+ "2\tTuneRider - " + kGlyph[4] + top + "\n"
		+ "3\tTuneRider - " + Spaces(7) + kGlyph[5] + Spaces(2) + kGlyph[3] + Spaces(4)
			+ kGlyph[1] + Spaces(4) + "\n"
		+ "5\tTuneRider - " + Spaces(20) + "\n"
		+ "5\tTuneRider\n";
	EXPECT_EQ(expected, result.out);
}


TEST_F(PlayerRun, TitlesAreLoggedWithTheirControlsEscaped)
{
	ShowSongTitle();
	WriteSoundFile(files / "song.wav", std::vector<short>(2048 * 2, 0), 2, 44100,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16, "a\\b\tc\rd\x1b]2;x\x07");
	RunResult result = tunerider.Run({"--titles", files / "song.wav"});
	EXPECT_EQ(0, result.status) << result.err;
	ASSERT_FALSE(result.out.empty());
	EXPECT_EQ("1\tTuneRider - a\\\\b\\tc\\rd\x1b]2;x\x07 - " + Spaces(20),
		Lines(result.out).front());
}


TEST_F(PlayerRun, SettingsPersistAcrossRuns)
{
	WriteFile(files / "one.spectrum", SpectrumFile({Frame()}));
	RunResult first = tunerider.Run({"--titles", "--spectrum", files / "one.spectrum"});
	EXPECT_EQ(0, first.status) << first.err;
	ASSERT_TRUE(FileExists(SettingsFile()));

	ASSERT_EQ(0, tunerider.Run({"settings", "set", "Pennonscope", "pnbr:graph", "int32", "9"})
		.status);
	ShowSongTitle();
	RunResult second = tunerider.Run({"--titles", "--spectrum", files / "one.spectrum"});
	EXPECT_EQ(0, second.status) << second.err;
	EXPECT_EQ("1\tTuneRider - one - 00000000000000000000", Lines(second.out).front());

	// The add-on stored them again at the end of the run, in its own order.
	RunResult shown = tunerider.Run({"settings", "show", "Pennonscope"});
	EXPECT_EQ(0, shown.status) << shown.err;
	EXPECT_EQ("style\tpnbr:graph\tint32\t9\tstored\n"
			  "show-tunerider-before\tpnbr:showtrb4\tbool\ttrue\tstored\n"
			  "show-title-before\tpnbr:showttlb4\tbool\ttrue\tstored\n"
			  "show-tunerider-after\tpnbr:showtraf\tbool\tfalse\tstored\n"
			  "show-title-after\tpnbr:showttlaf\tbool\tfalse\tstored\n"
			  "show-bargraph\tpnbr:showfft\tbool\ttrue\tstored\n"
			  "downsample\tpnbr:down_sample\tint32\t0\tstored\n",
		shown.out);

	EXPECT_EQ(0, tunerider.Run({"settings", "reset", "Pennonscope"}).status);
	EXPECT_FALSE(FileExists(SettingsFile()));
}


TEST_F(PlayerRun, CorruptSettingsAreMovedAsideWithAMessage)
{
	WriteFile(SettingsFile(), "not settings at all");
	WriteFile(files / "one.spectrum", SpectrumFile({Frame()}));
	RunResult result = tunerider.Run({"--titles", "--spectrum", files / "one.spectrum"});
	EXPECT_EQ(0, result.status);
	// Left in place while it plays; moved aside just before the new ones are
	// stored.
	EXPECT_EQ("tunerider: " + SettingsFile()
			+ ": not a flattened settings message; the add-on "
			  "starts from its defaults\ntunerider: "
			+ SettingsFile() + ": moved aside as " + SettingsFile() + ".corrupt\n",
		result.err);
	EXPECT_EQ("not settings at all", ReadFile(SettingsFile() + ".corrupt"));
	// Played with the defaults, and stored them afresh.
	EXPECT_EQ("1\tTuneRider - " + Spaces(20), Lines(result.out).front());
	RunResult shown = tunerider.Run({"settings", "show", "Pennonscope"});
	EXPECT_EQ(0, shown.status) << shown.err;
	EXPECT_EQ(7u, Lines(shown.out).size());
}


TEST_F(PlayerRun, ABadFileAmongGoodOnesIsReportedAndTheOthersPlay)
{
	ShowSongTitle();
	std::vector<short> music = SyntheticMusic(0.5, 44100);
	WriteSoundFile(
		files / "first.wav", music, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "First Song");
	WriteFile(files / "broken.wav", "RIFF, but nothing after it");
	std::vector<short> mono = Sine(440, 0.5, 22050, 1, 22050);
	WriteSoundFile(files / "second.flac", mono, 1, 22050, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);

	RunResult result = tunerider.Run({"--titles", files / "first.wav", files / "broken.wav",
		files / "missing.ogg", files / "second.flac"});
	EXPECT_EQ(1, result.status);
	std::vector<std::string> errors = Lines(result.err);
	ASSERT_EQ(2u, errors.size()) << result.err;
	EXPECT_EQ(0u, errors[0].find("tunerider: " + files / "broken.wav" + ": ")) << errors[0];
	EXPECT_EQ("tunerider: " + files / "missing.ogg" + ": No such file or directory", errors[1]);

	EXPECT_NE(std::string::npos, result.out.find("\tTuneRider - First Song - "));
	EXPECT_NE(std::string::npos, result.out.find("\tTuneRider - second - "));
	EXPECT_EQ(
		"TuneRider", Lines(result.out).back().substr(Lines(result.out).back().find('\t') + 1));
}


TEST_F(PlayerRun, RawPcmOnStandardInputPlays)
{
	ShowSongTitle();
	// 1.5 s of a loud 1 kHz tone, mono at 22.05 kHz: 33075 frames, 33 blocks.
	std::vector<short> tone = Sine(1000, 0.8, 33075, 1, 22050);
	std::string bytes;
	for (short sample : tone) {
		bytes += (char)(sample & 0xff);
		bytes += (char)((sample >> 8) & 0xff);
	}
	RunResult result = tunerider.Run({"--titles", "--rate", "22050", "--channels", "1", "-"},
		bytes);
	EXPECT_EQ(0, result.status) << result.err;
	std::vector<std::string> lines = Lines(result.out);
	ASSERT_GE(lines.size(), 2u);
	EXPECT_EQ(0u, lines.front().find("1\tTuneRider - standard input - ")) << lines.front();
	// The tone shows: some band is above the lowest glyph.
	EXPECT_NE(lines.front(), "1\tTuneRider - standard input - " + Spaces(20));
	EXPECT_EQ("33\tTuneRider", lines.back());
}


TEST_F(PlayerRun, TheDemoPlaysWithoutAFile)
{
	RunResult result = tunerider.Run({"--titles"});
	EXPECT_EQ(0, result.status) << result.err;
	std::vector<std::string> lines = Lines(result.out);
	// About ten seconds at 44.1 kHz in blocks of 1024, with a moving bargraph.
	EXPECT_GT(lines.size(), 50u);
	EXPECT_EQ("431\tTuneRider", lines.back());
}


TEST_F(PlayerRun, NoAddOnPlaysWithoutTitles)
{
	WriteFile(files / "one.spectrum", SpectrumFile({Frame(), Frame()}));
	RunResult result = tunerider.Run({"--titles", "--add-on", "none", "--spectrum",
		files / "one.spectrum"});
	EXPECT_EQ(0, result.status) << result.err;
	EXPECT_EQ("", result.out);
	EXPECT_FALSE(FileExists(SettingsFile()));

	RunResult unknown = tunerider.Run({"--add-on", "Nonesuch", "--sound", "none", "--spectrum",
		files / "one.spectrum"});
	EXPECT_EQ(1, unknown.status);
	EXPECT_EQ(0u, unknown.err.find("tunerider: Nonesuch: no such add-on in ")) << unknown.err;
}


TEST_F(PlayerRun, UsageErrorsAreOneLineAndStatus2)
{
	const std::vector<std::vector<std::string>> cases = {
		{"--block-frames", "0"},
		{"--no-such-option"},
		{"--fast", "--realtime"},
		{"--spectrum", "x", "song.wav"},
		{"settings", "set", "Pennonscope", "pnbr:graph", "int32", "nine"},
		{"settings", "set", "Pennonscope", "pnbr:graph", "float", "1"},
		{"settings", "show", "../elsewhere"},
		{"settings"},
	};
	for (const std::vector<std::string>& arguments : cases) {
		RunResult result = tunerider.Run(arguments);
		std::string shown = arguments[0] + " " + (arguments.size() > 1 ? arguments[1] : "");
		EXPECT_EQ(2, result.status) << shown;
		EXPECT_EQ(0u, result.err.find("tunerider: ")) << shown << ": " << result.err;
		EXPECT_EQ(1u, Lines(result.err).size()) << shown << ": " << result.err;
	}
	EXPECT_EQ(0, tunerider.Run({"--help"}).status);
	RunResult version = tunerider.Run({"--version"});
	EXPECT_EQ(0, version.status);
	EXPECT_FALSE(version.out.empty());
}


TEST_F(PlayerRun, InterruptEndsPlaybackCleanly)
{
	// At playback pace the demo takes ten seconds; the interrupt comes long
	// before.
	tunerider.Start({"--titles", "--realtime"});
	for (int waited = 0; waited < 600 && tunerider.OutputSoFar().empty(); waited++)
		usleep(50000);
	ASSERT_FALSE(tunerider.OutputSoFar().empty());
	kill(tunerider.Pid(), SIGINT);
	RunResult result = tunerider.Finish();
	EXPECT_EQ(130, result.status) << result.err;
	std::vector<std::string> lines = Lines(result.out);
	EXPECT_EQ("TuneRider", lines.back().substr(lines.back().find('\t') + 1));
	EXPECT_LT(std::stoi(lines.back()), 431);
	EXPECT_TRUE(FileExists(SettingsFile()));
}


// Output that could not be written is a failed run, whatever printed it.
TEST_F(PlayerRun, WriteErrorsOnStandardOutputFailTheRun)
{
	ShowSongTitle();
	WriteFile(files / "song.spectrum", SpectrumFile({Frame(), Frame().Set(0, 256, 65535)}));
	const std::vector<std::string> kCommands[] = {
		{"--fast", "--titles", "--spectrum", files / "song.spectrum"},
		{"list"},
		{"settings", "show", "Pennonscope"},
		{"settings", "keys", "Pennonscope"},
		{"validate", "--strictness", "1"},
		{"--help"},
		{"--version"},
	};
	tunerider.SendOutputTo("/dev/full");
	for (const std::vector<std::string>& command : kCommands) {
		RunResult result = tunerider.Run(command);
		EXPECT_EQ(1, result.status) << command.front() << ": " << result.err;
		EXPECT_EQ("tunerider: standard output: No space left on device\n", result.err)
			<< command.front();
	}
	// Closed (>&-): said once, before anything is done, so that no file the
	// run opens takes its place.
	tunerider.CloseOutput();
	for (const std::vector<std::string>& command : kCommands) {
		RunResult result = tunerider.Run(command);
		EXPECT_EQ(1, result.status) << command.front() << ": " << result.err;
		EXPECT_EQ("tunerider: standard output: Bad file descriptor\n", result.err)
			<< command.front();
	}
}


// What is no sound file is refused by its type at once: nothing waits for a
// FIFO's writer or reads a device.
TEST_F(PlayerRun, WhatIsNoFileIsRefusedAtOnce)
{
	std::string fifo = files / "song.wav";
	ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
	const struct {
		std::vector<std::string> arguments;
		std::string path;
		std::string reason;
	} kCases[] = {
		{{}, fifo, "is not a regular file"},
		{{}, "/dev/zero", "is not a regular file"},
		{{}, files.Path(), "is a folder with no sound files"},
		{{"--spectrum"}, files.Path(), "is a folder"},
	};
	for (const auto& test : kCases) {
		std::vector<std::string> arguments = {"--fast"};
		arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
		arguments.push_back(test.path);
		tunerider.Start(arguments);
		EXPECT_TRUE(EndsSoon(tunerider.Pid())) << test.path << " hangs";
		RunResult result = tunerider.Finish();
		EXPECT_EQ(1, result.status) << test.path;
		EXPECT_EQ("tunerider: " + test.path + ": " + test.reason + "\n", result.err);
	}
}


// Replayed frames are read as they are played: each is shown while its
// writer still has the next to write.
TEST_F(PlayerRun, SpectrumFramesAreReadAsTheyCome)
{
	std::string fifo = files / "live.spectrum";
	ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
	tunerider.Start({"--fast", "--titles", "--spectrum", fifo});
	int writer = open(fifo.c_str(), O_WRONLY);
	ASSERT_GE(writer, 0);
	std::string full = SpectrumFile({Frame().Set(0, 256, 65535)});
	ASSERT_EQ((ssize_t)full.size(), write(writer, full.data(), full.size()));
	for (int waited = 0; waited < 1000 && tunerider.OutputSoFar().empty(); waited++)
		usleep(10000);
	std::string shown = tunerider.OutputSoFar();
	std::string quiet = SpectrumFile({Frame()});
	EXPECT_EQ((ssize_t)quiet.size(), write(writer, quiet.data(), quiet.size()));
	// Half a frame: the stream ends within one.
	EXPECT_EQ(256, write(writer, quiet.data(), 256));
	close(writer);
	RunResult result = tunerider.Finish();
	EXPECT_EQ(0u, shown.find("1\tTuneRider - " + std::string(kGlyph[4]))) << shown;
	EXPECT_EQ(1, result.status);
	EXPECT_EQ("tunerider: " + fifo + ": not a spectrum file: 1280 bytes is no whole number of "
		"512-byte frames\n", result.err);
	std::vector<std::string> lines = Lines(result.out);
	ASSERT_EQ(3u, lines.size()) << result.out;
	EXPECT_EQ("2\tTuneRider - " + std::string(20, ' '), lines[1]);
	EXPECT_EQ("2\tTuneRider", lines[2]);

	// Waiting for a writer that never comes, Ctrl-C ends the run as usual.
	tunerider.Start({"--fast", "--titles", "--spectrum", fifo});
	EXPECT_TRUE(CatchesInterrupts(tunerider.Pid()));
	usleep(100000);
	kill(tunerider.Pid(), SIGINT);
	RunResult interrupted = tunerider.Finish();
	EXPECT_EQ(130, interrupted.status);
	EXPECT_EQ("", interrupted.err);
}


// A WAV file of a few silent frames whose format chunk says channels and rate.
std::string
WaveWithFormat(uint16_t channels, uint32_t rate)
{
	auto little = [](uint32_t value, int bytes) {
		std::string out;
		for (int i = 0; i < bytes; i++)
			out += (char)(value >> (8 * i) & 0xff);
		return out;
	};
	std::string data(400, '\0');
	std::string format = little(1, 2) + little(channels, 2) + little(rate, 4)
		+ little(rate * 4, 4) + little(4, 2) + little(16, 2);
	std::string body = "WAVEfmt " + little(16, 4) + format + "data" + little(data.size(), 4)
		+ data;
	return "RIFF" + little(body.size(), 4) + body;
}


// Each refusal names its cause in words a user knows.
TEST_F(PlayerRun, RefusalsSayWhatIsWrong)
{
	WriteFile(files / "rate0.wav", WaveWithFormat(2, 0));
	WriteFile(files / "rate4g.wav", WaveWithFormat(2, 4000000000u));
	WriteFile(files / "mute.wav", WaveWithFormat(0, 44100));
	const struct {
		std::string settings;
		std::vector<std::string> arguments;
		int status;
		std::string err;
	} kCases[] = {
		{settings.Path(), {"--fast", files / "rate0.wav"}, 1,
			files / "rate0.wav" + ": sample rate 0 is not playable"},
		{settings.Path(), {"--fast", files / "rate4g.wav"}, 1,
			files / "rate4g.wav" + ": sample rate 4000000000 is not playable"},
		{settings.Path(), {"--fast", files / "mute.wav"}, 1,
			files / "mute.wav" + ": 0 channels are not playable"},
		{settings.Path(), {"settings", "set", "Pennonscope", "", "int32", "1"}, 2,
			"Pennonscope: a key cannot be empty"},
		// Even root cannot make a folder in /proc.
		{"/proc/none/tunerider", {"settings", "set", "Pennonscope", "pnbr:graph", "1"}, 1,
			"/proc/none/tunerider/Pennonscope: the folder cannot be made (No such file or "
			"directory)"},
	};
	for (const auto& test : kCases) {
		Tunerider run(test.settings);
		RunResult result = run.Run(test.arguments);
		EXPECT_EQ(test.status, result.status) << test.err;
		EXPECT_EQ("tunerider: " + test.err + "\n", result.err);
	}
}


// The settings folder is made in a home, with the .config a fresh one lacks,
// but a home that is not there is not made (root could make one anywhere):
// the settings are not stored, and the run says so.
TEST_F(PlayerRun, AHomeThatIsNotThereIsNotMade)
{
	WriteFile(files / "one.spectrum", SpectrumFile({Frame()}));
	std::string missing = files / "nonexistent";
	std::string fresh = files / "fresh";
	ASSERT_EQ(0, mkdir(fresh.c_str(), 0755));
	const char* home = getenv("HOME");
	std::string savedHome = home != nullptr ? home : "";
	const char* config = getenv("XDG_CONFIG_HOME");
	std::string savedConfig = config != nullptr ? config : "";
	// An empty --settings-dir is the default folder.
	Tunerider byDefault("");
	ChangeEnvironment({{"HOME", missing}, {"XDG_CONFIG_HOME", ""}});
	RunResult set = byDefault.Run({"settings", "set", "Pennonscope", "pnbr:graph", "int32", "1"});
	EXPECT_EQ(1, set.status);
	EXPECT_EQ("tunerider: " + missing
			+ "/.config/tunerider/Pennonscope: the folder cannot be made (No such file or "
			  "directory)\n",
		set.err);
	RunResult played = byDefault.Run({"--fast", "--spectrum", files / "one.spectrum"});
	EXPECT_EQ(1, played.status);
	EXPECT_EQ(1u, Lines(played.err).size()) << played.err;
	EXPECT_NE(std::string::npos, played.err.find("settings not stored")) << played.err;
	EXPECT_FALSE(FileExists(missing));

	ChangeEnvironment({{"HOME", fresh}});
	EXPECT_EQ(
		0, byDefault.Run({"settings", "set", "Pennonscope", "pnbr:graph", "int32", "1"}).status);
	EXPECT_TRUE(FileExists(fresh + "/.config/tunerider/Pennonscope"));
	ChangeEnvironment({{"HOME", savedHome}, {"XDG_CONFIG_HOME", savedConfig}});
}


// A second of music as an MP3 written at path, its bytes; empty, with the
// reason, where this libsndfile writes no MP3.
std::string
Mp3Song(const std::string& path, std::string* problem)
{
	try {
		WriteSoundFile(path, SyntheticMusic(1, 44100), 2, 44100,
			SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
	} catch (const std::exception& error) {
		*problem = error.what();
		return "";
	}
	std::string mp3 = ReadFile(path);
	EXPECT_GT(mp3.size(), 8000u);
	return mp3;
}


// The audio of every frame from the second quarter of the song on damaged,
// each frame's header and side information left whole: the decoder then
// finds every frame and decodes noise. The encoder's output differs from one
// run to the next, so the damage keeps to what is the same in every run.
std::string
DamagedFrames(std::string mp3)
{
	static const int kBitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224,
		256, 320, 0};
	static const int kRates[4] = {44100, 48000, 32000, 0};
	size_t at = 0;
	while (at + 4 <= mp3.size()) {
		unsigned char b1 = mp3[at + 1], b2 = mp3[at + 2], b3 = mp3[at + 3];
		bool header = (unsigned char)mp3[at] == 0xff && (b1 & 0xfe) == 0xfa;
		int bitrate = kBitrates[b2 >> 4];
		int rate = kRates[(b2 >> 2) & 3];
		if (!header || bitrate == 0 || rate == 0) {
			at++;
			continue;
		}
		size_t length = 144000 * bitrate / rate + ((b2 >> 1) & 1);
		// Stereo MPEG-1 side information, after a checksum when there is one.
		size_t audio = 4 + ((b1 & 1) == 0 ? 2 : 0) + ((b3 >> 6) == 3 ? 17 : 32);
		if (at >= mp3.size() / 4) {
			for (size_t i = at + audio; i < at + length && i < mp3.size(); i += 7)
				mp3[i] ^= 0x55;
		}
		at += length;
	}
	return mp3;
}


// A run of 0xff bytes early on, which the MP3 decoder cannot find a frame
// header in again.
std::string
Unsynced(std::string mp3)
{
	if (mp3.size() > 6000)
		mp3.replace(2000, 4000, std::string(4000, '\xff'));
	return mp3;
}


// A damaged file is refused in the player's words, whichever part of it
// the decoders stumble on; one cut where its decoder stops only at the end
// plays what it holds.
TEST_F(PlayerRun, DamagedFilesAreRefusedInThePlayersWords)
{
	std::string problem;
	const std::string mp3 = Mp3Song(files / "song.mp3", &problem);
	if (mp3.empty())
		GTEST_SKIP() << "this libsndfile writes no MP3: " << problem;
	std::string unsynced = Unsynced(mp3);
	WriteSoundFile(files / "song.flac", SyntheticMusic(5, 44100), 2, 44100,
		SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
	const std::string flac = ReadFile(files / "song.flac");
	WriteSoundFile(files / "song.ogg", SyntheticMusic(1, 44100), 2, 44100,
		SF_FORMAT_OGG | SF_FORMAT_VORBIS);
	const std::string ogg = ReadFile(files / "song.ogg");
	WriteSoundFile(files / "song.wav", SyntheticMusic(1, 44100), 2, 44100,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	const std::string wav = ReadFile(files / "song.wav");
	std::string text;
	while (text.size() < 4000)
		text += "This is a text, not a sound file.\n";

	const std::string kUnknown = "not a sound file";
	const struct {
		const char* name;
		std::string bytes;
		std::string err;	// empty: plays, exit 0
	} kCases[] = {
		{"text.mp3", text, kUnknown},
		{"text.ogg", text, kUnknown},
		{"text.flac", text, kUnknown},
		// libsndfile said the file was not regular, "possibly a pipe".
		{"head.mp3", mp3.substr(0, 300), kUnknown},
		{"half.mp3", mp3.substr(0, mp3.size() / 2), ""},
		{"unsynced.mp3", unsynced, "is damaged and cannot be decoded past 0:00"},
		{"half.flac", flac.substr(0, flac.size() / 2),
			"is damaged and cannot be decoded past 0:02"},
		{"head.ogg", ogg.substr(0, 100), "Ogg: damaged, cannot be decoded"},
		{"no-data-chunk.wav", wav.substr(0, 30), kUnknown},
		{"half.wav", wav.substr(0, wav.size() / 2), ""},
	};
	for (const auto& test : kCases) {
		std::string path = files / test.name;
		WriteFile(path, test.bytes);
		RunResult result = tunerider.Run({"--fast", "--add-on", "none", path});
		EXPECT_EQ(test.err.empty() ? 0 : 1, result.status) << test.name << ": " << result.err;
		EXPECT_EQ(test.err.empty() ? "" : "tunerider: " + path + ": " + test.err + "\n",
			result.err) << test.name;
	}
}


// At playback pace a file is read and analysed ahead in batches; what the
// titles show, where a damaged file stops and how long it all takes must not
// tell: a song of several batches and one that breaks off midway give the
// titles, the message and the status of a run at full speed, each block in
// its own time.
TEST_F(PlayerRun, AtPlaybackPaceFilesShowWhatAFastRunShows)
{
	const double kSeconds = 1.6;
	WriteSoundFile(files / "song.wav", SyntheticMusic(kSeconds, 44100), 2, 44100,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	WriteSoundFile(files / "whole.flac", SyntheticMusic(2 * kSeconds, 44100), 2, 44100,
		SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
	const std::string flac = ReadFile(files / "whole.flac");
	WriteFile(files / "half.flac", flac.substr(0, flac.size() / 2));

	RunResult fast = tunerider.Run({"--titles", "--fast", files / "song.wav", files / "half.flac"});
	double started = MonotonicSeconds();
	RunResult paced =
		tunerider.Run({"--titles", "--realtime", files / "song.wav", files / "half.flac"});
	double took = MonotonicSeconds() - started;

	EXPECT_EQ(1, fast.status);
	EXPECT_NE(std::string::npos, fast.err.find("half.flac: is damaged and cannot be decoded past"))
		<< fast.err;
	EXPECT_GT(Lines(fast.out).size(), 60u);
	EXPECT_EQ(fast.status, paced.status);
	EXPECT_EQ(fast.err, paced.err);
	EXPECT_EQ(fast.out, paced.out);
	// The song and the half that decodes; only the lower bound, as a loaded
	// machine may take longer.
	EXPECT_GE(took, kSeconds * 1.4);
}


// The MP3 decoder's own notes on damaged frames stay out of standard error:
// what the player says there is its own lines alone.
TEST_F(PlayerRun, DecoderNotesStayOutOfStandardError)
{
	std::string problem;
	const std::string mp3 = Mp3Song(files / "song.mp3", &problem);
	if (mp3.empty())
		GTEST_SKIP() << "this libsndfile writes no MP3: " << problem;
	std::string flipped = DamagedFrames(mp3);
	std::string unsynced = Unsynced(mp3);
	const struct {
		const char* what;
		std::string bytes;
		int status;
	} kCases[] = {
		// The decoder skips the damaged frames and plays on.
		{"damaged frames", flipped, 0},
		{"no frame header found again", unsynced, 1},
	};
	for (const auto& test : kCases) {
		std::string damaged = files / "damaged.mp3";
		WriteFile(damaged, test.bytes);
		RunResult result = tunerider.Run({"--fast", "--add-on", "none", damaged});
		EXPECT_EQ(test.status, result.status) << test.what << ": " << result.err;
		std::vector<std::string> lines = Lines(result.err);
		EXPECT_EQ(test.status == 0 ? 0u : 1u, lines.size()) << test.what << ": " << result.err;
		for (const std::string& line : lines)
			EXPECT_EQ(0u, line.find("tunerider: " + damaged + ": ")) << test.what << ": " << line;
	}
}
