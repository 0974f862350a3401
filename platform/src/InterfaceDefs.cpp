/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <InterfaceDefs.h>


// Maps colour constants to fixed, opaque colours through a switch, keeping no state and reading no
// settings. A constant without a case falls through to opaque black, the same result as for panel
// text.
rgb_color
ui_color(color_which which)
{
	switch (which) {
		case B_PANEL_BACKGROUND_COLOR:
			return rgb_color{216, 216, 216, 255};
		case B_MENU_BACKGROUND_COLOR:
			return rgb_color{219, 219, 219, 255};
		case B_WINDOW_TAB_COLOR:
			return rgb_color{255, 203, 0, 255};
		case B_KEYBOARD_NAVIGATION_COLOR:
			return rgb_color{0, 0, 229, 255};
		case B_DESKTOP_COLOR:
			return rgb_color{51, 102, 152, 255};
		case B_PANEL_TEXT_COLOR:
			return rgb_color{0, 0, 0, 255};
		case B_CONTROL_BACKGROUND_COLOR:
			return rgb_color{245, 245, 245, 255};
		case B_CONTROL_BORDER_COLOR:
			return rgb_color{96, 96, 96, 255};
		case B_CONTROL_MARK_COLOR:
			return rgb_color{27, 82, 140, 255};
	}
	return rgb_color{0, 0, 0, 255};
}
