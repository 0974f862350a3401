/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <Control.h>

#include <stdlib.h>
#include <string.h>

#include <Window.h>


// Turns mouse and key input into value changes and posted messages. A press on an enabled control
// arms fTracking; a release inside the bounds, or a lone space or enter key, then leads to
// _Click(), which stores the new value and calls Invoke().
BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags)
	:
	BView(frame, name, resizingMode, flags),
	BInvoker(message, nullptr, nullptr),
	fLabel(label != nullptr ? strdup(label) : nullptr),
	fValue(B_CONTROL_OFF),
	fEnabled(true),
	fTracking(false)
{
}


BControl::~BControl()
{
	free(fLabel);
}


void
BControl::AttachedToWindow()
{
	// A handler chosen before attaching is kept.
	if (Target() == nullptr)
		SetTarget(Window());
	BView::AttachedToWindow();
}


void
BControl::MouseDown(BPoint)
{
	fTracking = fEnabled;
}


void
BControl::MouseUp(BPoint where)
{
	if (!fTracking)
		return;
	fTracking = false;
	if (Bounds().Contains(where.x, where.y))
		_Click();
}


void
BControl::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes == 1 && (bytes[0] == B_SPACE || bytes[0] == B_ENTER)) {
		_Click();
		return;
	}
	BView::KeyDown(bytes, numBytes);
}


status_t
BControl::Invoke(BMessage* message)
{
	// The source travels as an untyped pointer, so the cast fixes which base address a receiver
	// reads back: BView's.
	return _Post(message, static_cast<BView*>(this));
}


void
BControl::SetLabel(const char* label)
{
	free(fLabel);
	fLabel = label != nullptr ? strdup(label) : nullptr;
}


void
BControl::SetValue(int32 value)
{
	fValue = value;
}


void
BControl::SetEnabled(bool enabled)
{
	fEnabled = enabled;
	// Disabling during a press cancels it, even if the control is enabled again before the
	// release.
	if (!enabled)
		fTracking = false;
}


int32
BControl::ValueForClick() const
{
	return fValue != B_CONTROL_OFF ? B_CONTROL_OFF : B_CONTROL_ON;
}


void
BControl::_Click()
{
	if (!fEnabled)
		return;
	int32 value = ValueForClick();
	if (value == fValue)
		return;
	// Stored before posting, so the receiver finds the new value.
	SetValue(value);
	Invoke();
}
