/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "MainWindow.h"


MainWindow::MainWindow()
	:
	BWindow(BRect(0, 0, 639, 19), "TuneRider", B_TITLED_WINDOW, 0)
{
}


MainWindow::~MainWindow()
{
}


void
MainWindow::SongChanged(const char*)
{
}


void
MainWindow::SetPaused(bool)
{
}
