/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef PANEL_PROBE_H
#define PANEL_PROBE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "PluginRecords.h"

class AddOnHost;


// What an add-on's panel shows: the labels of its radio buttons (the styles,
// in the order of the view tree) and which one is on.
struct PanelSnapshot {
	std::vector<std::string> radioLabels;
	int radioOn = -1;
};

// Builds a panel through ops->configure, reads it and deletes it again; false
// when the add-on offers none.
bool SnapshotPanel(const PluginOps* ops, PanelSnapshot* panel);


// Whether text can be cut into exactly 20 glyphs of a style, a glyph being a
// run of at most six bytes of the style's glyphs joined (label), or empty when
// emptyAllowed. A check of shape, not of levels.
bool IsBargraph(const std::string& text, const std::string& label, bool emptyAllowed);


enum PanelThreadsResult {
	kPanelAbsent,
	kPanelSettled,
	kPanelWrong,
};

// Opens the panel in a running window of its own, clicks its controls there
// while another thread renders blocks, then checks that one more worked block
// shows a title made of exactly what the controls say.
PanelThreadsResult ClickPanelWhileRendering(AddOnHost& host, int clicks, uint64_t seed,
	std::string* reason);

#endif // PANEL_PROBE_H
