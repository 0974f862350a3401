/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Playback pace: the clock output's decisions on a clock of the test's own, and the
 * player held to playback pace by the real clock, from a file and from a pipe
 * that has everything at once.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <thread>

#include <Application.h>

#include "analysis/PlayerController.h"
#include "settings/SettingsKeeper.h"
#include "base/Clock.h"
#include "input/AudioSource.h"
#include "output/ClockOutput.h"
#include "output/TerminalWindow.h"
#include "playback/Player.h"
#include "RunTunerider.h"
#include "Tmux.h"


namespace {

const int64 kMillisecond = 1000000;
const int32 kRate = 1000;
// At 1000 Hz a frame is a millisecond.
const int64 kBlock = 20;


// The clock output on a clock that moves only when told to, or when the
// player sleeps.
class ClockedOutput : public ClockOutput {
public:
	int64 fNow = 1000 * kMillisecond;
	int fSleeps = 0;

protected:
	int64 _Now() const override { return fNow; }

	void
	_Sleep(int64 nanoseconds) override
	{
		fSleeps++;
		fNow += nanoseconds;
	}
};


struct Step {
	int64 readMilliseconds;		// how long the read took
	bool sleeps;				// whether the pacer then sleeps
};


// Plays source at playback pace with no add-on; returns the seconds it took.
double
SecondsToPlay(AudioSource& source)
{
	BApplication application("application/x-vnd.pennonscope-test");
	int devNull = open("/dev/null", O_WRONLY);
	TerminalWindowOptions windowOptions;
	windowOptions.output = devNull;
	TerminalWindow* window = new TerminalWindow(windowOptions);
	SettingsKeeper settings(nullptr, ProblemReporter());
	PlayerController controller(settings);
	PlayerOptions options;
	options.realtime = true;
	double took;
	{
		Player player(options, window, &controller, ProblemReporter());
		double started = MonotonicSeconds();
		EXPECT_TRUE(player.Play(source, "test"));
		took = MonotonicSeconds() - started;
		EXPECT_GT(player.BlocksHanded(), 0);
	}
	delete window;
	close(devNull);
	return took;
}

} // namespace


// Each row is one block: block n is due when n blocks have played, so the
// first is due at the start and each after it 20 ms later. Each is read as
// the player reads it: once the output says it takes one, the read taking as
// long as the row says; the player then sleeps while the output says the
// block is not heard yet.
TEST(Pacing, HoldsBackOnlyBlocksThatCameEarlyOfTheirOwn)
{
	const struct {
		const char* name;
		bool realtime;
		int64 liveLead;
		std::vector<Step> steps;
	} cases[] = {
		{"as fast as possible", false, kBlock, {{0, false}, {0, false}, {0, false}}},
		{"a file", true, 0, {{0, false}, {0, true}, {0, true}, {5, true}}},
		{"a file that takes longer than a block to read", true, 0,
			{{0, false}, {30, false}, {5, true}}},
		// A writer at playback pace, a little ahead of the player's clock: the
		// read waits for each block until shortly before it is due.
		{"a live writer at playback pace", true, kBlock,
			{{0, false}, {15, false}, {20, false}, {20, false}}},
		// A pipe that holds everything at once is paced like a file.
		{"a live source with everything there", true, kBlock,
			{{0, false}, {0, true}, {0, true}}},
		// Faster than playback, though each read waits a little: held to at
		// most a block ahead.
		{"a live source running ahead", true, kBlock,
			{{0, false}, {1, false}, {1, true}, {1, false}, {1, true}}},
		// Not live: a read that waited is no reason to hand a block early.
		{"a slow file", true, 0, {{0, false}, {15, true}, {15, true}}},
	};
	for (const auto& test : cases) {
		ClockedOutput output;
		ClockOutputOptions options;
		options.realtime = test.realtime;
		// As the player has it: each block is read as the one before it is
		// first heard.
		options.depth = 2 * kBlock;
		options.refillBelow = kBlock;
		options.liveLead = test.liveLead;
		output.SetOptions(options);
		std::string none;
		ASSERT_TRUE(output.Open("test", kRate, 2, false, &none));
		int64 start = output.fNow;
		for (size_t block = 0; block < test.steps.size(); block++) {
			const Step& step = test.steps[block];
			int64 due = (int64)block * kBlock;
			// The block before is heard, and the next one is read.
			while (output.Writable() < kBlock)
				output.Sleep(FramesToNanoseconds(1, kRate));
			int sleeps = output.fSleeps;
			output.fNow += step.readMilliseconds * kMillisecond;
			ASSERT_TRUE(output.Write(nullptr, kBlock));
			while (output.Heard() < due)
				output.Sleep(FramesToNanoseconds(due - output.Heard(), kRate));
			EXPECT_EQ(step.sleeps, output.fSleeps > sleeps) << test.name << ", block " << block;
			// Whatever was decided, a file's block never goes before it is due,
			// nor a live source's more than the lead before.
			int64 earliest = due - (test.liveLead > 0 ? test.liveLead : 0);
			if (test.realtime) {
				EXPECT_GE(output.fNow - start, earliest * kMillisecond) << test.name << ", "
																		<< block;
			}
		}
	}
}


// A deep read-ahead is refilled in batches: once all but the last block were
// heard, the output takes blocks until it holds its whole depth again, on one
// wake-up, rather than a block or two on each.
TEST(Pacing, ADeepReadAheadIsRefilledInWholeBatches)
{
	ClockedOutput output;
	ClockOutputOptions options;
	options.depth = 8 * kBlock;
	options.refillBelow = kBlock;
	output.SetOptions(options);
	std::string problem;
	ASSERT_TRUE(output.Open("test", kRate, 2, false, &problem));
	short samples[2 * kBlock] = {};
	// Blocks written while the output takes them, each read taking a
	// millisecond: a frame is heard meanwhile.
	auto batch = [&]() {
		int written = 0;
		while (output.Writable() >= kBlock && written < 100) {
			EXPECT_TRUE(output.Write(samples, kBlock));
			output.fNow += kMillisecond;
			written++;
		}
		return written;
	};
	const struct {
		int64 playedBlocks;	  // the clock moved on by as many blocks first
		int written;		  // blocks the output then took
	} steps[] = {
		{0, 8},
		{1, 0},
		{5, 0},	  // two blocks still queued
		{1, 7},	  // one: refilled to the whole depth
		{6, 0},
		{0, 0},
	};
	for (const auto& step : steps) {
		SCOPED_TRACE(step.playedBlocks);
		output.fNow += step.playedBlocks * kBlock * kMillisecond;
		EXPECT_EQ(step.written, batch());
	}
}


// Half a second of audio takes at least about half a second to play, from a
// file and from a pipe written far faster than that. Only the
// lower bound is checked: a loaded machine may take longer.
TEST(Pacing, PlaybackPaceHoldsForFilesAndForPipesThatRunAhead)
{
	const int32 kFrames = 22050;
	std::string bytes(kFrames * 4, '\0');
	for (int32 i = 0; i < kFrames * 2; i++)
		bytes[2 * i + 1] = (char)(i % 64 < 32 ? 0x10 : 0xf0);
	ScratchFolder folder;
	WriteFile(folder / "song.raw", bytes);

	int file = open((folder / "song.raw").c_str(), O_RDONLY);
	ASSERT_GE(file, 0);
	std::unique_ptr<AudioSource> fromFile = OpenRawPcm(file, "song", 44100, 2);
	EXPECT_FALSE(fromFile->Live());
	EXPECT_GE(SecondsToPlay(*fromFile), 0.45);
	close(file);

	int ends[2];
	ASSERT_EQ(0, pipe(ends));
	// A writer far ahead of playback, held back only by the pipe's size.
	std::thread writer([&]() {
		size_t written = 0;
		while (written < bytes.size()) {
			ssize_t count = write(ends[1], bytes.data() + written, bytes.size() - written);
			if (count <= 0)
				break;
			written += count;
		}
		close(ends[1]);
	});
	std::unique_ptr<AudioSource> fromPipe = OpenRawPcm(ends[0], "song", 44100, 2);
	EXPECT_TRUE(fromPipe->Live());
	EXPECT_GE(SecondsToPlay(*fromPipe), 0.45);
	writer.join();
	close(ends[0]);
}


namespace {

// Waits up to a generous time for a file the shell writes when the player
// ended; its content, the exit status, or empty.
std::string
WaitForStatus(const std::string& done)
{
	for (int tries = 0; tries < 200 && !FileExists(done); tries++)
		usleep(50000);
	return FileExists(done) ? ReadFile(done) : std::string();
}

} // namespace


// q and Ctrl-C end playback at once whatever the source is doing: waiting
// for a writer that never writes, or for a block that lasts seconds; and the
// played time is what was heard, not the length of the block.
TEST(Pacing, KeysActAtOnceWhateverTheSourceDoes)
{
	int status;
	Command({"tmux", "-V"}, &status);
	ASSERT_EQ(0, status) << "tmux is needed (scripts/bootstrap installs it)";
	ScratchFolder files;
	ASSERT_EQ(0, mkfifo((files / "spectrum.fifo").c_str(), 0600));
	ASSERT_EQ(0, mkfifo((files / "stdin.fifo").c_str(), 0600));
	std::vector<short> tone(8000 * 20);
	for (size_t i = 0; i < tone.size(); i++)
		tone[i] = (short)(i % 16 < 8 ? 8000 : -8000);
	WriteSoundFile(files / "8k.wav", tone, 1, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	WriteSoundFile(files / "1hz.wav", std::vector<short>(30, 4000), 1, 1,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16);

	const struct {
		const char* name;
		const char* command;
		const char* key;
		const char* status;
	} cases[] = {
		// Open for writing too, so that it never ends, and nothing comes.
		{"standard input that stalled",
			"exec 3<>\"$2/stdin.fifo\"; \"$0\" --settings-dir \"$1\" - <&3", "q", "0\n"},
		// What was written plays, then nothing more comes: a read waits,
		// at a frame's edge or with a frame cut.
		{"standard input that stalled after some data",
			"exec 3<>\"$2/stdin.fifo\"; head -c 100000 /dev/urandom >&3 & "
			"\"$0\" --settings-dir \"$1\" --sound none - <&3", "q", "0\n"},
		{"standard input that stalled in a frame",
			"exec 3<>\"$2/stdin.fifo\"; head -c 100001 /dev/urandom >&3 & "
			"\"$0\" --settings-dir \"$1\" --sound none - <&3", "q", "0\n"},
		{"a FIFO nobody writes", "\"$0\" --settings-dir \"$1\" --spectrum \"$2/spectrum.fifo\"",
			"q", "0\n"},
		{"blocks of 8 s", "\"$0\" --settings-dir \"$1\" --sound none --block-frames 65536 "
						  "\"$2/8k.wav\"", "q", "0\n"},
		{"a block of 1024 s", "\"$0\" --settings-dir \"$1\" --sound none \"$2/1hz.wav\"", "q",
			"0\n"},
		// The shell leaves Ctrl-C to the player, to be there for its status.
		{"a block of 1024 s, Ctrl-C",
			"trap '' INT; \"$0\" --settings-dir \"$1\" --sound none \"$2/1hz.wav\"", "C-c",
			"130\n"},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.name);
		std::string done = files / "done";
		unlink(done.c_str());
		TmuxServer tmux;
		ASSERT_EQ(0, tmux.Start({"sh", "-c", std::string(test.command) + "; echo $? > \"$3\"",
								 TuneriderPath(), files / "settings", files.Path(), done},
						 120, 10));
		ASSERT_TRUE(tmux.WaitForScreen("q: quit")) << tmux.Screen();
		// Long enough for the player to wait in its read or its sleep.
		usleep(1500000);
		std::string screen = tmux.Screen();
		if (std::string(test.name).find("1024 s") != std::string::npos) {
			// A second or two of thirty are heard, not the block's end.
			EXPECT_NE(std::string::npos, screen.find("0:01 / 0:30")) << screen;
		}
		tmux.SendKeys({test.key});
		EXPECT_EQ(test.status, WaitForStatus(done)) << tmux.Screen();
	}
}
