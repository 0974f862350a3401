/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _RADIO_BUTTON_H
#define _RADIO_BUTTON_H

#include <Control.h>


// One of a group of choices: the radio buttons with the same parent. A click
// turns it on and invokes it; on one that is on already, it does nothing.
// Turning one on turns the others of its group off. Its value is B_CONTROL_ON
// or B_CONTROL_OFF.
class BRadioButton : public BControl {
public:
								BRadioButton(BRect frame, const char* name, const char* label,
									BMessage* message,
									uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
									uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual						~BRadioButton();

	virtual	void				SetValue(int32 value) override;

protected:
	virtual	int32				ValueForClick() const override;
};

#endif // _RADIO_BUTTON_H
