/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A view tree as lines of terminal text, for panels shown where no window
 * server draws them.
 */
#ifndef PANEL_TEXT_H
#define PANEL_TEXT_H

#include <string>
#include <vector>

class BView;


// The children of root, drawn from the views themselves: boxes framed, with
// their text label or label view on the top edge; check boxes as [x] or [ ],
// radio buttons as (*) or ( ), other controls as < label >; plain views as
// their children. Views whose frames start at about the same height stand on
// one line, in columns by their left edges. Every control is marked with >
// when it is focus and a space otherwise. Labels are shown as the platform's
// text system shows them. Call with root's window locked, if it has one.
std::vector<std::string> DrawViewTree(BView* root, const BView* focus);

// Columns text takes on a terminal: one per character.
int TextColumns(const std::string& text);

// text cut to at most columns characters.
std::string CutToColumns(const std::string& text, int columns);

#endif // PANEL_TEXT_H
