/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <View.h>

#include <string.h>

#include <algorithm>

#include <Message.h>
#include <OS.h>
#include <Window.h>


namespace {

// Implements a tree of rectangles that hangs under a window. A view owns its children: adding one
// to an attached view attaches the whole subtree, parents first, and removing it undoes this,
// under the window's lock. Frames are in the parent's coordinates, so conversions and hit tests
// add or subtract frame origins level by level. The window's root view, marked by fIsRoot, is left
// out of parent lookups and the handler chain.
const rgb_color kDefaultViewColor = {255, 255, 255, 255};

} // namespace


BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
	:
	BHandler(name),
	fFrame(frame),
	fResizingMode(resizingMode),
	fFlags(flags),
	fViewColor(kDefaultViewColor),
	fFont(*be_plain_font),
	fParent(nullptr),
	fWindow(nullptr),
	fIsRoot(false)
{
}


// Leaving the parent first detaches the whole subtree and keeps the parent from holding a dead
// pointer. Each child is removed before it is deleted, so its own destructor finds no parent to
// leave.
BView::~BView()
{
	if (fParent != nullptr)
		fParent->RemoveChild(this);
	while (!fChildren.empty()) {
		BView* child = fChildren.back();
		RemoveChild(child);
		delete child;
	}
}


void
BView::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}


void
BView::AttachedToWindow()
{
}


void
BView::AllAttached()
{
}


void
BView::DetachedFromWindow()
{
}


void
BView::AllDetached()
{
}


void
BView::Draw(BRect)
{
}


void
BView::MouseDown(BPoint)
{
}


void
BView::MouseUp(BPoint)
{
}


void
BView::KeyDown(const char*, int32)
{
}


void
BView::FrameMoved(BPoint)
{
}


void
BView::FrameResized(float, float)
{
}


// Giving up the focus counts only for the view that holds it; another view's focus stays. Without
// a window the call does nothing.
void
BView::MakeFocus(bool focus)
{
	if (fWindow == nullptr)
		return;
	fWindow->_LockForTree();
	if (focus)
		fWindow->_SetFocus(this);
	else if (fWindow->CurrentFocus() == this)
		fWindow->_SetFocus(nullptr);
	fWindow->Unlock();
}


void
BView::SetFont(const BFont* font, uint32 mask)
{
	if (font != nullptr)
		fFont.CopyFrom(*font, mask);
}


void
BView::SetViewColor(rgb_color color)
{
	fViewColor = color;
}


void
BView::GetFont(BFont* font) const
{
	if (font != nullptr)
		*font = fFont;
}


void
BView::SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha)
{
	SetViewColor(rgb_color{red, green, blue, alpha});
}


BRect
BView::Bounds() const
{
	return BRect(0, 0, fFrame.Width(), fFrame.Height());
}


void
BView::MoveTo(BPoint where)
{
	fFrame = BRect(where.x, where.y, where.x + fFrame.Width(), where.y + fFrame.Height());
}


void
BView::ResizeTo(float width, float height)
{
	fFrame.right = fFrame.left + width;
	fFrame.bottom = fFrame.top + height;
}


void
BView::AddChild(BView* child, BView* before)
{
	// A view has one parent; a window's root view has none.
	if (child == nullptr || child == this || child->fIsRoot)
		return;
	if (child->fParent != nullptr) {
#ifndef NDEBUG
		debugger("AddChild(): the view already has a parent");
#endif
		return;
	}

	BWindow* window = fWindow;
	if (window != nullptr)
		window->_LockForTree();
	// A null before, or one that is no child here, is not found and gives end(), so the child goes
	// last.
	auto position = std::find(fChildren.begin(), fChildren.end(), before);
	fChildren.insert(position, child);
	child->fParent = this;
	if (window != nullptr) {
		// Comes after the insertion, since _Attach() takes the next handler from fParent.
		// AllAttached() follows once the subtree has its window.
		child->_Attach(window);
		child->_AllAttached();
		window->Unlock();
	}
}


// The detach hooks run while the child is still in the list with its parent set. The child is not
// deleted: the caller owns it from here on.
bool
BView::RemoveChild(BView* child)
{
	if (child == nullptr || child->fParent != this)
		return false;

	BWindow* window = fWindow;
	if (window != nullptr)
		window->_LockForTree();
	if (child->fWindow != nullptr) {
		child->_Detach();
		child->_AllDetached();
	}
	fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
	child->fParent = nullptr;
	if (window != nullptr)
		window->Unlock();
	return true;
}


bool
BView::RemoveSelf()
{
	return fParent != nullptr && fParent->RemoveChild(this);
}


int32
BView::CountChildren() const
{
	return static_cast<int32>(fChildren.size());
}


BView*
BView::ChildAt(int32 index) const
{
	if (index < 0 || static_cast<size_t>(index) >= fChildren.size())
		return nullptr;
	return fChildren[index];
}


BView*
BView::FindView(const char* name) const
{
	if (name != nullptr && Name() != nullptr && strcmp(name, Name()) == 0)
		return const_cast<BView*>(this);
	for (BView* child : fChildren) {
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}


BView*
BView::Parent() const
{
	// The root view is the window's affair; to its children the window is the
	// parent, as on the real platform.
	return fParent != nullptr && !fParent->fIsRoot ? fParent : nullptr;
}


bool
BView::IsFocus() const
{
	return fWindow != nullptr && fWindow->CurrentFocus() == this;
}


BPoint
BView::ConvertToParent(BPoint point) const
{
	return BPoint(point.x + fFrame.left, point.y + fFrame.top);
}


BPoint
BView::ConvertFromParent(BPoint point) const
{
	return BPoint(point.x - fFrame.left, point.y - fFrame.top);
}


BRect
BView::ConvertToParent(BRect rect) const
{
	return BRect(rect.left + fFrame.left, rect.top + fFrame.top, rect.right + fFrame.left,
		rect.bottom + fFrame.top);
}


BPoint
BView::ConvertToWindow(BPoint point) const
{
	// A view at (10, 20) in a parent at (5, 5) below the root turns (1, 1) into (11, 21), then
	// (16, 26).
	for (const BView* view = this; view != nullptr && !view->fIsRoot; view = view->fParent)
		point = view->ConvertToParent(point);
	return point;
}


BPoint
BView::ConvertFromWindow(BPoint point) const
{
	BPoint origin = ConvertToWindow(BPoint(0, 0));
	return BPoint(point.x - origin.x, point.y - origin.y);
}


BRect
BView::ConvertToWindow(BRect rect) const
{
	BPoint origin = ConvertToWindow(BPoint(0, 0));
	return BRect(rect.left + origin.x, rect.top + origin.y, rect.right + origin.x,
		rect.bottom + origin.y);
}


void
BView::_Attach(BWindow* window)
{
	fWindow = window;
	window->AddHandler(this);
	// The root view stays out of the way, as the parent nobody sees.
	SetNextHandler(fParent != nullptr && !fParent->fIsRoot ? static_cast<BHandler*>(fParent)
		: window);
	// Window and next handler are set by now, so the hook can use both. The loop below goes by
	// index because a hook may grow fChildren, which would invalidate iterators.
	AttachedToWindow();
	// AttachedToWindow() may have added children, which are attached already.
	for (size_t i = 0; i < fChildren.size(); i++) {
		if (fChildren[i]->fWindow != window)
			fChildren[i]->_Attach(window);
	}
}


void
BView::_AllAttached()
{
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_AllAttached();
	AllAttached();
}


void
BView::_Detach()
{
	// The hook comes first, while fWindow is still set; the pointer is cleared last because the
	// calls before it need it.
	DetachedFromWindow();
	for (BView* child : fChildren) {
		if (child->fWindow != nullptr)
			child->_Detach();
	}
	fWindow->_ViewDetached(this);
	fWindow->RemoveHandler(this);
	fWindow = nullptr;
}


void
BView::_AllDetached()
{
	for (BView* child : fChildren)
		child->_AllDetached();
	AllDetached();
}


// The point is in this view's own coordinates. The bounds are tested first, so a child reaching
// past its parent is not hit out there; otherwise the deepest view wins.
BView*
BView::_ViewAt(BPoint point)
{
	if (!Bounds().Contains(point.x, point.y))
		return nullptr;
	// Later children lie above earlier ones.
	for (auto child = fChildren.rbegin(); child != fChildren.rend(); ++child) {
		if (BView* found = (*child)->_ViewAt((*child)->ConvertFromParent(point)))
			return found;
	}
	return this;
}
