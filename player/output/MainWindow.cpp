/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "output/MainWindow.h"

#include <string.h>


namespace {

const size_t kTitleBeyondNames = 256;

} // namespace


MainWindow::MainWindow()
	:
	BWindow(BRect(0, 0, 639, 19), "TuneRider", B_TITLED_WINDOW, 0)
{
	// Never shown, so never run: the lock it was made with is given up here,
	// for the player's threads to take around each title change.
	Unlock();
}


MainWindow::~MainWindow()
{
}


void
MainWindow::SongPlaying(int32, int32, const char*)
{
}


void
MainWindow::SongChanged(const char* name)
{
	if (!Lock())
		return;
	ReserveTitle((int32)LongestTitle(name));
	Unlock();
}


size_t
MainWindow::LongestTitle(const char* name)
{
	return 2 * (name != nullptr ? strlen(name) : 0) + kTitleBeyondNames;
}


void
MainWindow::SetPaused(bool)
{
}


void
MainWindow::HoldOutput(bool)
{
}


void
MainWindow::BlockComing(bool)
{
}


void
MainWindow::BlockHanded(const uint16*)
{
}
