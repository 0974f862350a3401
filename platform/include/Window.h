/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _WINDOW_H
#define _WINDOW_H

#include <Looper.h>
#include <Rect.h>
#include <String.h>

enum window_type {
	B_UNTYPED_WINDOW = 0,
	B_TITLED_WINDOW = 1,
	B_DOCUMENT_WINDOW = 11,
	B_MODAL_WINDOW = 3,
	B_BORDERED_WINDOW = 20,
};


// A window registers itself with be_app when it is made and leaves when it is
// deleted; the first one made is window 0, the application's main window.
class BWindow : public BLooper {
public:
								BWindow(BRect frame, const char* title, window_type type,
									uint32 flags);
	virtual						~BWindow();

	// Virtual in this stand-in: with no window server, a subclass is where a
	// title change becomes visible (a terminal's title bar, a log). Called with
	// the window locked.
	virtual	void				SetTitle(const char* title);
			const char*			Title() const;

			BRect				Frame() const { return fFrame; }
			window_type			Type() const { return fType; }
			uint32				Flags() const { return fFlags; }

private:
			BString				fTitle;
			BRect				fFrame;
			window_type			fType;
			uint32				fFlags;
};

#endif // _WINDOW_H
