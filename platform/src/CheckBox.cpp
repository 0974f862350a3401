/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <CheckBox.h>


BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
	uint32 resizingMode, uint32 flags)
	:
	BControl(frame, name, label, message, resizingMode, flags)
{
}


BCheckBox::~BCheckBox()
{
}


void
BCheckBox::SetValue(int32 value)
{
	BControl::SetValue(value != B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
}
