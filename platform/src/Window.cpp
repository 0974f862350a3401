/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <Window.h>

#include <string.h>

#include <Application.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <View.h>


// Runs a looper whose thread turns mouse and key messages into calls on a tree of views. The tree
// hangs from a root view, through which children are added and found. A mouse press picks the view
// that also gets the release, while keys go to the focused view. Show starts the thread the first
// time, and destruction stops it before the views are deleted.
BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags)
	:
	BLooper(title),
	fTitle(title),
	fFrame(frame),
	fType(type),
	fFlags(flags),
	fRootView(nullptr),
	fFocus(nullptr),
	fMouseView(nullptr),
	fHidden(true)
{
	fRootView = new BView(Bounds(), "root", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
	fRootView->fIsRoot = true;
	fRootView->fWindow = this;
	AddHandler(fRootView);
	if (be_app != nullptr)
		be_app->_AddWindow(this);
}


BWindow::~BWindow()
{
	// Done already when the window was quit, rather than deleted.
	if (be_app != nullptr)
		be_app->_RemoveWindow(this);
	// The thread dispatches to the views; it ends before they go.
	StopThread();

	// Lock would refuse here once Quit has marked the looper as being deleted, unless this thread
	// already held it.
	LockInternally();
	BView* root = fRootView;
	while (root->CountChildren() > 0) {
		BView* child = root->ChildAt(root->CountChildren() - 1);
		root->RemoveChild(child);
		delete child;
	}
	fRootView = nullptr;
	delete root;
	Unlock();
}


void
BWindow::SetTitle(const char* title)
{
	fTitle.SetTo(title);
}


void
BWindow::ReserveTitle(int32 length)
{
	// Only the capacity grows and the text stays, so later titles up to this length need no
	// allocation.
	if (fTitle.LockBuffer(length) != nullptr)
		fTitle.UnlockBuffer();
}


const char*
BWindow::Title() const
{
	return fTitle.String();
}


BRect
BWindow::Bounds() const
{
	return BRect(0, 0, fFrame.Width(), fFrame.Height());
}


void
BWindow::AddChild(BView* child, BView* before)
{
	fRootView->AddChild(child, before);
}


bool
BWindow::RemoveChild(BView* child)
{
	return fRootView->RemoveChild(child);
}


int32
BWindow::CountChildren() const
{
	return fRootView->CountChildren();
}


BView*
BWindow::ChildAt(int32 index) const
{
	return fRootView->ChildAt(index);
}


BView*
BWindow::FindView(const char* name) const
{
	for (BView* child : fRootView->fChildren) {
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}


BView*
BWindow::FindView(BPoint where) const
{
	return fRootView->_ViewAt(where);
}


void
BWindow::Show()
{
	LockInternally();
	// The thread ID stays set after the first Run, so hiding and showing again starts no second
	// thread.
	bool start = fHidden && !IsRunning() && Thread() < 0;
	fHidden = false;
	// Run gives up one level of the lock, the constructor's, so the level taken here is released
	// first.
	Unlock();
	if (start)
		Run();
}


void
BWindow::Hide()
{
	LockInternally();
	fHidden = true;
	Unlock();
}


void
BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (handler == this) {
		switch (message->what) {
			case B_MOUSE_DOWN:
				_MouseDown(message);
				return;
			case B_MOUSE_UP:
				_MouseUp(message);
				return;
			case B_KEY_DOWN:
				_KeyDown(message);
				return;
		}
	}
	BLooper::DispatchMessage(message, handler);
}


void
BWindow::_SetFocus(BView* view)
{
	fFocus = view;
	// Messages posted with a null handler now go to the focused view, or to the window when there
	// is none.
	SetPreferredHandler(view);
}


void
BWindow::_ViewDetached(BView* view)
{
	if (fFocus == view)
		_SetFocus(nullptr);
	if (fMouseView == view)
		fMouseView = nullptr;
}


void
BWindow::_MouseDown(BMessage* message)
{
	BPoint where;
	if (message->FindPoint("where", &where) != B_OK)
		return;
	BView* view = FindView(where);
	// Stored before MouseDown runs, so that a view detached by its own click can still be cleared
	// by _ViewDetached.
	fMouseView = view;
	if (view != nullptr)
		view->MouseDown(view->ConvertFromWindow(where));
}


void
BWindow::_MouseUp(BMessage* message)
{
	BPoint where;
	if (message->FindPoint("where", &where) != B_OK)
		return;
	// Without a remembered view, because the press hit none or the view was detached since, the
	// release goes to whatever lies under the pointer.
	BView* view = fMouseView != nullptr ? fMouseView : FindView(where);
	fMouseView = nullptr;
	if (view != nullptr)
		view->MouseUp(view->ConvertFromWindow(where));
}


void
BWindow::_KeyDown(BMessage* message)
{
	const char* bytes;
	if (message->FindString("bytes", &bytes) != B_OK || fFocus == nullptr)
		return;
	fFocus->KeyDown(bytes, static_cast<int32>(strlen(bytes)));
}
