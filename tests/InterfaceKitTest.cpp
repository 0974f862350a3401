/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The stand-in's message loops, view trees and controls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <Box.h>
#include <CheckBox.h>
#include <Message.h>
#include <OS.h>
#include <RadioButton.h>
#include <ViewSvg.h>
#include <Window.h>

#include <InputEvents.h>


namespace {

// Records what reaches it, where and how.
class Recorder : public BHandler {
public:
	void
	MessageReceived(BMessage* message) override
	{
		// The code is logged in order of arrival, on the thread that dispatches. The tests read
		// the log after Sync() or Quit(), when the messages they wait for have been handled.
		whats.push_back(message->what);
		// A copy, so that a test can look at the fields once the handling is over.
		last = *message;
		// Both flags accumulate with &&: one delivery on the wrong thread or without the lock
		// leaves its flag false, whatever follows. Looper() is used without a null check, so the
		// recorder must belong to a looper while it handles a message.
		onLooperThread = onLooperThread && Looper()->IsLooperThread();
		lockedWhileHandled = lockedWhileHandled && Looper()->IsLocked();
	}

	std::vector<uint32> whats;
	BMessage last;
	bool onLooperThread = true;
	bool lockedWhileHandled = true;
};


// A window that tells when it is gone, and can refuse to quit.
class WatchedWindow : public BWindow {
public:
	WatchedWindow(std::atomic<bool>* deleted)
		:
		BWindow(BRect(0, 0, 100, 100), "watched", B_TITLED_WINDOW, 0),
		fDeleted(deleted)
	{
	}

	// Set before the BWindow destructor runs, so true means that the deletion has begun. A thread
	// that sees it must not use the window again.
	~WatchedWindow() override { fDeleted->store(true); }

	// Asked on the window's thread once it runs, so the tests change mayQuit before Show() or with
	// the window locked.
	bool QuitRequested() override { return mayQuit; }

	bool mayQuit = true;

private:
	// Belongs to the test and must outlive the window. It is atomic because the window's own
	// thread may set it while the test polls.
	std::atomic<bool>* fDeleted;
};


// A view that logs its hooks, and whether the window was locked for them.
class LoggingView : public BView {
public:
	// Views that share one log give a single sequence, which is what lets the tests compare the
	// order of hooks across a whole tree.
	LoggingView(const char* name, std::vector<std::string>* log, BRect frame = BRect(0, 0, 10, 10))
		:
		BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0),
		fLog(log)
	{
	}

	void
	AttachedToWindow() override
	{
		// The suffix appears just when the lock is missing, so an expected "attached parent" also
		// proves that the window was locked.
		fLog->push_back(
			std::string("attached ") + Name() + (Window()->IsLocked() ? "" : " unlocked"));
	}

	void AllAttached() override { fLog->push_back(std::string("all attached ") + Name()); }
	void DetachedFromWindow() override { fLog->push_back(std::string("detached ") + Name()); }

	void
	MouseDown(BPoint where) override
	{
		// The point is in this view's own coordinates, cut to whole numbers to make the text
		// exact.
		fLog->push_back(std::string("down ") + Name() + " " + std::to_string(int(where.x)) + ","
			+ std::to_string(int(where.y)));
	}

private:
	std::vector<std::string>* fLog;
};


TEST(MessageLoop, DispatchesInOrderOnItsThreadLockedAndDropsGoneHandlers)
{
	// On the heap because Quit() deletes it. The recorders on the stack outlive it.
	BLooper* looper = new BLooper("loop");
	Recorder recorder;
	Recorder leaving;
	looper->AddHandler(&recorder);
	looper->AddHandler(&leaving);

	// Posted before the thread runs: they wait in the queue.
	EXPECT_EQ(looper->PostMessage('one ', &recorder), B_OK);
	// The handler is removed while its message still waits. On dispatch the message has no one to
	// go to, and it must be dropped without disturbing 'one ' before it or 'two ' after it.
	EXPECT_EQ(looper->PostMessage('gone', &leaving), B_OK);
	looper->RemoveHandler(&leaving);
	// A successful Run() gives the positive id of the new thread; a looper can be started just
	// once.
	EXPECT_GT(looper->Run(), 0);
	EXPECT_EQ(looper->Run(), B_ERROR);
	BMessage message('two ');
	EXPECT_EQ(looper->PostMessage(&message, &recorder), B_OK);
	EXPECT_EQ(message.what, uint32('two ')) << "the caller keeps its message";

	// A handler in another looper is refused when the message is posted, not later at dispatch.
	BLooper other;
	Recorder stranger;
	other.AddHandler(&stranger);
	EXPECT_EQ(looper->PostMessage('bad ', &stranger), B_MISMATCHED_VALUES);

	ASSERT_TRUE(looper->Lock());
	// Quit() needs the lock, and by the time it returns the queued messages have been handled, so
	// the recorder can be read without locking. It also detaches the handlers, which is why
	// Looper() is null below.
	looper->Quit();
	EXPECT_EQ(recorder.whats, (std::vector<uint32>{'one ', 'two '}));
	EXPECT_TRUE(leaving.whats.empty());
	EXPECT_TRUE(recorder.onLooperThread);
	EXPECT_TRUE(recorder.lockedWhileHandled);
	EXPECT_EQ(recorder.Looper(), nullptr);
	other.RemoveHandler(&stranger);
}


TEST(MessageLoop, QuitFromEitherThreadDeletesTheWindowAndItsViews)
{
	std::atomic<bool> deleted(false);
	WatchedWindow* window = new WatchedWindow(&deleted);
	window->mayQuit = false;
	window->Show();
	window->PostMessage(B_QUIT_REQUESTED);
	// Waits until the quit request has been dealt with; without this the flag might be read before
	// the window had been asked.
	ASSERT_TRUE(Sync(window));
	EXPECT_FALSE(deleted.load()) << "QuitRequested() said no";

	// From the window's own thread: the looper goes once the message is done.
	window->Lock();
	// Added under the lock, as the window's thread is already running. From here on the window
	// owns the box and deletes it along with itself.
	window->AddChild(new BCheckBox(BRect(0, 0, 20, 20), "box", "label", new BMessage('chk ')));
	window->mayQuit = true;
	window->Unlock();
	window->PostMessage(B_QUIT_REQUESTED);
	// The window deletes itself on its own thread, so the pointer can't be used to wait for it.
	// The flag is polled instead, for 6000 times 10 ms, about a minute at most.
	for (int i = 0; i < 6000 && !deleted.load(); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_TRUE(deleted.load());

	// From another thread, with messages still queued and the window locked.
	deleted = false;
	window = new WatchedWindow(&deleted);
	Recorder recorder;
	window->AddHandler(&recorder);
	window->Run();
	for (int i = 0; i < 100; i++)
		window->PostMessage('msg ', &recorder);
	// Locked twice on purpose. Quit() has to give up both levels while it waits, or the window's
	// thread could not take the lock to handle the 100 messages and both threads would hang.
	window->Lock();
	window->Lock();
	window->Quit();
	EXPECT_TRUE(deleted.load());
	EXPECT_EQ(recorder.whats.size(), 100u);

	// Never run: Quit() deletes it with what it has queued.
	deleted = false;
	// A new window is locked by the thread that made it, and without Run() or Show() it stays so.
	// Quit() therefore needs no Lock() here.
	window = new WatchedWindow(&deleted);
	window->PostMessage('left');
	window->Quit();
	EXPECT_TRUE(deleted.load());
}


TEST(ViewTree, AttachesTopDownUnderTheLockAndDetachesOnRemoval)
{
	std::vector<std::string> log;
	BWindow* window = new BWindow(BRect(0, 0, 100, 100), "tree", B_TITLED_WINDOW, 0);
	LoggingView* parent = new LoggingView("parent", &log);
	LoggingView* child = new LoggingView("child", &log);
	LoggingView* grandchild = new LoggingView("grandchild", &log);
	parent->AddChild(child);
	child->AddChild(grandchild);
	EXPECT_TRUE(log.empty()) << "no window yet";

	// AttachedToWindow() runs from the parent down and AllAttached() from the deepest view up, so
	// a view hears the second once its whole subtree is attached.
	window->AddChild(parent);
	EXPECT_EQ(log, (std::vector<std::string>{"attached parent", "attached child",
		"attached grandchild", "all attached grandchild", "all attached child",
		"all attached parent"}));
	EXPECT_EQ(grandchild->Window(), window);
	EXPECT_EQ(grandchild->Looper(), window);
	EXPECT_EQ(parent->Parent(), nullptr) << "a window's top views have no parent view";
	EXPECT_EQ(window->ChildAt(0), parent);
	EXPECT_EQ(window->FindView("grandchild"), grandchild);

	log.clear();
	LoggingView* late = new LoggingView("late", &log);
	// The second argument names the sibling to insert before: late takes index 0 and grandchild
	// moves to 1. Just the new view's hooks run, not those of views already in the window.
	child->AddChild(late, grandchild);
	EXPECT_EQ(log, (std::vector<std::string>{"attached late", "all attached late"}));
	EXPECT_EQ(child->ChildAt(0), late);
	EXPECT_EQ(child->ChildAt(1), grandchild);

	log.clear();
	grandchild->MakeFocus();
	EXPECT_EQ(window->CurrentFocus(), grandchild);
	// The whole subtree leaves the window, in child order, so late comes before grandchild. The
	// focus was inside it and has to be cleared, or the window would keep a pointer to a view it
	// no longer holds.
	EXPECT_TRUE(parent->RemoveChild(child));
	EXPECT_EQ(log, (std::vector<std::string>{"detached child", "detached late",
		"detached grandchild"}));
	EXPECT_EQ(grandchild->Window(), nullptr);
	EXPECT_EQ(grandchild->Looper(), nullptr);
	EXPECT_EQ(window->CurrentFocus(), nullptr);
	EXPECT_FALSE(parent->RemoveChild(child));
	// A removed view belongs to the caller again; deleting it takes its two children along.
	delete child;
	window->Quit();
}


TEST(ViewTree, MousePressGoesToTheDeepestViewInItsCoordinates)
{
	std::vector<std::string> log;
	// The window lies at (50, 50) on the screen, so a mix-up of screen and window coordinates
	// would change the logged points.
	BWindow* window = new BWindow(BRect(50, 50, 150, 150), "mouse", B_TITLED_WINDOW, 0);
	LoggingView* outer = new LoggingView("outer", &log, BRect(10, 10, 90, 90));
	LoggingView* inner = new LoggingView("inner", &log, BRect(20, 20, 40, 40));
	outer->AddChild(inner);
	window->AddChild(outer);
	window->Show();
	// Drops the attach hooks, leaving just the presses to compare.
	log.clear();

	// In the window, inner starts at 10 + 20 = 30 on both axes, so (35, 36) is its (5, 6). The
	// next point, (15, 80), misses inner and is outer's (5, 70). The last, (95, 95), lies beyond
	// outer's edge at 90 and reaches no logging view.
	PostClick(window, BPoint(35, 36));
	PostClick(window, BPoint(15, 80));
	PostClick(window, BPoint(95, 95));
	ASSERT_TRUE(Sync(window));
	EXPECT_EQ(log, (std::vector<std::string>{"down inner 5,6", "down outer 5,70"}));
	// Inner spans 30 to 50 in the window, so its middle is 40.
	EXPECT_EQ(CenterInWindow(inner), BPoint(40, 40));
	window->Lock();
	window->Quit();
}


// Counts what reaches the window's own MessageReceived().
class CountingWindow : public BWindow {
public:
	CountingWindow()
		:
		BWindow(BRect(0, 0, 100, 100), "counting", B_TITLED_WINDOW, 0)
	{
	}

	void
	MessageReceived(BMessage* message) override
	{
		// Logged before the base class gets it, so the entry exists whatever BWindow does with the
		// message.
		reached.push_back(message->what);
		BWindow::MessageReceived(message);
	}

	std::vector<uint32> reached;
};


// Records what reaches it and passes everything on, as a view that handles
// nothing of it would.
class PassingView : public BView {
public:
	PassingView(const char* name, BRect frame = BRect(0, 0, 50, 50))
		:
		BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0)
	{
	}

	void
	MessageReceived(BMessage* message) override
	{
		reached.push_back(message->what);
		// The base class hands an unhandled message to the next handler; without this call the
		// climb would end here.
		BView::MessageReceived(message);
	}

	std::vector<uint32> reached;
};


TEST(MessageLoop, UnhandledMessagesClimbThroughTheParentsToTheWindow)
{
	CountingWindow* window = new CountingWindow();
	PassingView* parent = new PassingView("parent");
	PassingView* child = new PassingView("child", BRect(5, 5, 20, 20));
	parent->AddChild(child);
	window->AddChild(parent);
	Recorder loose;
	window->AddHandler(&loose);
	// Joining a tree or a window sets the next handler: a nested view points to its parent, while
	// a top view or a plain handler points to the window.
	EXPECT_EQ(child->NextHandler(), parent);
	EXPECT_EQ(parent->NextHandler(), window);
	EXPECT_EQ(loose.NextHandler(), window);
	window->Show();

	window->PostMessage('abcd', child);
	// A notice of a move the window server made; posting one moves nothing.
	BMessage moved(B_VIEW_MOVED);
	moved.AddPoint("where", BPoint(30, 30));
	window->PostMessage(&moved, child);
	BMessage resized(B_VIEW_RESIZED);
	resized.AddFloat("width", 70);
	resized.AddFloat("height", 70);
	window->PostMessage(&resized, parent);
	ASSERT_TRUE(Sync(window));

	window->Lock();
	// One post is seen by each handler on the way up. Two messages start at the child and one at
	// the parent, which makes two entries for the child and three for both others.
	EXPECT_EQ(child->reached, (std::vector<uint32>{'abcd', B_VIEW_MOVED}));
	EXPECT_EQ(parent->reached, (std::vector<uint32>{'abcd', B_VIEW_MOVED, B_VIEW_RESIZED}));
	EXPECT_EQ(window->reached, (std::vector<uint32>{'abcd', B_VIEW_MOVED, B_VIEW_RESIZED}));
	EXPECT_EQ(child->Frame(), BRect(5, 5, 20, 20));
	EXPECT_EQ(parent->Frame(), BRect(0, 0, 50, 50));

	// Leaving the tree clears the link, so a detached view passes nothing to a former parent.
	parent->RemoveChild(child);
	EXPECT_EQ(child->NextHandler(), nullptr);
	delete child;
	window->RemoveHandler(&loose);
	EXPECT_EQ(loose.NextHandler(), nullptr);
	window->Quit();
}


TEST(MessageLoop, TheFocusViewIsTheWindowsPreferredHandler)
{
	CountingWindow* window = new CountingWindow();
	PassingView* view = new PassingView("focus");
	window->AddChild(view);
	EXPECT_EQ(window->PreferredHandler(), nullptr);
	view->MakeFocus();
	EXPECT_EQ(window->PreferredHandler(), view);
	window->Show();

	// No handler named: the preferred one. The short forms go to the window.
	BMessage message('pref');
	// 'pref' goes to the focus view and then climbs to the window, so both lists hold it. 'self'
	// starts at the window and the view doesn't see it.
	window->PostMessage(&message, nullptr);
	window->PostMessage('self');
	ASSERT_TRUE(Sync(window));
	window->Lock();
	EXPECT_EQ(view->reached, (std::vector<uint32>{'pref'}));
	EXPECT_EQ(window->reached, (std::vector<uint32>{'pref', 'self'}));
	view->MakeFocus(false);
	EXPECT_EQ(window->PreferredHandler(), nullptr);
	window->Quit();
}


TEST(Controls, ClicksSetTheValueThenInvokeTheTarget)
{
	BWindow* window = new BWindow(BRect(0, 0, 200, 200), "controls", B_TITLED_WINDOW, 0);
	Recorder recorder;
	window->AddHandler(&recorder);
	BView* group = new BView(BRect(0, 0, 200, 100), "group", B_FOLLOW_ALL_SIDES, 0);
	BView* elsewhere = new BView(BRect(0, 100, 200, 200), "elsewhere", B_FOLLOW_ALL_SIDES, 0);
	BCheckBox* check = new BCheckBox(BRect(0, 0, 90, 20), "check", "Check", new BMessage('chk '));
	BRadioButton* first = new BRadioButton(BRect(0, 30, 90, 50), "first", "First",
		new BMessage('rad1'));
	BRadioButton* second = new BRadioButton(BRect(0, 60, 90, 80), "second", "Second",
		new BMessage('rad2'));
	BRadioButton* apart = new BRadioButton(BRect(0, 0, 90, 20), "apart", "Apart",
		new BMessage('rad3'));
	// Both are switched on before they have a parent or a target, so this turns off no sibling and
	// sends nothing.
	first->SetValue(B_CONTROL_ON);
	apart->SetValue(B_CONTROL_ON);
	// A target set before the control is attached must survive the attaching; only a control
	// without one gets the window.
	check->SetTarget(&recorder);
	group->AddChild(check);
	group->AddChild(first);
	group->AddChild(second);
	elsewhere->AddChild(apart);
	window->AddChild(group);
	window->AddChild(elsewhere);
	EXPECT_EQ(first->Target(), window) << "untargeted controls target their window";
	first->SetTarget(&recorder);
	second->SetTarget(&recorder);
	window->Show();

	PostClick(check);
	// Turns first off, as its sibling, but sends just 'rad2': a button switched off this way
	// doesn't invoke.
	PostClick(second);
	// Already on: the click changes nothing and sends nothing.
	PostClick(second);
	ASSERT_TRUE(Sync(window));
	window->Lock();
	EXPECT_EQ(check->Value(), B_CONTROL_ON);
	EXPECT_EQ(first->Value(), B_CONTROL_OFF);
	EXPECT_EQ(second->Value(), B_CONTROL_ON);
	EXPECT_EQ(apart->Value(), B_CONTROL_ON) << "another parent, another group";
	check->MakeFocus();
	// Values are reduced to on or off, so 7 is kept as B_CONTROL_ON. Setting a value from code
	// sends no message.
	check->SetValue(7);
	EXPECT_EQ(check->Value(), B_CONTROL_ON);
	second->SetEnabled(false);
	// The lock must go before Sync(), since the window's thread needs it to handle the keys and
	// the click.
	window->Unlock();
	// The space toggles the focused check box from on to off and sends the second 'chk '. The "x"
	// does nothing, and neither does the click on the disabled button.
	PostKey(window, " ");
	PostKey(window, "x");
	PostClick(second);
	ASSERT_TRUE(Sync(window));

	EXPECT_EQ(recorder.whats, (std::vector<uint32>{'chk ', 'rad2', 'chk '}));
	window->Lock();
	EXPECT_EQ(check->Value(), B_CONTROL_OFF);
	window->RemoveHandler(&recorder);
	window->Quit();
}


TEST(Controls, InvokerTargetsAndOwnership)
{
	// Neither looper is run, so a posted message stays in its queue, where it can be counted.
	BLooper looper;
	BLooper other;
	Recorder recorder;
	looper.AddHandler(&recorder);
	BInvoker invoker(new BMessage('inv '), nullptr);
	EXPECT_EQ(invoker.Invoke(), B_BAD_PORT_ID);
	// The handler and the looper named for it must match; a refused pair leaves the target unset.
	EXPECT_EQ(invoker.SetTarget(&recorder, &other), B_MISMATCHED_VALUES);
	EXPECT_EQ(invoker.Target(), nullptr);
	EXPECT_EQ(invoker.SetTarget(&recorder), B_OK);
	BLooper* resolved = nullptr;
	EXPECT_EQ(invoker.Target(&resolved), &recorder);
	EXPECT_EQ(resolved, &looper);
	EXPECT_EQ(invoker.Invoke(), B_OK);
	invoker.SetMessage(nullptr);
	EXPECT_EQ(invoker.Invoke(), B_BAD_VALUE);
	looper.RemoveHandler(&recorder);

	// The looper is fixed when the target is set: a handler in no looper yet
	// cannot be a target, and one that moves on takes no messages along.
	invoker.SetMessage(new BMessage('inv '));
	// A failed SetTarget() also drops the earlier target, so adding the handler to the looper
	// again doesn't revive it and Invoke() fails until SetTarget() is repeated.
	EXPECT_EQ(invoker.SetTarget(&recorder), B_MISMATCHED_VALUES);
	EXPECT_EQ(invoker.Target(), nullptr);
	looper.AddHandler(&recorder);
	EXPECT_EQ(invoker.Invoke(), B_BAD_PORT_ID);
	EXPECT_EQ(invoker.SetTarget(&recorder), B_OK);
	looper.RemoveHandler(&recorder);
	other.AddHandler(&recorder);
	resolved = nullptr;
	invoker.Target(&resolved);
	EXPECT_EQ(resolved, &looper);
	// The message must not follow the handler into its new looper, whose queue stays empty.
	invoker.Invoke();
	EXPECT_EQ(other.CountQueuedMessages(), 0);
	other.RemoveHandler(&recorder);
}


TEST(Controls, InvokeStampsTheTimeAndTheSource)
{
	BWindow* window = new BWindow(BRect(0, 0, 100, 100), "stamps", B_TITLED_WINDOW, 0);
	Recorder recorder;
	window->AddHandler(&recorder);
	BCheckBox* check = new BCheckBox(BRect(0, 0, 90, 20), "check", "Check", new BMessage('chk '));
	window->AddChild(check);
	check->SetTarget(&recorder);
	window->Show();
	// The two clock readings enclose the click. The later one is taken after Sync(), when the
	// invocation is over, so the stamp must lie between them.
	bigtime_t before = system_time();
	PostClick(check);
	ASSERT_TRUE(Sync(window));
	bigtime_t after = system_time();

	window->Lock();
	bigtime_t when = -1;
	void* source = nullptr;
	EXPECT_EQ(recorder.last.FindInt64("when", &when), B_OK);
	EXPECT_GE(when, before);
	EXPECT_LE(when, after);
	type_code type = 0;
	EXPECT_EQ(recorder.last.GetInfo("when", &type), B_OK);
	EXPECT_EQ(type, uint32(B_INT64_TYPE));
	EXPECT_EQ(recorder.last.FindPointer("source", &source), B_OK);
	// A control derives from both BView and BInvoker, and its invoker part has a different
	// address. A receiver that casts the pointer back needs that of the control.
	EXPECT_EQ(source, static_cast<void*>(check)) << "the control, not its invoker part";
	EXPECT_EQ(check->Message()->GetInfo("when", &type), B_NAME_NOT_FOUND)
		<< "only the copy is stamped";
	window->RemoveHandler(&recorder);
	window->Quit();
}


TEST(Box, LabelViewIsItsFirstChildAndReplacingItDeletesIt)
{
	std::vector<std::string> log;
	BBox box(BRect(0, 0, 100, 100));
	EXPECT_EQ(box.Border(), B_FANCY_BORDER);
	EXPECT_EQ(box.Flags(), 0x2C000000u);
	BView* inside = new BView(BRect(5, 25, 50, 50), "inside", 0, 0);
	box.AddChild(inside);
	BCheckBox* label = new BCheckBox(BRect(0, 0, 25, 20), "label", "Label", nullptr);
	// The label view goes in front of inside, although it was added later. While a view serves as
	// the label, Label() has no text to return.
	EXPECT_EQ(box.SetLabel(label), B_OK);
	EXPECT_EQ(box.ChildAt(0), label);
	EXPECT_EQ(box.LabelView(), label);
	EXPECT_EQ(label->Frame(), BRect(0, 0, 25, 20)) << "the label view stays where it was put";
	EXPECT_EQ(box.Label(), nullptr);

	// Text replaces the view and deletes it, so the label pointer must not be used from here on.
	box.SetLabel("Text");
	EXPECT_STREQ(box.Label(), "Text");
	EXPECT_EQ(box.LabelView(), nullptr);
	EXPECT_EQ(box.CountChildren(), 1);
	EXPECT_EQ(box.ChildAt(0), inside);

	BFont font;
	box.GetFont(&font);
	EXPECT_EQ(font, *be_bold_font);
	BFont plain(*be_plain_font);
	BView view(BRect(0, 0, 1, 1), "view", 0, 0);
	plain.SetSize(33);
	// The mask picks what is taken over: the face from the bold font, then the size from the plain
	// one. Neither call takes the style name, so that stays the plain font's.
	view.SetFont(&font, B_FONT_FACE);
	view.SetFont(&plain, B_FONT_SIZE);
	view.GetFont(&font);
	EXPECT_EQ(font.Face(), B_BOLD_FACE);
	EXPECT_EQ(font.Size(), 33);
	EXPECT_STREQ(font.Style(), be_plain_font->Style());
}


TEST(Svg, DrawsControlsWithStateAndShowsTextSafely)
{
	// Edges are inclusive: 0 to 99 is 100 units wide and 0 to 49 is 50 high, as the SVG's size
	// must say.
	BView root(BRect(0, 0, 99, 49), "root", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
	BBox* box = new BBox(BRect(0, 0, 99, 49));
	box->SetLabel("A & <B>");
	// The quote would end an XML attribute early. The label mixes an overlong three-byte form, a
	// control character and a non-character, none of which may reach the SVG as it is.
	BCheckBox* check = new BCheckBox(BRect(5, 15, 95, 30), "c\"k", "\xE0\x84\xB1\x07\xEF\xBF\xBE",
		nullptr);
	check->SetValue(B_CONTROL_ON);
	box->AddChild(check);
	root.AddChild(box);
	std::string svg = ViewToSvg(&root);

	// Searching backwards from position 0 can match just at the start, so this tests a prefix.
	EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\"", 0),
		0u);
	EXPECT_NE(svg.find(">A &amp; &lt;B&gt;</text>"), std::string::npos);
	EXPECT_NE(svg.find("class=\"check-box\" data-name=\"c&quot;k\" data-value=\"1\""),
		std::string::npos);
	EXPECT_NE(svg.find("class=\"mark\""), std::string::npos);
	// U+0131, the bell's picture U+2407, and U+FFFD for a non-character XML refuses.
	EXPECT_NE(svg.find(">\xC4\xB1\xE2\x90\x87\xEF\xBF\xBD</text>"), std::string::npos);
	EXPECT_EQ(svg.find('\x07'), std::string::npos);
	EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

} // namespace
