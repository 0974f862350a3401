/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Names for an add-on's graph styles, made from their glyphs, for places that
 * show a style in words: a status bar's tooltip, a gallery of styles.
 */
#ifndef STYLE_NAMES_H
#define STYLE_NAMES_H

#include <string>

#include <SupportDefs.h>

class BView;


// The glyphs from the lowest level to the highest, as the display shows text,
// with each space as U+2423 (open box) so that a style of blanks still has a
// visible name: " .ı¡Iİ" becomes "␣.ı¡Iİ". glyphs is the style's glyphs joined
// with nothing between them, as the add-on's panel labels its style buttons.
std::string StyleName(const char* glyphs);

// The style an add-on's panel has switched on: the number of its button among
// the panel's style buttons (radio buttons, in the order of the view tree),
// and the button's label, the style's glyphs joined. False when no style
// button is on. Reads the view tree only.
bool SelectedStyle(const BView* panel, int32* number, std::string* glyphs);

#endif // STYLE_NAMES_H
