/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "output/StyleNames.h"

#include <Control.h>
#include <DisplayText.h>
#include <RadioButton.h>
#include <View.h>


namespace {

const char* const kOpenBox = "\xe2\x90\xa3";


// Walks the tree depth first; the recursion shares one index, which only buttons that are off
// advance, so with the third button on, number is 2 however deeply the buttons are nested.
bool
FindSelected(const BView* view, int32* index, int32* number, std::string* glyphs)
{
	const BRadioButton* button = dynamic_cast<const BRadioButton*>(view);
	if (button != nullptr) {
		// The results are written only here, so a false return leaves the caller's number and
		// glyphs untouched.
		if (button->Value() == B_CONTROL_ON) {
			*number = *index;
			*glyphs = button->Label() != nullptr ? button->Label() : "";
			return true;
		}
		(*index)++;
	}
	for (int32 i = 0; i < view->CountChildren(); i++) {
		if (FindSelected(view->ChildAt(i), index, number, glyphs))
			return true;
	}
	return false;
}

} // namespace


std::string
StyleName(const char* glyphs)
{
	std::string shown = DisplayText(glyphs != nullptr ? glyphs : "");
	std::string name;
	for (char c : shown) {
		// Going byte by byte is sound: in UTF-8 no byte of a multibyte character equals a space.
		if (c == ' ')
			name += kOpenBox;
		else
			name += c;
	}
	return name;
}


bool
SelectedStyle(const BView* panel, int32* number, std::string* glyphs)
{
	if (panel == nullptr)
		return false;
	int32 index = 0;
	return FindSelected(panel, &index, number, glyphs);
}
