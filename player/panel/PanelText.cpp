/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "panel/PanelText.h"

#include <algorithm>
#include <map>

#include <string.h>

#include <Box.h>
#include <CheckBox.h>
#include <Control.h>
#include <DisplayText.h>
#include <RadioButton.h>
#include <View.h>


namespace {

// Labels are short; anything longer than a line would hold is cut.
const size_t kMaxLabelBytes = 400;
const char* const kColumnGap = "  ";

typedef std::vector<std::string> Lines;


std::string
Repeat(const char* piece, int count)
{
	std::string text;
	for (int i = 0; i < count; i++)
		text += piece;
	return text;
}


// Pads by columns rather than bytes, so a label with multi-byte characters still lines up. Text
// already as wide as columns comes back unchanged.
std::string
PadTo(const std::string& text, int columns)
{
	int used = TextColumns(text);
	return used < columns ? text + std::string(columns - used, ' ') : text;
}


int
Width(const Lines& lines)
{
	int width = 0;
	for (const std::string& line : lines)
		width = std::max(width, TextColumns(line));
	return width;
}


std::string
Shown(const char* label)
{
	return DisplayText(label != nullptr ? label : "", kMaxLabelBytes);
}


std::string
DrawControl(BControl* control, const BView* focus)
{
	// The mark takes one column either way, so moving the focus never shifts the layout.
	std::string text = control == focus ? ">" : " ";
	// Anything but off counts as on, a partly set check box included.
	bool on = control->Value() != B_CONTROL_OFF;
	if (dynamic_cast<BCheckBox*>(control) != nullptr)
		text += on ? "[x] " : "[ ] ";
	else if (dynamic_cast<BRadioButton*>(control) != nullptr)
		text += on ? "(*) " : "( ) ";
	else
		return text + "< " + Shown(control->Label()) + " >";
	return text + Shown(control->Label());
}


Lines DrawView(BView* view, const BView* focus);


// The children of parent but skipped, in rows by their tops and columns by
// their left edges.
Lines
DrawChildren(BView* parent, const BView* skipped, const BView* focus)
{
	struct Placed {
		Lines lines;
		float left;
		float top;
		float middle;
	};
	std::vector<Placed> placed;
	for (int32 i = 0; i < parent->CountChildren(); i++) {
		BView* child = parent->ChildAt(i);
		if (child == skipped)
			continue;
		// Drawn depth first: a child with children of its own arrives as a finished block of
		// lines, laid out in its own grid. One that yields no lines takes up no row or column
		// here.
		Lines lines = DrawView(child, focus);
		if (lines.empty())
			continue;
		BRect frame = child->Frame();
		placed.push_back({lines, frame.left, frame.top, (frame.top + frame.bottom) / 2});
	}
	// Stable: views at the same place keep the order they were added in.
	std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
		return a.top != b.top ? a.top < b.top : a.left < b.left;
	});

	// The map keeps its keys sorted, so each distinct left edge gets its column number from left
	// to right: edges 10, 10 and 120 give columns 0, 0 and 1. Edges must be exactly equal to share
	// a column.
	std::map<float, int> columnOf;
	for (const Placed& item : placed)
		columnOf[item.left] = 0;
	int columns = 0;
	for (auto& column : columnOf)
		column.second = columns++;

	// A view joins the row above when it starts above that row's first view's
	// middle, and its column there is free.
	std::vector<std::vector<const Placed*>> rows;
	float rowMiddle = 0;
	for (const Placed& item : placed) {
		bool taken = false;
		if (!rows.empty()) {
			for (const Placed* other : rows.back())
				taken = taken || columnOf[other->left] == columnOf[item.left];
		}
		// With a first view from 10 to 30 the middle is 20: a view starting at 14 joins its row,
		// one starting at 20 opens the next. Later views in the row do not move that middle.
		if (rows.empty() || item.top >= rowMiddle || taken) {
			rows.push_back({});
			rowMiddle = item.middle;
		}
		rows.back().push_back(&item);
	}

	// Widths are shared by all rows, so columns line up down the whole view.
	std::vector<int> widths(columns, 0);
	for (const Placed& item : placed) {
		int& width = widths[columnOf[item.left]];
		width = std::max(width, Width(item.lines));
	}

	Lines lines;
	for (const std::vector<const Placed*>& row : rows) {
		std::vector<const Placed*> cells(columns, nullptr);
		size_t height = 0;
		for (const Placed* item : row) {
			cells[columnOf[item->left]] = item;
			height = std::max(height, item->lines.size());
		}
		for (size_t line = 0; line < height; line++) {
			std::string text;
			for (int column = 0; column < columns; column++) {
				const Placed* cell = cells[column];
				if (column > 0)
					text += kColumnGap;
				text += PadTo(cell != nullptr && line < cell->lines.size()
					? cell->lines[line] : std::string(), widths[column]);
			}
			// Drops the padding after the last filled cell; DrawBox pads again to reach its right
			// edge.
			while (!text.empty() && text.back() == ' ')
				text.pop_back();
			lines.push_back(text);
		}
	}
	return lines;
}


Lines
DrawBox(BBox* box, const BView* focus)
{
	std::string label;
	BView* labelView = box->LabelView();
	if (labelView != nullptr) {
		// Only the first line of a label view fits on the edge. A control's line already starts
		// with its focus mark, so no space is put before it.
		Lines drawn = DrawView(labelView, focus);
		if (!drawn.empty())
			label = drawn.front() + " ";
	} else if (box->Label() != nullptr)
		label = " " + Shown(box->Label()) + " ";

	Lines content = DrawChildren(box, labelView, focus);
	// The frame is inner + 4 columns wide on every line. With a label of 7 columns and content of
	// 5, inner is 9, and the top edge is 2 + 7 + 3 + 1 = 13.
	int inner = std::max(Width(content), TextColumns(label) + 2);
	Lines lines;
	if (box->Border() == B_NO_BORDER) {
		lines.push_back(label);
		for (const std::string& line : content)
			lines.push_back("  " + line);
		return lines;
	}
	lines.push_back("\u250C\u2500" + label + Repeat("\u2500", inner + 1 - TextColumns(label))
		+ "\u2510");
	for (const std::string& line : content)
		lines.push_back("\u2502 " + PadTo(line, inner) + " \u2502");
	lines.push_back("\u2514" + Repeat("\u2500", inner + 2) + "\u2518");
	return lines;
}


Lines
DrawView(BView* view, const BView* focus)
{
	if (BBox* box = dynamic_cast<BBox*>(view))
		return DrawBox(box, focus);
	if (BControl* control = dynamic_cast<BControl*>(view))
		return {DrawControl(control, focus)};
	return DrawChildren(view, nullptr, focus);
}

} // namespace


std::vector<std::string>
DrawViewTree(BView* root, const BView* focus)
{
	return DrawChildren(root, nullptr, focus);
}


int
TextColumns(const std::string& text)
{
	int columns = 0;
	for (char c : text) {
		// UTF-8 continuation bytes have 10 as their top bits and are not counted.
		if ((c & 0xc0) != 0x80)
			columns++;
	}
	return columns;
}


std::string
CutToColumns(const std::string& text, int columns)
{
	size_t i = 0;
	for (; i < text.size(); i++) {
		// The count drops only at a character's first byte, so the cut never splits a character.
		if ((text[i] & 0xc0) != 0x80 && columns-- == 0)
			break;
	}
	return text.substr(0, i);
}
