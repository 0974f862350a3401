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

#include "AllocationCounter.h"
#include "AudioSource.h"
#include "Player.h"
#include "PlayerController.h"
#include "TerminalWindow.h"


namespace {

// A number of blocks of one steady tone: the title is set on the first block
// and never changes after it.
class SteadySource : public AudioSource {
public:
	SteadySource(int32 blocks)
		:
		fFramesLeft(blocks * kDefaultBlockFrames)
	{
		fSongName = "steady";
		fTotalFrames = fFramesLeft;
	}

	int32
	Read(short* samples, int32 frames) override
	{
		int32 count = frames < fFramesLeft ? frames : fFramesLeft;
		for (int32 i = 0; i < count * 2; i++)
			samples[i] = (i / 2) % 32 < 16 ? 8000 : -8000;
		fFramesLeft -= count;
		return count;
	}

private:
	int32 fFramesLeft;
};


long
AllocationsToPlay(int32 blocks)
{
	BApplication application("application/x-vnd.pennonscope-test");
	int devNull = open("/dev/null", O_WRONLY);
	TerminalWindowOptions options;
	options.output = devNull;
	options.logTitles = true;
	TerminalWindow* window = new TerminalWindow(options);
	PlayerController controller(nullptr, ProblemReporter());
	std::string reason;
	std::unique_ptr<AddOnFile> addOn = OpenAddOn(PENNONSCOPE_ADDON_PATH, nullptr, &reason);
	EXPECT_TRUE(addOn) << reason;
	long allocations = -1;
	if (addOn) {
		Player player(PlayerOptions(), window, &controller, ProblemReporter());
		EXPECT_TRUE(player.Attach(addOn->Find("Pennonscope"), PENNONSCOPE_ADDON_PATH));
		SteadySource source(blocks);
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


// Reading, analysing, filtering and pacing a block allocate nothing: playing
// ten times as many blocks costs no more allocations than the title change.
TEST(Playback, BlocksAllocateNothingOnceTheTitleIsSet)
{
	long few = AllocationsToPlay(5);
	long many = AllocationsToPlay(50);
	EXPECT_GT(few, 0);
	EXPECT_EQ(few, many);
}
