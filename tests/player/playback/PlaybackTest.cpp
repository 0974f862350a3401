/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's own loop, with the built add-on: what it costs per block.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <Application.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "analysis/PlayerController.h"
#include "settings/SettingsKeeper.h"
#include "base/Clock.h"
#include "input/AudioSource.h"
#include "output/TerminalWindow.h"
#include "playback/Player.h"


namespace {

// A number of blocks of one steady tone: the title is set on the first block
// and never changes after it. Alternating, every other block is silent, so
// that the title changes on every block. With quiet blocks, the first of
// them are silent and noise follows them, whose bargraph of full bands makes
// a title longer than any before, late.
class SteadySource : public AudioSource {
public:
	SteadySource(int32 blocks, bool alternating, int32 quiet = 0)
		:
		fFramesLeft(blocks * kDefaultBlockFrames),
		fAlternating(alternating),
		fQuiet(quiet),
		fBlock(0)
	{
		fSongName = "steady";
		fTotalFrames = fFramesLeft;
	}

	int32
	Read(short* samples, int32 frames) override
	{
		int32 count = frames < fFramesLeft ? frames : fFramesLeft;
		int32 block = fBlock++;
		short level = (fAlternating && block % 2 == 1) || block < fQuiet ? 0 : 8000;
		for (int32 i = 0; i < count * 2; i++) {
			if (fQuiet > 0 && block >= fQuiet) {
				fNoise = fNoise * 1103515245 + 12345;
				samples[i] = (short)((int32)(fNoise >> 16) % 16000 - 8000);
			} else
				samples[i] = (i / 2) % 32 < 16 ? level : -level;
		}
		fFramesLeft -= count;
		return count;
	}

private:
	int32 fFramesLeft;
	bool fAlternating;
	int32 fQuiet;
	int32 fBlock;
	uint32 fNoise = 1;
};


// With every output of the terminal window: the title log (escaped, or as a
// terminal shows it), the title bar and the status line.
long
AllocationsToPlay(int32 blocks, bool alternating, bool logAsShown, bool realtime,
	int32 quiet = 0)
{
	BApplication application("application/x-vnd.pennonscope-test");
	int devNull = open("/dev/null", O_WRONLY);
	TerminalWindowOptions options;
	options.output = devNull;
	options.logTitles = true;
	options.logAsShown = logAsShown;
	options.terminalTitle = true;
	options.statusLine = true;
	TerminalWindow* window = new TerminalWindow(options);
	SettingsKeeper settings(nullptr, ProblemReporter());
	PlayerController controller(settings);
	std::string reason;
	std::unique_ptr<AddOnFile> addOn = OpenAddOn(PENNONSCOPE_ADDON_PATH, nullptr, &reason);
	EXPECT_TRUE(addOn) << reason;
	long allocations = -1;
	if (addOn) {
		PlayerOptions playerOptions;
		playerOptions.realtime = realtime;
		Player player(playerOptions, window, &controller, ProblemReporter());
		EXPECT_TRUE(player.Attach(addOn->Find("Pennonscope"), PENNONSCOPE_ADDON_PATH));
		SteadySource source(blocks, alternating, quiet);
		long before = AllocationCount();
		EXPECT_TRUE(player.Play(source, "steady"));
		allocations = AllocationCount() - before;
		EXPECT_EQ(blocks, player.BlocksHanded());
		player.Detach();
	}
	addOn.reset();
	delete window;
	close(devNull);
	return allocations;
}

} // namespace


// Reading, analysing, filtering, pacing and showing a block allocate nothing,
// a changed title included: playing ten times as many blocks costs no more
// allocations than starting does.
TEST(Playback, BlocksAllocateNothingEvenWhenTheTitleChanges)
{
	struct Case {
		bool alternating;
		bool logAsShown;
		bool realtime;	// read and analysed ahead, a block at a time handed on
	};
	for (Case test : {Case{false, false, false}, Case{true, false, false},
			 Case{true, true, false}, Case{true, false, true}}) {
		long few = AllocationsToPlay(5, test.alternating, test.logAsShown, test.realtime);
		long many = AllocationsToPlay(50, test.alternating, test.logAsShown, test.realtime);
		EXPECT_GT(few, 0);
		EXPECT_EQ(few, many) << (test.alternating ? "title changing every block" : "steady title")
							 << (test.logAsShown ? ", logged as shown" : "")
							 << (test.realtime ? ", at playback pace" : "");
	}	// The longest title comes late, after short ones: its storage was made as
	// the song began, as for a song that stays silent.
	for (bool logAsShown : {false, true}) {
		EXPECT_EQ(AllocationsToPlay(50, false, logAsShown, false, 50),
			AllocationsToPlay(50, false, logAsShown, false, 25))
			<< "a title longer than any before, late in the song"
			<< (logAsShown ? ", logged as shown" : "");
	}
}


// At playback pace a file is read ahead in batches; a pause still holds the
// blocks back for as long as it lasts, and playing on hands every block over
// once, each after the pause in its own time.
TEST(Playback, APauseAtPlaybackPaceHoldsTheBlocksBackUntilPlayingOn)
{
	const int32 kBlocks = 40;
	BApplication application("application/x-vnd.pennonscope-test");
	int ends[2];
	ASSERT_EQ(0, pipe(ends));
	TerminalWindowOptions options;
	options.output = ends[1];
	options.logTitles = true;
	TerminalWindow* window = new TerminalWindow(options);
	std::atomic<int> lines(0);
	std::thread reader([&]() {
		char bytes[4096];
		ssize_t count;
		while ((count = read(ends[0], bytes, sizeof(bytes))) > 0) {
			for (ssize_t i = 0; i < count; i++) {
				if (bytes[i] == '\n')
					lines++;
			}
		}
	});
	SettingsKeeper settings(nullptr, ProblemReporter());
	PlayerController controller(settings);
	std::string reason;
	std::unique_ptr<AddOnFile> addOn = OpenAddOn(PENNONSCOPE_ADDON_PATH, nullptr, &reason);
	ASSERT_TRUE(addOn) << reason;
	PlayerOptions playerOptions;
	playerOptions.realtime = true;
	int pausedLines = -1;
	int stillPausedLines = -2;
	double started = MonotonicSeconds();
	{
		Player player(playerOptions, window, &controller, ProblemReporter());
		ASSERT_TRUE(player.Attach(addOn->Find("Pennonscope"), PENNONSCOPE_ADDON_PATH));
		SteadySource source(kBlocks, true);
		std::thread playing([&]() { EXPECT_TRUE(player.Play(source, "steady")); });
		// Six blocks in: past the first batch, inside the second.
		usleep(6 * 23220);
		player.TogglePause();
		// The block already waiting for its time may still go; then nothing.
		usleep(150000);
		pausedLines = lines.load();
		usleep(300000);
		stillPausedLines = lines.load();
		player.TogglePause();
		playing.join();
		player.Detach();
	}
	double took = MonotonicSeconds() - started;
	window->Finish();
	close(ends[1]);
	reader.join();
	close(ends[0]);
	delete window;
	addOn.reset();

	EXPECT_EQ(pausedLines, stillPausedLines);
	// A line a block (the title changes every one), and the reset title.
	EXPECT_EQ(kBlocks + 1, lines.load());
	EXPECT_GE(took, kBlocks * 1024.0 / 44100 + 0.45 * 0.9);
}
