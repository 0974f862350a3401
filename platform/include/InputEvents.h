/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 *
 * With no window server, these are what one would send: mouse presses and key
 * strokes posted to a running window, so players and tests drive views as a
 * user would.
 */
#ifndef _INPUT_EVENTS_H
#define _INPUT_EVENTS_H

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

#endif // _INPUT_EVENTS_H
