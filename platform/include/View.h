/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _VIEW_H
#define _VIEW_H

#include <Font.h>
#include <Handler.h>
#include <InterfaceDefs.h>
#include <Point.h>
#include <Rect.h>

#include <vector>

class BWindow;


// A rectangle of a window that draws and takes input, with child views in the
// order they were added. A view owns its children: deleting it deletes them.
//
// Adding a view to a window, or to a view already in one, makes it and its
// children handlers of the window and runs their AttachedToWindow(), each view
// before its children, then AllAttached(), children first. This happens under
// the window's lock, on whatever thread adds the view. Removing it runs
// DetachedFromWindow() and AllDetached() likewise.
//
// The virtual operations stand in this order after those of BHandler (whose
// destructor and MessageReceived() come first): AttachedToWindow() is the
// first one a view adds.
class BView : public BHandler {
public:
								BView(BRect frame, const char* name, uint32 resizingMode,
									uint32 flags);
	virtual						~BView();

	// Handles nothing itself: everything goes on to the next handler, the
	// parent view or the window. B_VIEW_MOVED and B_VIEW_RESIZED are notices
	// of what the window server did; posting one moves nothing.
	virtual	void				MessageReceived(BMessage* message) override;

	virtual	void				AttachedToWindow();
	virtual	void				AllAttached();
	virtual	void				DetachedFromWindow();
	virtual	void				AllDetached();

	virtual	void				Draw(BRect updateRect);
	virtual	void				MouseDown(BPoint where);
	virtual	void				MouseUp(BPoint where);
	virtual	void				KeyDown(const char* bytes, int32 numBytes);
	virtual	void				FrameMoved(BPoint newPosition);
	virtual	void				FrameResized(float newWidth, float newHeight);

	// Takes the window's keyboard focus (or gives it up). Does nothing for a
	// view outside a window.
	virtual	void				MakeFocus(bool focus = true);

	virtual	void				SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
	virtual	void				SetViewColor(rgb_color color);

			void				GetFont(BFont* font) const;
			void				SetViewColor(uint8 red, uint8 green, uint8 blue,
									uint8 alpha = 255);
			rgb_color			ViewColor() const { return fViewColor; }

			// In the parent's coordinates.
			BRect				Frame() const { return fFrame; }
			// In the view's own coordinates, its left top at 0, 0.
			BRect				Bounds() const;
			void				MoveTo(BPoint where);
			void				ResizeTo(float width, float height);

			uint32				ResizingMode() const { return fResizingMode; }
			void				SetResizingMode(uint32 mode) { fResizingMode = mode; }
			uint32				Flags() const { return fFlags; }
			void				SetFlags(uint32 flags) { fFlags = flags; }

			// A view with a parent already is a programming error: a debug
			// build stops in debugger(), others ignore the call.
			void				AddChild(BView* child, BView* before = nullptr);
			bool				RemoveChild(BView* child);
			bool				RemoveSelf();
			int32				CountChildren() const;
			BView*				ChildAt(int32 index) const;
			// This view or a descendant of that name, depth first, or null.
			BView*				FindView(const char* name) const;

			BView*				Parent() const;
			BWindow*			Window() const { return fWindow; }
			bool				IsFocus() const;

			BPoint				ConvertToParent(BPoint point) const;
			BPoint				ConvertFromParent(BPoint point) const;
			BRect				ConvertToParent(BRect rect) const;
			// Window coordinates: those of the window's root view.
			BPoint				ConvertToWindow(BPoint point) const;
			BPoint				ConvertFromWindow(BPoint point) const;
			BRect				ConvertToWindow(BRect rect) const;

private:
	friend class BWindow;

			void				_Attach(BWindow* window);
			void				_AllAttached();
			void				_Detach();
			void				_AllDetached();
			// The deepest view at point (this view's coordinates), or null.
			BView*				_ViewAt(BPoint point);

			BRect				fFrame;
			uint32				fResizingMode;
			uint32				fFlags;
			rgb_color			fViewColor;
			BFont				fFont;
			BView*				fParent;
			BWindow*			fWindow;
			std::vector<BView*>	fChildren;
			// The root view of a window belongs to it from the start.
			bool				fIsRoot;
};

#endif // _VIEW_H
