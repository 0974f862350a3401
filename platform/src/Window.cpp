/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <Window.h>

#include <Application.h>


BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags)
	:
	BLooper(title),
	fTitle(title),
	fFrame(frame),
	fType(type),
	fFlags(flags)
{
	if (be_app != nullptr)
		be_app->_AddWindow(this);
}


BWindow::~BWindow()
{
	if (be_app != nullptr)
		be_app->_RemoveWindow(this);
}


void
BWindow::SetTitle(const char* title)
{
	fTitle.SetTo(title);
}


const char*
BWindow::Title() const
{
	return fTitle.String();
}
