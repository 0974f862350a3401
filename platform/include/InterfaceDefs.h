/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _INTERFACE_DEFS_H
#define _INTERFACE_DEFS_H

#include <SupportDefs.h>


struct rgb_color {
	uint8 red;
	uint8 green;
	uint8 blue;
	uint8 alpha;

	bool
	operator==(const rgb_color& other) const
	{
		return red == other.red && green == other.green && blue == other.blue
			&& alpha == other.alpha;
	}

	bool operator!=(const rgb_color& other) const { return !(*this == other); }
};


// The colours of the user interface, by what they are for.
enum color_which {
	B_PANEL_BACKGROUND_COLOR = 1,
	B_MENU_BACKGROUND_COLOR = 2,
	B_WINDOW_TAB_COLOR = 3,
	B_KEYBOARD_NAVIGATION_COLOR = 4,
	B_DESKTOP_COLOR = 5,
	B_PANEL_TEXT_COLOR = 10,
	B_CONTROL_BACKGROUND_COLOR = 11,
	B_CONTROL_BORDER_COLOR = 12,
	B_CONTROL_MARK_COLOR = 14,
};

// The colour the user chose for which; black for a selector nobody defined.
rgb_color ui_color(color_which which);


// How a view follows its parent's resizing: one nibble for each of the left,
// top, right and bottom edges, saying which of the parent's edges it keeps its
// distance to.
#define _rule_(left, top, right, bottom) \
	(((left) << 12) | ((top) << 8) | ((right) << 4) | (bottom))

enum {
	_VIEW_LEFT_ = 1,
	_VIEW_TOP_ = 2,
	_VIEW_RIGHT_ = 3,
	_VIEW_BOTTOM_ = 4,
	_VIEW_CENTER_ = 5,
};

enum {
	B_FOLLOW_NONE = 0,
	B_FOLLOW_LEFT = _rule_(_VIEW_LEFT_, 0, _VIEW_LEFT_, 0),
	B_FOLLOW_RIGHT = _rule_(_VIEW_RIGHT_, 0, _VIEW_RIGHT_, 0),
	B_FOLLOW_LEFT_RIGHT = _rule_(_VIEW_LEFT_, 0, _VIEW_RIGHT_, 0),
	B_FOLLOW_H_CENTER = _rule_(_VIEW_CENTER_, 0, _VIEW_CENTER_, 0),
	B_FOLLOW_TOP = _rule_(0, _VIEW_TOP_, 0, _VIEW_TOP_),
	B_FOLLOW_BOTTOM = _rule_(0, _VIEW_BOTTOM_, 0, _VIEW_BOTTOM_),
	B_FOLLOW_TOP_BOTTOM = _rule_(0, _VIEW_TOP_, 0, _VIEW_BOTTOM_),
	B_FOLLOW_V_CENTER = _rule_(0, _VIEW_CENTER_, 0, _VIEW_CENTER_),
	B_FOLLOW_ALL_SIDES = _rule_(_VIEW_LEFT_, _VIEW_TOP_, _VIEW_RIGHT_, _VIEW_BOTTOM_),
	B_FOLLOW_ALL = B_FOLLOW_ALL_SIDES,
};


// View flags, in the high bits so that they combine with a resizing mode.
enum {
	B_FULL_UPDATE_ON_RESIZE = 0x80000000u,
	B_WILL_DRAW = 0x20000000,
	B_PULSE_NEEDED = 0x10000000,
	B_NAVIGABLE_JUMP = 0x08000000,
	B_FRAME_EVENTS = 0x04000000,
	B_NAVIGABLE = 0x02000000,
};


enum border_style {
	B_PLAIN_BORDER = 0,
	B_FANCY_BORDER = 1,
	B_NO_BORDER = 2,
};


// Control values.
enum {
	B_CONTROL_OFF = 0,
	B_CONTROL_ON = 1,
};


// Keys as they arrive in a key-down message's "bytes".
enum {
	B_BACKSPACE = 0x08,
	B_ENTER = 0x0a,
	B_RETURN = 0x0a,
	B_SPACE = 0x20,
	B_TAB = 0x09,
	B_ESCAPE = 0x1b,
};


// Messages the platform sends to windows and views. Mouse messages carry the
// point "where" in window coordinates; key messages the string "bytes".
enum {
	B_MOUSE_DOWN = '_MDN',
	B_MOUSE_UP = '_MUP',
	B_KEY_DOWN = '_KYD',
	B_KEY_UP = '_KYU',
	B_VIEW_MOVED = '_VMV',
	B_VIEW_RESIZED = '_VRS',
	B_QUIT_REQUESTED = '_QRQ',
};

#endif // _INTERFACE_DEFS_H
