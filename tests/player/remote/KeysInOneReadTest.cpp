/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Keys that reach the player in one read of its terminal, as a paste, a key
 * macro or a slow ssh link delivers them: every pair of the keys that ask the
 * player or the add-on for something, over a list whose songs differ in rate
 * and channels, silent and through a sound server.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include <sndfile.h>

#include "PulseServer.h"
#include "RunTunerider.h"
#include "SyntheticMusic.h"


namespace {

struct KeyName {
	const char* bytes;
	const char* name;
};

// Each asks for something different: a song, a seek, the pause, the volume,
// mute, a style, downsampling, the gain.
const KeyName kKeys[] = {
	{"n", "n"},
	{"p", "p"},
	{"\033[D", "Left"},
	{"\033[C", "Right"},
	{"\033[A", "Up"},
	{" ", "Space"},
	{"-", "-"},
	{"m", "m"},
	{"]", "]"},
	{"[", "["},
	{"d", "d"},
	{"}", "}"},
};


double
Now()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec + now.tv_nsec / 1e9;
}


// tunerider on a pseudo-terminal of the test's own, so that what the test
// writes in one write is there for the player's one read.
class TerminalPlayer {
public:
	TerminalPlayer(const std::vector<std::string>& arguments)
	{
		std::vector<std::string> words = {TuneriderPath()};
		words.insert(words.end(), arguments.begin(), arguments.end());
		std::vector<char*> argv;
		for (std::string& word : words)
			argv.push_back(&word[0]);
		argv.push_back(nullptr);
		winsize size = {};
		size.ws_col = 160;
		size.ws_row = 24;
		fPid = forkpty(&fTerminal, nullptr, nullptr, &size);
		if (fPid == 0) {
			setenv("TERM", "xterm", 1);
			setenv("LC_ALL", "C.UTF-8", 1);
			execv(argv[0], argv.data());
			_exit(127);
		}
	}

	~TerminalPlayer()
	{
		if (fPid > 0 && !fEnded) {
			kill(fPid, SIGKILL);
			waitpid(fPid, nullptr, 0);
		}
		if (fTerminal >= 0)
			close(fTerminal);
	}

	bool Started() const { return fPid > 0; }

	// Reads what the player writes until it reads keys one by one, as it
	// does once it plays, for a generous time at most.
	bool WaitForKeys()
	{
		for (double until = Now() + 60; Now() < until;) {
			termios mode;
			if (tcgetattr(fTerminal, &mode) == 0 && (mode.c_lflag & ICANON) == 0)
				return true;
			if (!Read(0.01))
				return false;
		}
		return false;
	}

	// Reads what the player writes for seconds, or until text shows.
	bool Read(double seconds, const std::string& text = "")
	{
		for (double until = Now() + seconds; Now() < until;) {
			pollfd wait = {fTerminal, POLLIN, 0};
			if (poll(&wait, 1, 10) <= 0)
				continue;
			char buffer[4096];
			ssize_t count = read(fTerminal, buffer, sizeof(buffer));
			if (count < 0 && errno == EINTR)
				continue;
			if (count <= 0)
				return false;
			fSeen.append(buffer, count);
			if (!text.empty() && fSeen.find(text) != std::string::npos) {
				fSeen.clear();
				return true;
			}
			// Enough to find text in, across two reads.
			if (fSeen.size() > 1 << 16)
				fSeen.erase(0, fSeen.size() - 4096);
		}
		return text.empty();
	}

	// Reads until a line of the status (each drawn over the one before)
	// passes, for seconds at most; the line, or what was read.
	std::string ReadLine(double seconds, const std::function<bool(const std::string&)>& passes)
	{
		std::string line;
		for (double until = Now() + seconds; Now() < until;) {
			pollfd wait = {fTerminal, POLLIN, 0};
			if (poll(&wait, 1, 10) <= 0)
				continue;
			char c;
			ssize_t count = read(fTerminal, &c, 1);
			if (count < 0 && errno == EINTR)
				continue;
			if (count <= 0)
				break;
			if (c != '\r' && c != '\n') {
				line += c;
				continue;
			}
			if (passes(line))
				return line;
			line.clear();
		}
		return line;
	}

	bool Type(const std::string& keys)
	{
		return write(fTerminal, keys.data(), keys.size()) == (ssize_t)keys.size();
	}

	// Still running: not ended by a crash or otherwise.
	bool Running()
	{
		int status;
		if (fEnded || waitpid(fPid, &status, WNOHANG) == 0)
			return !fEnded;
		_Ended(status);
		return false;
	}

	// The exit status, or 128 + the signal, once the player ended; -1 when
	// it did not within a generous time.
	int Finish()
	{
		for (double until = Now() + 60; !fEnded && Now() < until;) {
			Read(0.05);
			Running();
		}
		return fEnded ? fStatus : -1;
	}

private:
	void _Ended(int status)
	{
		fEnded = true;
		fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}

	pid_t fPid = -1;
	int fTerminal = -1;
	bool fEnded = false;
	int fStatus = -1;
	std::string fSeen;
};


class KeysInOneRead : public testing::TestWithParam<bool> {
protected:
	void SetUp() override
	{
		if (GetParam()) {
			fServer.reset(new PulseServer);
			setenv("PULSE_SERVER", fServer->ServerAddress().c_str(), 1);
		}
	}

	// A song of 12 s at rate in channels, the nth written.
	std::string Song(int rate, int channels)
	{
		std::vector<short> samples = SyntheticMusic(12, rate);
		if (channels == 1) {
			for (size_t frame = 0; frame < samples.size() / 2; frame++)
				samples[frame] = samples[2 * frame];
			samples.resize(samples.size() / 2);
		}
		std::string path = fFiles / ("song" + std::to_string(++fWritten) + ".wav");
		WriteSoundFile(path, samples, channels, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
		return path;
	}

	void TearDown() override { unsetenv("PULSE_SERVER"); }

	std::vector<std::string> Arguments(const std::vector<std::string>& songs)
	{
		std::vector<std::string> arguments = {"--settings-dir", fSettings.Path(), "--realtime",
			"--loop", "--sound", GetParam() ? "pulse" : "none"};
		arguments.insert(arguments.end(), songs.begin(), songs.end());
		return arguments;
	}

	// Each song differs from the one before and after it in rate or
	// channels, so that every song change, by one song or two, opens a
	// stream of its own.
	std::vector<std::string> EachOfItsOwn()
	{
		return {Song(44100, 2), Song(22050, 1), Song(48000, 2)};
	}

	std::string StoredStyle()
	{
		Tunerider tunerider(fSettings.Path());
		RunResult shown = tunerider.Run({"settings", "show", "Pennonscope"});
		for (const std::string& line : Lines(shown.out)) {
			if (line.find("\tpnbr:graph\t") != std::string::npos)
				return line;
		}
		return shown.out + shown.err;
	}

	ScratchFolder fSettings;
	ScratchFolder fFiles;
	int fWritten = 0;
	std::unique_ptr<PulseServer> fServer;
};

} // namespace


// Every pair in one write, one pair after the other in one run; the style
// chosen in that run is the one stored.
TEST_P(KeysInOneRead, EveryPairIsSafe)
{
	TerminalPlayer player(Arguments(EachOfItsOwn()));
	ASSERT_TRUE(player.Started());
	ASSERT_TRUE(player.WaitForKeys());
	for (const KeyName& first : kKeys) {
		for (const KeyName& second : kKeys) {
			std::string pair = std::string(first.name) + " " + second.name;
			ASSERT_TRUE(player.Type(std::string(first.bytes) + second.bytes)) << pair;
			// Long enough for the player to carry the pair out, most of the
			// time, before the next comes; one that comes with the pair
			// before is a longer sequence, as safe.
			player.Read(0.03);
			ASSERT_TRUE(player.Running()) << "ended after " << pair;
		}
	}
	// As many ] as [ came in pairs: one more ] is style 1.
	ASSERT_TRUE(player.Type("]"));
	player.Read(0.2);
	ASSERT_TRUE(player.Type("q"));
	EXPECT_EQ(0, player.Finish());
	EXPECT_EQ("style\tpnbr:graph\tint32\t1\tstored", StoredStyle());
}


// A key and q in one read: the player ends as q alone ends it.
TEST_P(KeysInOneRead, AKeyThenQuitEndsTheRun)
{
	std::vector<std::string> songs = EachOfItsOwn();
	for (const char* keys : {"nq", "pq", "\033[Cq", " q", "]q", "qn"}) {
		SCOPED_TRACE(keys);
		TerminalPlayer player(Arguments(songs));
		ASSERT_TRUE(player.Started());
		ASSERT_TRUE(player.WaitForKeys());
		ASSERT_TRUE(player.Type(keys));
		EXPECT_EQ(0, player.Finish());
	}
	// Only the run with ] changed the style.
	EXPECT_EQ("style\tpnbr:graph\tint32\t1\tstored", StoredStyle());
}


// A seek that comes with a skip is a seek in the song skipped to, whether it
// plays on in the same stream or needs one of its own, and whether the two
// come in one read or one after the other, before the song is heard.
TEST_P(KeysInOneRead, ASeekWithASkipSeeksInTheNextSong)
{
	TerminalPlayer player(Arguments({Song(44100, 2), Song(44100, 2), Song(22050, 1)}));
	ASSERT_TRUE(player.Started());
	ASSERT_TRUE(player.WaitForKeys());
	const struct {
		const char* place;
		bool oneWrite;
	} kSteps[] = {{"2/3 ", true}, {"3/3 ", false}, {"1/3 ", true}, {"2/3 ", false}};
	for (const auto& step : kSteps) {
		if (step.oneWrite) {
			ASSERT_TRUE(player.Type("n\033[C"));
		} else {
			// Apart by enough for the keys to be read apart, and the skip
			// carried out alone, well before a sound server plays the song.
			ASSERT_TRUE(player.Type("n"));
			usleep(5000);
			ASSERT_TRUE(player.Type("\033[C"));
		}
		// The song plays on from 5 s in. The line that first shows it keeps
		// the time of the song before; after that it may show its start for
		// a moment (heard until the second key came), then the seek's jump.
		// Lost, the song would play from its start, a second at a time.
		std::string place = step.place;
		bool changed = false;
		bool jumped = false;
		int shown = -1;
		std::string line = player.ReadLine(60, [&](const std::string& line) {
			size_t length = line.find(" / 0:12");
			if (line.find(place) == std::string::npos || length == std::string::npos || length < 4)
				return false;
			if (!changed) {
				changed = true;
				return false;
			}
			int second = atoi(line.c_str() + length - 2);
			jumped = jumped || (shown < 0 ? second >= 5 : second - shown >= 4);
			shown = second;
			return second >= 6;
		});
		EXPECT_TRUE(jumped) << place << (step.oneWrite ? " in one write: " : " in two: ") << line;
	}
	ASSERT_TRUE(player.Type("q"));
	EXPECT_EQ(0, player.Finish());
}


INSTANTIATE_TEST_SUITE_P(Sound, KeysInOneRead, testing::Values(false, true),
	[](const testing::TestParamInfo<bool>& info) {
		return info.param ? "PulseServer" : "NoSound";
	});
