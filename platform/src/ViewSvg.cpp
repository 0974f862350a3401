/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <ViewSvg.h>

#include <stdio.h>

#include <Box.h>
#include <CheckBox.h>
#include <Control.h>
#include <DisplayText.h>
#include <RadioButton.h>
#include <View.h>


namespace {

// Turns a view tree into an SVG picture held in a string. One walk from the root writes a group
// per view, with shapes and labels for boxes, check boxes and radio buttons and a filled rectangle
// for other views. The walk carries each view's origin in root coordinates and the colour behind
// it, which boxes use to blank out their border under a label. Text passes through Escape() before
// it enters the markup.
const float kMarkSize = 12;
const float kLabelGap = 6;


// What XML takes as character data: DisplayText() leaves no control character,
// so only the markup characters and the two non-characters XML refuses remain.
std::string
Escape(const char* text)
{
	std::string shown = DisplayText(text != nullptr ? text : "");
	std::string escaped;
	for (size_t i = 0; i < shown.size(); i++) {
		char c = shown[i];
		// U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8; either becomes U+FFFD. The loop's
		// own step skips the third byte.
		if (c == '\xEF' && i + 2 < shown.size() && shown[i + 1] == '\xBF'
			&& (shown[i + 2] == '\xBE' || shown[i + 2] == '\xBF')) {
			escaped += "\xEF\xBF\xBD";
			i += 2;
			continue;
		}
		switch (c) {
			case '&':
				escaped += "&amp;";
				break;
			case '<':
				escaped += "&lt;";
				break;
			case '>':
				escaped += "&gt;";
				break;
			case '"':
				escaped += "&quot;";
				break;
			case '\'':
				escaped += "&apos;";
				break;
			default:
				escaped += c;
		}
	}
	return escaped;
}


std::string
Number(float value)
{
	char buffer[32];
	snprintf(buffer, sizeof(buffer), "%g", value);
	return buffer;
}


std::string
Colour(rgb_color color)
{
	char buffer[16];
	snprintf(buffer, sizeof(buffer), "#%02x%02x%02x", color.red, color.green, color.blue);
	return buffer;
}


std::string
Rect(float left, float top, float width, float height, const std::string& style)
{
	return "<rect x=\"" + Number(left) + "\" y=\"" + Number(top) + "\" width=\""
		+ Number(width) + "\" height=\"" + Number(height) + "\" " + style + "/>\n";
}


// Without xml:space, runs of blanks in the text would collapse into one.
std::string
Text(float left, float baseline, const BFont& font, const char* text)
{
	std::string weight = (font.Face() & B_BOLD_FACE) != 0 ? " font-weight=\"bold\"" : "";
	return "<text x=\"" + Number(left) + "\" y=\"" + Number(baseline)
		+ "\" font-family=\"sans-serif\" font-size=\"" + Number(font.Size()) + "\"" + weight
		+ " fill=\"" + Colour(ui_color(B_PANEL_TEXT_COLOR)) + "\" xml:space=\"preserve\">"
		+ Escape(text) + "</text>\n";
}


std::string
GroupStart(const char* kind, BView* view, const std::string& extra = "")
{
	return "<g class=\"" + std::string(kind) + "\" data-name=\"" + Escape(view->Name()) + "\""
		+ extra + ">\n";
}


// Gathers the picture in fOut. Each view opens one group through GroupStart(), and _DrawTree()
// closes it after the children, so the helpers must leave it open.
class SvgWriter {
public:
	std::string
	Draw(BView* root)
	{
		// Right and bottom are the last pixels inside a rectangle, so bounds from 0 to 99 have a
		// width of 99 but need 100.
		BRect bounds = root->Bounds();
		fOut = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(bounds.Width() + 1)
			+ "\" height=\"" + Number(bounds.Height() + 1) + "\" viewBox=\"0 0 "
			+ Number(bounds.Width() + 1) + " " + Number(bounds.Height() + 1) + "\">\n";
		_DrawTree(root, 0, 0, root->ViewColor());
		fOut += "</svg>\n";
		return fOut;
	}

private:
	// left, top: the view's origin in root coordinates; under: the colour the
	// view stands on.
	void
	_DrawTree(BView* view, float left, float top, rgb_color under)
	{
		BFont font;
		view->GetFont(&font);
		float width = view->Bounds().Width();
		float height = view->Bounds().Height();

		if (BBox* box = dynamic_cast<BBox*>(view))
			_DrawBox(box, left, top, width, height, font, under);
		else if (BCheckBox* checkBox = dynamic_cast<BCheckBox*>(view))
			_DrawCheckBox(checkBox, left, top, height, font, under);
		else if (BRadioButton* radio = dynamic_cast<BRadioButton*>(view))
			_DrawRadioButton(radio, left, top, height, font);
		else {
			fOut += GroupStart("view", view);
			fOut += Rect(left, top, width + 1, height + 1,
				"fill=\"" + Colour(view->ViewColor()) + "\"");
			// Only this branch paints a full background, so only here does the colour change for
			// the children; a box passes on the one it was given.
			under = view->ViewColor();
		}

		// Children are written after their parent and in list order, so later ones cover earlier
		// ones, matching BView::_ViewAt(). Origins are summed here because the groups carry no
		// transform.
		for (int32 i = 0; i < view->CountChildren(); i++) {
			BView* child = view->ChildAt(i);
			_DrawTree(child, left + child->Frame().left, top + child->Frame().top, under);
		}
		fOut += "</g>\n";
	}

	void
	_DrawBox(BBox* box, float left, float top, float width, float height, const BFont& font,
		rgb_color under)
	{
		fOut += GroupStart("box", box);
		// The top edge runs through the middle of the label.
		float edge = top + (box->LabelView() != nullptr
			? box->LabelView()->Frame().Height() / 2 : font.Size() / 2);
		// With a label view 20 high the edge lies 10 below top and the border is 10 shorter;
		// without one, a font of size 12 gives 6.
		float edgeHeight = top + height - edge;
		switch (box->Border()) {
			case B_FANCY_BORDER:
				// The half offsets put a stroke of width 1 on whole pixels. The white outline lies
				// one pixel right and down, and the grey one is drawn over it.
				fOut += Rect(left + 1.5f, edge + 1.5f, width - 1, edgeHeight - 1,
					"fill=\"none\" stroke=\"#ffffff\"");
				fOut += Rect(left + 0.5f, edge + 0.5f, width - 1, edgeHeight - 1,
					"fill=\"none\" stroke=\"#989898\"");
				break;
			case B_PLAIN_BORDER:
				fOut += Rect(left + 0.5f, edge + 0.5f, width, edgeHeight,
					"fill=\"none\" stroke=\"#989898\"");
				break;
			case B_NO_BORDER:
				break;
		}
		if (BView* labelView = box->LabelView()) {
			// Keep the edge from running through the label view's text, which
			// may reach past its frame.
			float labelWidth = labelView->Frame().Width();
			if (BControl* control = dynamic_cast<BControl*>(labelView)) {
				BFont labelFont;
				labelView->GetFont(&labelFont);
				// At size 10 a label of five characters needs 12 + 6 + 30 + 2 = 50; the patch is
				// widened to that, but never narrowed.
				float textWidth = kMarkSize + kLabelGap
					+ _TextWidth(control->Label(), labelFont) + 2;
				if (textWidth > labelWidth)
					labelWidth = textWidth;
			}
			fOut += Rect(left + labelView->Frame().left, top + labelView->Frame().top,
				labelWidth + 1, labelView->Frame().Height() + 1, "fill=\"" + Colour(under) + "\"");
		} else if (box->Label() != nullptr) {
			float textWidth = _TextWidth(box->Label(), font);
			// Must come after the border it interrupts and before the text. It reaches 2 past the
			// text on either side: five characters at size 10 take 30, so it is 34 wide.
			fOut += Rect(left + 8, top, textWidth + 4, font.Size() + 2,
				"fill=\"" + Colour(under) + "\"");
			fOut += Text(left + 10, top + font.Size(), font, box->Label());
		}
	}

	// Text widths are the text system's affair; counting characters at an
	// average advance is close enough to lay out a picture.
	static float
	_TextWidth(const char* text, const BFont& font)
	{
		std::string shown = DisplayText(text != nullptr ? text : "");
		size_t characters = 0;
		for (char c : shown) {
			// UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte
			// letter is one character.
			if ((c & 0xC0) != 0x80)
				characters++;
		}
		return characters * font.Size() * 0.6f;
	}

	void
	_DrawCheckBox(BCheckBox* checkBox, float left, float top, float height, const BFont& font,
		rgb_color)
	{
		fOut += GroupStart("check-box", checkBox,
			" data-value=\"" + std::to_string(checkBox->Value()) + "\"");
		// Centres the mark: in a height of 18 it starts 3 below top.
		float markTop = top + (height - kMarkSize) / 2;
		fOut += Rect(left + 1.5f, markTop + 0.5f, kMarkSize - 1, kMarkSize - 1,
			"fill=\"" + Colour(ui_color(B_CONTROL_BACKGROUND_COLOR)) + "\" stroke=\""
				+ Colour(ui_color(B_CONTROL_BORDER_COLOR)) + "\"");
		if (checkBox->Value() != B_CONTROL_OFF) {
			fOut += "<path class=\"mark\" d=\"M" + Number(left + 4) + " " + Number(markTop + 6)
				+ " L" + Number(left + 6.5f) + " " + Number(markTop + 9) + " L"
				+ Number(left + 11) + " " + Number(markTop + 3) + "\" fill=\"none\" stroke=\""
				+ Colour(ui_color(B_CONTROL_MARK_COLOR)) + "\" stroke-width=\"2\"/>\n";
		}
		fOut += Text(left + kMarkSize + kLabelGap, top + height / 2 + font.Size() / 2 - 1, font,
			checkBox->Label());
	}

	void
	_DrawRadioButton(BRadioButton* radio, float left, float top, float height,
		const BFont& font)
	{
		fOut += GroupStart("radio-button", radio,
			" data-value=\"" + std::to_string(radio->Value()) + "\"");
		// Centre left + 7 and radius 5.5 span 1.5 to 12.5, the same columns as the check box.
		float centreX = left + 1 + kMarkSize / 2;
		float centreY = top + height / 2;
		fOut += "<circle cx=\"" + Number(centreX) + "\" cy=\"" + Number(centreY) + "\" r=\""
			+ Number(kMarkSize / 2 - 0.5f) + "\" fill=\""
			+ Colour(ui_color(B_CONTROL_BACKGROUND_COLOR)) + "\" stroke=\""
			+ Colour(ui_color(B_CONTROL_BORDER_COLOR)) + "\"/>\n";
		if (radio->Value() != B_CONTROL_OFF) {
			fOut += "<circle class=\"mark\" cx=\"" + Number(centreX) + "\" cy=\""
				+ Number(centreY) + "\" r=\"3\" fill=\""
				+ Colour(ui_color(B_CONTROL_MARK_COLOR)) + "\"/>\n";
		}
		fOut += Text(left + kMarkSize + kLabelGap, centreY + font.Size() / 2 - 1, font,
			radio->Label());
	}

	std::string fOut;
};

} // namespace


// A null root gives an empty string. No lock is taken here, so the tree must not change meanwhile.
std::string
ViewToSvg(BView* root)
{
	if (root == nullptr)
		return std::string();
	return SvgWriter().Draw(root);
}
