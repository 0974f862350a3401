/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * From magnitudes to the window title, through the loaded add-on.
 */
#include <gtest/gtest.h>

#include <string>

#include "AddOnHarness.h"
#include "AllocationCounter.h"


namespace {

const std::string kSpaces(20, ' ');


std::string
Repeat(const std::string& glyph, int count)
{
	std::string text;
	for (int i = 0; i < count; i++)
		text += glyph;
	return text;
}


BMessage
Settings(int32 graph, bool trBefore, bool titleBefore, bool fft, bool trAfter, bool titleAfter,
	int32 downSample = 0)
{
	BMessage settings;
	settings.AddInt32("pnbr:graph", graph);
	settings.AddBool("pnbr:showtrb4", trBefore);
	settings.AddBool("pnbr:showttlb4", titleBefore);
	settings.AddBool("pnbr:showfft", fft);
	settings.AddBool("pnbr:showtraf", trAfter);
	settings.AddBool("pnbr:showttlaf", titleAfter);
	settings.AddInt32("pnbr:down_sample", downSample);
	return settings;
}


// One band lit by the magnitudes given for its first bin and the rest of its
// bins; every other band silent. The bargraph is read from the title with only
// the bargraph shown.
struct BandCase {
	int band;
	uint16 firstBin;
	uint16 otherBins;
	int32 style;
	const char* glyph;
	const char* silentGlyph;
};

class Bands : public ::testing::TestWithParam<BandCase> {};

TEST_P(Bands, FoldMagnitudesIntoGlyphs)
{
	const BandCase& test = GetParam();
	PlayerFixture player;
	player.Store(Settings(test.style, false, false, true, false, false));
	player.Create();

	int start = test.band * (test.band + 5) / 2;
	player.controller.magnitudes[start] = test.firstBin;
	for (int i = 1; i < test.band + 3; i++)
		player.controller.magnitudes[start + i] = test.otherBins;
	// Past the 250 magnitudes the bands cover, nothing may count.
	for (int i = 250; i < 512; i++)
		player.controller.magnitudes[i] = 65535;
	player.FileChange("refresh");
	player.Block();

	std::string expected = Repeat(test.silentGlyph, test.band) + test.glyph
		+ Repeat(test.silentGlyph, 19 - test.band);
	EXPECT_EQ(player.Title(), expected);
}

INSTANTIATE_TEST_SUITE_P(Renderer, Bands,
	::testing::Values(
		// Band 0: three bins of 30000 sum to 90000, level 43, index 2 of six.
		BandCase{0, 30000, 30000, 0, "\xE0\x84\xB1", " "},
		// Band 0 tops out at level 95, index 4 of six.
		BandCase{0, 65535, 65535, 0, "\xE0\x81\x89", " "},
		// Band 1 at full scale is held at level 110: the last of six glyphs.
		BandCase{1, 65535, 65535, 0, "\xE0\x84\xB0", " "},
		// Band 10 (divisor 1148): level 20 is index 0, level 21 index 1.
		BandCase{10, 20 * 1148 + 1147, 0, 0, " ", " "},
		BandCase{10, 21 * 1148, 0, 0, ".", " "},
		// Band 19 (divisor 338): 37180 is level 110; ten glyphs reach "8", not "9".
		BandCase{19, 37180 - 2 * 21, 2, 9, "8", "0"},
		// Band 2 (divisor 1868) at 105 × 1868 reaches the last of six glyphs.
		BandCase{2, 105 * 1868 - 4 * 40000, 40000, 1, "\xE0\x81\x89", " "},
		// Nine glyphs: level 110 is index 7, so the ninth glyph never shows.
		BandCase{1, 65535, 65535, 8, "e", "T"},
		// Band 5 (divisor 1598): three glyphs reach the last one from level 84.
		BandCase{5, 84 * 1598 - 7 * 16000, 16000, 7, "\xE0\x81\xBF", "\xE0\x81\x9F"},
		BandCase{5, 84 * 1598 - 7 * 16000 - 1, 16000, 7, "\xE2\x80\x93", "\xE0\x81\x9F"},
		// An empty lowest glyph adds nothing for the silent bands.
		BandCase{5, 84 * 1598 - 7 * 16000, 16000, 15, "|", ""}));


struct TitleCase {
	bool trBefore, titleBefore, fft, trAfter, titleAfter;
	const char* name;
	std::string expected;
};

class Titles : public ::testing::TestWithParam<TitleCase> {};

TEST_P(Titles, JoinTheEnabledPartsInOrder)
{
	const TitleCase& test = GetParam();
	PlayerFixture player;
	player.Store(Settings(0, test.trBefore, test.titleBefore, test.fft, test.trAfter,
		test.titleAfter));
	player.Create();
	player.window->SetTitle("before");
	player.FileChange(test.name);
	player.Block();
	EXPECT_EQ(player.Title(), test.expected);
}

INSTANTIATE_TEST_SUITE_P(Renderer, Titles,
	::testing::Values(
		TitleCase{true, false, true, false, false, "Song", "TuneRider - " + kSpaces},
		TitleCase{false, false, true, false, false, "Song", kSpaces},
		TitleCase{true, true, true, true, true, "Song",
			"TuneRider - Song - " + kSpaces + " - TuneRider - Song"},
		TitleCase{false, true, false, true, false, "Song", "Song - TuneRider"},
		TitleCase{false, false, false, false, true, "Song", "Song"},
		TitleCase{false, false, false, false, false, "Song", ""},
		// An absent name still counts for the separators.
		TitleCase{true, true, true, false, false, nullptr, "TuneRider -  - " + kSpaces},
		TitleCase{false, false, true, false, true, nullptr, kSpaces + " - "}));


TEST(Renderer, AsksForMode3WithTheBlockAsHanded)
{
	PlayerFixture player;
	player.Create();
	player.Block();
	EXPECT_EQ(player.asked.lastMode, 3);
	EXPECT_EQ(player.asked.lastSamples, player.samples);
}


TEST(Renderer, UnchangedBargraphSetsTheTitleOnce)
{
	PlayerFixture player;
	player.Create();
	player.Blocks(5);
	EXPECT_EQ(player.window->titleChanges, 1);
	EXPECT_EQ(player.asked.calls, 5);

	player.controller.magnitudes[0] = 65535;
	player.controller.magnitudes[1] = 65535;
	player.Blocks(3);
	EXPECT_EQ(player.window->titleChanges, 2);
	EXPECT_EQ(player.Title(), "TuneRider - \xE0\x82\xA1" + std::string(19, ' '));
}


TEST(Renderer, NewInstanceRetitlesItsFirstBlock)
{
	// The instance made after a destroy takes the memory the last one had; the
	// same levels in the same style must not pass for a bargraph it showed.
	PlayerFixture player;
	player.controller.magnitudes[0] = 65535;
	player.controller.magnitudes[1] = 65535;
	const std::string expected = "TuneRider - \xE0\x82\xA1" + std::string(19, ' ');
	for (int instance = 0; instance < 3; instance++) {
		player.Create();
		player.Blocks(2);
		EXPECT_EQ(player.Title(), expected) << "instance " << instance;
		EXPECT_EQ(player.window->titleChanges, 2 * instance + 1) << "instance " << instance;
		player.Destroy();
		EXPECT_EQ(player.Title(), "TuneRider");
	}
}


TEST(Renderer, EmptyBargraphSetsNoTitleUntilARefresh)
{
	PlayerFixture player;
	player.Store(Settings(13, true, false, true, false, false));
	player.Create();
	player.Blocks(3);
	EXPECT_EQ(player.window->titleChanges, 0);

	player.FileChange("Song");
	player.Block();
	EXPECT_EQ(player.Title(), "TuneRider - ");
	player.Blocks(3);
	EXPECT_EQ(player.window->titleChanges, 1);
}


TEST(Renderer, HiddenBargraphNeverAsksForMagnitudes)
{
	PlayerFixture player;
	player.Store(Settings(0, true, false, false, false, true));
	player.Create();
	player.Blocks(3);
	EXPECT_EQ(player.window->titleChanges, 0);
	player.FileChange("Song");
	player.Blocks(3);
	EXPECT_EQ(player.Title(), "TuneRider - Song");
	EXPECT_EQ(player.window->titleChanges, 1);
	EXPECT_EQ(player.asked.calls, 0);
}


TEST(Cadence, DownsamplingWorksOneBlockInFour)
{
	PlayerFixture player;
	player.Store(Settings(0, true, false, true, false, false, 1));
	player.Create();
	player.Blocks(3);
	EXPECT_EQ(player.asked.calls, 0);
	player.Block();
	EXPECT_EQ(player.asked.calls, 1);
	player.Blocks(4);
	EXPECT_EQ(player.asked.calls, 2);
}


TEST(Cadence, RefreshWorksTheNextBlockAndKeepsTheCount)
{
	PlayerFixture player;
	player.Store(Settings(0, true, false, true, false, false, 1));
	player.Create();
	player.Block();
	player.FileChange("Song");
	player.Block();
	EXPECT_EQ(player.asked.calls, 1) << "block 2 is worked for the refresh";
	player.Block();
	EXPECT_EQ(player.asked.calls, 1);
	player.Block();
	EXPECT_EQ(player.asked.calls, 2) << "block 4 is worked all the same";
}


TEST(Cadence, StoredCadenceTwoWorksEverySeventhBlock)
{
	PlayerFixture player;
	player.Store(Settings(0, true, false, true, false, false, 2));
	player.Create();
	player.Blocks(6);
	EXPECT_EQ(player.asked.calls, 0);
	player.Block();
	EXPECT_EQ(player.asked.calls, 1);
	player.Blocks(7);
	EXPECT_EQ(player.asked.calls, 2);
}


TEST(Cadence, CounterRunsOnAcrossInstances)
{
	PlayerFixture player;
	player.Store(Settings(0, true, false, true, false, false, 1));
	player.Create();
	player.Blocks(2);
	player.Destroy();
	player.Create();
	player.Blocks(2);
	EXPECT_EQ(player.asked.calls, 1);
}


TEST(Failures, MissingMagnitudesLeaveTheTitleAndTheRefreshPending)
{
	PlayerFixture player;
	player.Create();
	player.Block();
	player.FileChange("Song");
	player.controller.answerNull = true;
	player.Blocks(2);
	EXPECT_EQ(player.window->titleChanges, 1);

	player.controller.answerNull = false;
	player.window->SetTitle("stale");
	player.Block();
	EXPECT_EQ(player.Title(), "TuneRider - " + kSpaces)
		<< "the pending refresh retitles although the bargraph is unchanged";
}


TEST(Failures, RefusedLockRetriesOnTheNextWorkedBlock)
{
	PlayerFixture player;
	player.Create();
	player.window->SetLockRefused(true);
	player.Block();
	EXPECT_EQ(player.window->titleChanges, 0);
	player.window->SetLockRefused(false);
	player.Block();
	EXPECT_EQ(player.window->titleChanges, 1);
	EXPECT_EQ(player.Title(), "TuneRider - " + kSpaces);
}


TEST(Failures, NoMainWindowUsesUpTheRefresh)
{
	PlayerFixture player;
	player.Create();
	delete player.window;
	player.window = nullptr;
	player.Block();
	player.window = new TitleWindow();
	player.Blocks(2);
	EXPECT_EQ(player.window->titleChanges, 0) << "the bargraph counts as shown";
	player.controller.magnitudes[0] = 65535;
	player.Block();
	EXPECT_EQ(player.window->titleChanges, 1);
}


TEST(AudioPath, NoBlockAllocates)
{
	PlayerFixture player;
	player.Store(Settings(0, true, true, true, true, true, 1));
	player.Create();
	// The window's copy of the title is the platform's business: given room
	// for every title here at the start, it needs no more.
	player.window->SetTitle(std::string(1000, 'x').c_str());
	player.FileChange("Song");

	long before = AllocationCount();
	player.Block();
	EXPECT_EQ(player.window->titleChanges, 2);
	EXPECT_EQ(AllocationCount() - before, 0) << "the first title";

	player.Blocks(2);
	EXPECT_EQ(player.asked.calls, 1);
	EXPECT_EQ(AllocationCount() - before, 0) << "skipped blocks";

	player.Blocks(8);
	EXPECT_EQ(player.asked.calls, 3);
	EXPECT_EQ(player.window->titleChanges, 2);
	EXPECT_EQ(AllocationCount() - before, 0) << "unchanged bargraphs";

	player.controller.magnitudes[0] = 65535;
	player.Blocks(4);
	EXPECT_EQ(player.window->titleChanges, 3);
	EXPECT_EQ(AllocationCount() - before, 0) << "a changed bargraph";

	// The song change copies the name, which the counter sees; the longer
	// titles it brings fit in room made then.
	const std::string name(150, 'n');
	player.FileChange(name.c_str());
	long changed = AllocationCount();
	EXPECT_GT(changed - before, 0);
	player.Block();
	EXPECT_EQ(AllocationCount() - changed, 0) << "the title of a longer name";
	EXPECT_EQ(player.window->titleChanges, 4);
	const std::string title = player.Title();
	EXPECT_EQ(0u, title.find("TuneRider - " + name + " - ")) << title;
	EXPECT_EQ(title.size() - name.size() - 15, title.rfind(" - TuneRider - " + name)) << title;
}

} // namespace
