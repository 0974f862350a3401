/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <Application.h>
#include <Window.h>


namespace {

TEST(Looper, LockIsRecursiveForItsOwnerAndExcludesOthers)
{
	BLooper looper("test");
	looper.Unlock();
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


// Made locked by the thread that makes them; the thread that runs them takes
// the lock only once they are started.
TEST(Looper, ConstructedLockedAndUnlockedByRunOrTheFirstShow)
{
	BLooper* looper = new BLooper("locked");
	EXPECT_TRUE(looper->IsLocked());
	EXPECT_EQ(looper->CountLocks(), 1);
	std::thread([looper] { EXPECT_FALSE(looper->IsLocked()); }).join();
	looper->Run();
	EXPECT_FALSE(looper->IsLocked());
	ASSERT_TRUE(looper->Lock());
	looper->Quit();

	BWindow* window = new BWindow(BRect(0, 0, 10, 10), "locked", B_TITLED_WINDOW, 0);
	EXPECT_EQ(window->CountLocks(), 1);
	window->Show();
	EXPECT_FALSE(window->IsLocked());
	window->Lock();
	window->Hide();
	window->Show();
	EXPECT_EQ(window->CountLocks(), 1) << "only the first Show() unlocks";
	window->Quit();
}


TEST(Looper, QuitWithoutTheLockIsReported)
{
	struct Case {
		bool locked;
		bool run;
	};
	for (Case quit : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
		BLooper* looper = new BLooper("quitter");
		if (quit.run)
			looper->Run();
		else
			looper->Unlock();
		if (quit.locked)
			looper->Lock();
		testing::internal::CaptureStderr();
		looper->Quit();
		std::string reported = testing::internal::GetCapturedStderr();
		if (quit.locked)
			EXPECT_EQ(reported, "") << "run " << quit.run;
		else {
			EXPECT_NE(reported.find("you must Lock a looper before calling Quit()"),
				std::string::npos) << "run " << quit.run << ": " << reported;
			EXPECT_NE(reported.find("looper=quitter"), std::string::npos) << reported;
		}
	}
}


TEST(Application, WindowsAreListedInTheOrderMade)
{
	BApplication app("application/x-vnd.test");
	EXPECT_EQ(be_app, &app);
	EXPECT_EQ(app.WindowAt(0), nullptr);
	// Each window is made locked; one lock at a time, so that they are never
	// taken in both orders.
	BWindow* main = new BWindow(BRect(0, 0, 10, 10), "main", B_TITLED_WINDOW, 0);
	main->Unlock();
	BWindow* panel = new BWindow(BRect(0, 0, 10, 10), "panel", B_TITLED_WINDOW, 0);
	panel->Unlock();
	EXPECT_EQ(app.WindowAt(0), main);
	EXPECT_EQ(app.WindowAt(1), panel);
	EXPECT_EQ(app.WindowAt(2), nullptr);
	EXPECT_EQ(app.WindowAt(-1), nullptr);
	main->Lock();
	main->Quit();
	EXPECT_EQ(app.WindowAt(0), panel);
	delete panel;
	main = new BWindow(BRect(0, 0, 10, 10), "main", B_TITLED_WINDOW, 0);
	main->SetTitle("TuneRider \xE0\x84\xB1");
	EXPECT_STREQ(main->Title(), "TuneRider \xE0\x84\xB1");
	main->Quit();
}


// When each window's destruction began, on one clock shared with the readers.
std::atomic<long> sClock(0);
std::mutex sBegunLock;
std::map<const BWindow*, long> sBegun;


// A window whose own destructor takes its time, as one that saves its state
// would.
class SlowWindow : public BWindow {
public:
	SlowWindow(const char* name)
		:
		BWindow(BRect(0, 0, 10, 10), name, B_TITLED_WINDOW, 0)
	{
	}

	~SlowWindow() override
	{
		{
			std::lock_guard<std::mutex> guard(sBegunLock);
			sBegun[this] = sClock.fetch_add(1) + 1;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
		lockedWhileDeleted = LockedFromElsewhere();
	}

	bool
	LockedFromElsewhere()
	{
		bool locked = false;
		std::thread([this, &locked] {
			locked = Lock();
			if (locked)
				Unlock();
		}).join();
		return locked;
	}

	static std::atomic<int> lockedWhileDeleted;
};

std::atomic<int> SlowWindow::lockedWhileDeleted(0);


// Readers without any lock, as an add-on on the audio thread: no index may
// hand out a window whose destruction had begun before the question was asked.
TEST(Application, WindowsBeingDeletedAreNeitherListedNorLockable)
{
	BApplication app("application/x-vnd.test");
	SlowWindow* main = new SlowWindow("main");
	main->Show();
	std::atomic<bool> stop(false);
	std::atomic<int> stale(0);
	std::atomic<long> reads(0);
	std::vector<std::thread> readers;
	for (int32 index = 0; index < 4; index++) {
		readers.emplace_back([&, index] {
			while (!stop.load()) {
				long asked = sClock.load();
				BWindow* window = app.WindowAt(index);
				reads++;
				if (window == nullptr)
					continue;
				std::lock_guard<std::mutex> guard(sBegunLock);
				auto begun = sBegun.find(window);
				if (begun != sBegun.end() && begun->second <= asked)
					stale++;
			}
		});
	}

	SlowWindow::lockedWhileDeleted = 0;
	for (int round = 0; round < 60; round++) {
		SlowWindow* windows[3];
		for (SlowWindow*& window : windows) {
			window = new SlowWindow("panel");
			window->Show();
		}
		// Out of order, so that the list is compacted under the readers.
		for (int which : {1, 0, 2}) {
			windows[which]->Lock();
			windows[which]->Quit();
			if (SlowWindow::lockedWhileDeleted.exchange(0))
				ADD_FAILURE() << "a window was locked while being deleted";
			std::lock_guard<std::mutex> guard(sBegunLock);
			sBegun.erase(windows[which]);
		}
	}
	stop = true;
	for (std::thread& reader : readers)
		reader.join();
	EXPECT_EQ(stale.load(), 0) << "of " << reads.load() << " reads";
	main->Lock();
	main->Quit();
}

} // namespace
