/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Programming errors the kits stop in a debug build, as the platform drops
 * into its debugger. Linked against a debug build of the stand-in.
 */
#include <gtest/gtest.h>

#include <View.h>
#include <Window.h>


namespace {

TEST(DebugChecksDeathTest, AddingAViewThatHasAParentStops)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	BView first(BRect(0, 0, 10, 10), "first", 0, 0);
	BView second(BRect(0, 0, 10, 10), "second", 0, 0);
	BView* child = new BView(BRect(0, 0, 5, 5), "child", 0, 0);
	first.AddChild(child);
	EXPECT_DEATH(second.AddChild(child), "AddChild.*already has a parent");
	EXPECT_DEATH(first.AddChild(child), "AddChild.*already has a parent");

	BWindow* window = new BWindow(BRect(0, 0, 10, 10), "window", B_TITLED_WINDOW, 0);
	EXPECT_DEATH(window->AddChild(child), "AddChild.*already has a parent");
	EXPECT_EQ(child->Parent(), &first);
	window->Quit();
}

} // namespace
