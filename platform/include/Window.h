/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _WINDOW_H
#define _WINDOW_H

#include <Looper.h>
#include <Point.h>
#include <Rect.h>
#include <String.h>

class BView;

enum window_type {
	B_UNTYPED_WINDOW = 0,
	B_TITLED_WINDOW = 1,
	B_DOCUMENT_WINDOW = 11,
	B_MODAL_WINDOW = 3,
	B_BORDERED_WINDOW = 20,
};


// A window registers itself with be_app when it is made and leaves when it is
// quit, before any destructor runs; the first one made is window 0, the
// application's main window. One deleted with delete (never run) leaves only
// once its subclass's destructor is done.
//
// A window holds a root view as large as its bounds; views added to the window
// are added to it. It works with or without its thread: views can be added and
// the title set under its lock either way, while input only arrives once it
// runs (Show() or Run()). Like every looper it is made locked; its first Show()
// runs it and so unlocks it. Its focus view is its preferred handler.
//
// Input, as the window server would send it, is posted to the window itself:
// B_MOUSE_DOWN and B_MOUSE_UP carry "where", a point in window coordinates;
// the press goes to MouseDown() of the deepest view whose frame holds the
// point, and the release to MouseUp() of the same view (or, with no press
// before, of the view under the point), in that view's coordinates.
// B_KEY_DOWN carries the string "bytes" and goes to KeyDown() of the focus
// view, if there is one.
//
// Deleting the window, directly or through Quit(), deletes its views.
class BWindow : public BLooper {
public:
								BWindow(BRect frame, const char* title, window_type type,
									uint32 flags);
	virtual						~BWindow();

	// Virtual in this stand-in: with no window server, a subclass is where a
	// title change becomes visible (a terminal's title bar, a log). Called with
	// the window locked.
	virtual	void				SetTitle(const char* title);
			const char*			Title() const;
			// Stand-in only: room for a title of length bytes, so that setting
			// one up to that long allocates nothing.
			void				ReserveTitle(int32 length);

			BRect				Frame() const { return fFrame; }
			// The frame in the window's own coordinates, its left top at 0, 0.
			BRect				Bounds() const;
			window_type			Type() const { return fType; }
			uint32				Flags() const { return fFlags; }

			// Views at the top of the window, under its root view. The window
			// owns what is added until it is removed again.
			void				AddChild(BView* child, BView* before = nullptr);
			bool				RemoveChild(BView* child);
			int32				CountChildren() const;
			BView*				ChildAt(int32 index) const;
			// The first view of that name, depth first, or null.
			BView*				FindView(const char* name) const;
			// The deepest view whose frame holds where (window coordinates).
			BView*				FindView(BPoint where) const;
			BView*				RootView() const { return fRootView; }
			BView*				CurrentFocus() const { return fFocus; }

			// Runs the window's thread the first time, which gives up the
			// constructor's lock; shows the window.
	virtual	void				Show();
	virtual	void				Hide();
			bool				IsHidden() const { return fHidden; }

	virtual	void				DispatchMessage(BMessage* message, BHandler* handler) override;

private:
	friend class BView;

			void				_LockForTree() { LockInternally(); }
			void				_SetFocus(BView* view);
			void				_ViewDetached(BView* view);
			void				_MouseDown(BMessage* message);
			void				_MouseUp(BMessage* message);
			void				_KeyDown(BMessage* message);

			BString				fTitle;
			BRect				fFrame;
			window_type			fType;
			uint32				fFlags;
			BView*				fRootView;
			BView*				fFocus;
			BView*				fMouseView;
			bool				fHidden;
};

#endif // _WINDOW_H
