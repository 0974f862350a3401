/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _CHECK_BOX_H
#define _CHECK_BOX_H

#include <Control.h>


// A box with a mark and a label; a click turns the mark on or off. Its value is
// B_CONTROL_ON or B_CONTROL_OFF: any non-zero value set counts as on.
class BCheckBox : public BControl {
public:
								BCheckBox(BRect frame, const char* name, const char* label,
									BMessage* message,
									uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
									uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual						~BCheckBox();

	virtual	void				SetValue(int32 value) override;
};

#endif // _CHECK_BOX_H
