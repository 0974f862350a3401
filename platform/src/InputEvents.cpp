/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include <InputEvents.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <Handler.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <View.h>
#include <Window.h>


namespace {

const uint32 kSyncMessage = 'sync';


class SyncHandler : public BHandler {
public:
	void
	MessageReceived(BMessage* message) override
	{
		if (message->what != kSyncMessage) {
			BHandler::MessageReceived(message);
			return;
		}
		std::lock_guard<std::mutex> guard(fLock);
		fDone = true;
		fQueueWasEmpty = Looper()->CountQueuedMessages() == 0;
		fChanged.notify_all();
	}

	// True once the sync message came up; *settled tells whether nothing was
	// posted behind it meanwhile.
	bool
	Wait(bool* settled)
	{
		std::unique_lock<std::mutex> guard(fLock);
		bool done = fChanged.wait_for(guard, std::chrono::seconds(60), [this] { return fDone; });
		*settled = fQueueWasEmpty;
		fDone = false;
		return done;
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	bool fDone = false;
	bool fQueueWasEmpty = false;
};


void
PostMouse(BWindow* window, uint32 what, BPoint where)
{
	BMessage message(what);
	message.AddPoint("where", where);
	window->PostMessage(&message);
}

} // namespace


BPoint
CenterInWindow(BView* view)
{
	BRect bounds = view->Bounds();
	return view->ConvertToWindow(BPoint(bounds.Width() / 2, bounds.Height() / 2));
}


void
PostClick(BWindow* window, BPoint where)
{
	PostMouse(window, B_MOUSE_DOWN, where);
	PostMouse(window, B_MOUSE_UP, where);
}


void
PostClick(BView* view)
{
	PostClick(view->Window(), CenterInWindow(view));
}


void
PostKey(BWindow* window, const char* bytes)
{
	BMessage message(B_KEY_DOWN);
	message.AddString("bytes", bytes);
	window->PostMessage(&message);
}


bool
Sync(BWindow* window)
{
	// Handling a message may post more (a control's click posts its own
	// message), so rounds go on until one finds nothing behind it.
	SyncHandler handler;
	window->AddHandler(&handler);
	bool done = false;
	bool settled = false;
	for (int round = 0; round < 100 && !settled; round++) {
		window->PostMessage(kSyncMessage, &handler);
		done = handler.Wait(&settled);
		if (!done)
			break;
	}
	window->RemoveHandler(&handler);
	return done && settled;
}


std::vector<BView*>
ViewsUnder(BView* root)
{
	std::vector<BView*> views;
	for (int32 i = 0; i < root->CountChildren(); i++) {
		BView* child = root->ChildAt(i);
		views.push_back(child);
		std::vector<BView*> below = ViewsUnder(child);
		views.insert(views.end(), below.begin(), below.end());
	}
	return views;
}
