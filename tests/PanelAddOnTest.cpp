/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The panel as a player gets it: through the loaded add-on's operations
 * record, in a window of its own, while blocks are rendered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <Box.h>
#include <CheckBox.h>
#include <RadioButton.h>
#include <Window.h>

#include "AddOnHarness.h"
#include "PanelWindow.h"
#include <InputEvents.h>


namespace {

const std::string kZeros(20, '0');
const std::string kSpaces(20, ' ');


using PanelWindow = RunningPanel;


TEST(PanelThroughTheAddOn, ClicksShowInTheTitleOnTheNextBlock)
{
	PlayerFixture player;
	ASSERT_NE(player.Create(), nullptr);
	player.FileChange("Song");
	player.Block();
	ASSERT_EQ(player.Title(), "TuneRider - " + kSpaces);

	BView* panel = player.Ops()->configure(nullptr);
	ASSERT_NE(panel, nullptr);
	EXPECT_EQ(player.window->titleChanges, 1) << "opening the panel changes nothing";
	{
		PanelWindow window(panel);
		EXPECT_EQ(dynamic_cast<BBox*>(panel->ChildAt(1))->LabelView(), window.Control("showFFT"));
		EXPECT_NE(dynamic_cast<BRadioButton*>(window.Style(9)), nullptr);

		PostClick(window.Style(9));
		PostClick(window.Control("showTitle"));
		PostClick(window.Control("showTRBefore"));
		ASSERT_TRUE(Sync(window.Window()));
		EXPECT_EQ(player.Title(), "TuneRider - " + kSpaces) << "nothing before the next block";
		player.Block();
		EXPECT_EQ(player.Title(), kZeros + " - Song");

		// A click on the style that is on sends nothing; an update that
		// changes nothing still redoes the title.
		PostClick(window.Style(9));
		ASSERT_TRUE(Sync(window.Window()));
		int unchanged = player.window->titleChanges;
		player.Block();
		EXPECT_EQ(player.window->titleChanges, unchanged);
		window.Window()->PostMessage('updt', panel);
		ASSERT_TRUE(Sync(window.Window()));
		int changes = player.window->titleChanges;
		player.Block();
		EXPECT_EQ(player.window->titleChanges, changes + 1);
		EXPECT_FALSE(player.window->retitledUnlocked);
	}

	// The panel's settings are the ones stored.
	player.Destroy();
	int32 graph = -1;
	bool titleAfter = false;
	bool trBefore = true;
	EXPECT_EQ(player.Stored().FindInt32("pnbr:graph", &graph), B_OK);
	EXPECT_EQ(player.Stored().FindBool("pnbr:showttlaf", &titleAfter), B_OK);
	EXPECT_EQ(player.Stored().FindBool("pnbr:showtrb4", &trBefore), B_OK);
	EXPECT_EQ(graph, 9);
	EXPECT_TRUE(titleAfter);
	EXPECT_FALSE(trBefore);
}


// Run under ThreadSanitizer in CI: the panel's window thread writes the
// settings while this thread's partner renders block after block.
TEST(PanelThroughTheAddOn, ClicksWhileRenderingEndInTheFinalSettings)
{
	PlayerFixture player;
	ASSERT_NE(player.Create(), nullptr);
	player.FileChange("Song");
	PanelWindow window(player.Ops()->configure(nullptr));

	std::atomic<bool> stop(false);
	std::atomic<long> rendered(0);
	std::thread audio([&] {
		while (!stop.load(std::memory_order_relaxed)) {
			player.Block();
			rendered.fetch_add(1, std::memory_order_relaxed);
		}
	});

	const char* const toggles[] = {"showTRBefore", "showTitleBefore", "showFFT", "showTR",
		"showTitle", "downSample"};
	for (int round = 0; round < 40; round++) {
		for (const char* name : toggles)
			PostClick(window.Control(name));
		PostClick(window.Style(round % 18));
		ASSERT_TRUE(Sync(window.Window()));
	}
	// Forty rounds toggle every check box back; the last style is 39 % 18.
	PostClick(window.Control("showTitle"));
	PostClick(window.Style(9));
	ASSERT_TRUE(Sync(window.Window()));
	while (rendered.load() < 1000)
		std::this_thread::yield();
	stop = true;
	audio.join();

	player.Block();
	EXPECT_EQ(player.Title(), "TuneRider - " + kZeros + " - Song");
}

} // namespace
