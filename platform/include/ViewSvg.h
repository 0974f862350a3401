/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _VIEW_SVG_H
#define _VIEW_SVG_H

#include <string>

class BView;


// Draws root and its descendants as an SVG image the size of root's bounds,
// each view at its frame: plain views filled with their view colour, boxes with
// their border and text label (a label view draws itself), check boxes and
// radio buttons with their mark and label. Text is shown as the platform's
// text system shows the bytes (see DisplayText()).
//
// Every control's group carries its class, name and value as attributes
// (class="check-box" or "radio-button", data-name, data-value), boxes
// class="box", so a program can read the picture back.
std::string ViewToSvg(BView* root);

#endif // _VIEW_SVG_H
