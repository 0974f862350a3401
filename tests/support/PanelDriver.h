/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Drives a view in a running window as a user would: mouse presses and key
 * strokes posted to the window, as the window server sends them.
 */
#ifndef PANEL_DRIVER_H
#define PANEL_DRIVER_H

#include <string>
#include <vector>

#include <Point.h>

class BView;
class BWindow;


// The middle of view, in its window's coordinates.
BPoint CenterInWindow(BView* view);

// Posts a press and a release at where (window coordinates).
void PostClick(BWindow* window, BPoint where);
// Posts a press and a release in the middle of view.
void PostClick(BView* view);
// Posts a key stroke to window; the focus view takes it.
void PostKey(BWindow* window, const char* bytes);

// Waits until window has handled everything posted to it before, and what that
// posted in turn; false when it has not within a generous time.
bool Sync(BWindow* window);

// Every view under root, depth first, parents before their children.
std::vector<BView*> ViewsUnder(BView* root);

#endif // PANEL_DRIVER_H
