/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <RadioButton.h>

#include <Window.h>


BRadioButton::BRadioButton(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags)
	:
	BControl(frame, name, label, message, resizingMode, flags)
{
}


BRadioButton::~BRadioButton()
{
}


void
BRadioButton::SetValue(int32 value)
{
	value = value != B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF;
	BControl::SetValue(value);
	if (value == B_CONTROL_OFF)
		return;

	// Window level buttons have the root view as their hidden parent; they form
	// a group as well.
	BView* parent = Parent();
	if (parent == nullptr && Window() != nullptr)
		parent = Window()->RootView();
	if (parent == nullptr)
		return;
	for (int32 i = 0; i < parent->CountChildren(); i++) {
		BRadioButton* sibling = dynamic_cast<BRadioButton*>(parent->ChildAt(i));
		if (sibling != nullptr && sibling != this && sibling->Value() != B_CONTROL_OFF)
			sibling->BControl::SetValue(B_CONTROL_OFF);
	}
}


int32
BRadioButton::ValueForClick() const
{
	return B_CONTROL_ON;
}
