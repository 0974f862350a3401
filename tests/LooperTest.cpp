/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <Application.h>
#include <Window.h>


namespace {

TEST(Looper, LockIsRecursiveForItsOwnerAndExcludesOthers)
{
	BLooper looper("test");
	ASSERT_TRUE(looper.Lock());
	ASSERT_TRUE(looper.Lock());
	EXPECT_EQ(looper.CountLocks(), 2);

	std::atomic<bool> acquired(false);
	std::thread other([&] {
		EXPECT_FALSE(looper.IsLocked());
		looper.Lock();
		acquired = true;
		looper.Unlock();
	});
	looper.Unlock();
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_FALSE(acquired.load()) << "one unlock of two still holds the lock";
	looper.Unlock();
	other.join();
	EXPECT_TRUE(acquired.load());
	EXPECT_FALSE(looper.IsLocked());
}


TEST(Application, WindowsAreListedInTheOrderMade)
{
	BApplication app("application/x-vnd.test");
	EXPECT_EQ(be_app, &app);
	EXPECT_EQ(app.WindowAt(0), nullptr);
	BWindow* main = new BWindow(BRect(0, 0, 10, 10), "main", B_TITLED_WINDOW, 0);
	BWindow* panel = new BWindow(BRect(0, 0, 10, 10), "panel", B_TITLED_WINDOW, 0);
	EXPECT_EQ(app.WindowAt(0), main);
	EXPECT_EQ(app.WindowAt(1), panel);
	EXPECT_EQ(app.WindowAt(2), nullptr);
	EXPECT_EQ(app.WindowAt(-1), nullptr);
	delete main;
	EXPECT_EQ(app.WindowAt(0), panel);
	delete panel;
	main = new BWindow(BRect(0, 0, 10, 10), "main", B_TITLED_WINDOW, 0);
	main->SetTitle("TuneRider \xE0\x84\xB1");
	EXPECT_STREQ(main->Title(), "TuneRider \xE0\x84\xB1");
	delete main;
}

} // namespace
