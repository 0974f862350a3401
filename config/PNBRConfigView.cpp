/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "PNBRConfigView.h"

#include <string.h>

#include <Box.h>
#include <CheckBox.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <RadioButton.h>

#include "DisplaySettings.h"


namespace {

// Every control sends this, with no fields, whenever the user changes it.
const uint32 kUpdateMessage = 'updt';

const uint32 kBoxResizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP;
const uint32 kBoxFlags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP;
const uint32 kControlResizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP;
const uint32 kControlFlags = B_WILL_DRAW | B_NAVIGABLE;

const char* const kShowTuneRiderLabel = "Show 'TuneRider'";
const char* const kShowTitleLabel = "Show Song Title";

// Counted in bytes, terminator included, so a label holds at most 127 bytes of UTF-8.
const size_t kStyleLabelSize = 128;


// The style's glyphs, lowest to highest, run together. A glyph that would not
// fit whole into the buffer ends the label there.
void
BuildStyleLabel(int32 style, char (&label)[kStyleLabelSize])
{
	// strcat needs a terminated string to append to; this also gives a style without glyphs an
	// empty label.
	label[0] = '\0';
	size_t length = 0;
	int32 glyphs = graph_len[style].load(std::memory_order_relaxed);
	for (int32 i = 0; i < glyphs && i < kGraphSlots; i++) {
		const char* glyph = graphs[style].glyph[i];
		if (glyph == nullptr)
			break;
		size_t glyphLength = strlen(glyph);
		// The >= keeps one byte for the terminator: at length 124 a three-byte glyph still fits
		// (127), at 125 it does not (128).
		if (length + glyphLength >= kStyleLabelSize)
			break;
		strcat(label, glyph);
		length += glyphLength;
	}
}


// Lays the buttons out in columns of ten, 20 pixels per row, in the bargraph box's coordinates.
// Style 13 goes to the right column, fourth row: left 110, top 20 * 3 + 18 = 78.
BRect
StyleButtonFrame(int32 style)
{
	float left = style < 10 ? 10 : 110;
	float top = 20 * (style % 10) + 18;
	return BRect(left, top, left + 90, top + 20);
}

} // namespace


// Builds the panel from the current values of the shared settings. radio() clears the whole array,
// so slots without a button stay null, which the later loops test for.
PNBRConfigView::PNBRConfigView(BMessage* message)
	:
	BView(BRect(0, 0, 250, 360), "Pennonbar plugin", B_FOLLOW_ALL_SIDES, B_WILL_DRAW),
	configMessage(message),
	radio(),
	showTRBefore(nullptr),
	showTitleBefore(nullptr),
	showFFT(nullptr),
	showTR(nullptr),
	showTitle(nullptr),
	downSample(nullptr)
{
	SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));

	// y is the top of the next row and grows by each box's height plus a gap of 5: 15, 55, 280,
	// then 320 for the last checkbox.
	float y = 15;
	BBox* before = new BBox(BRect(15, y, 250, y + 35), nullptr, kBoxResizingMode, kBoxFlags,
		B_FANCY_BORDER);
	before->SetLabel("Before");
	AddChild(before);
	y += 40;

	_AddCheckBox(showTRBefore, before, BRect(5, 11, 115, 25), "showTRBefore",
		kShowTuneRiderLabel, display_tunerider_before.load(std::memory_order_relaxed));
	_AddCheckBox(showTitleBefore, before, BRect(115, 11, 225, 25), "showTitleBefore",
		kShowTitleLabel, display_title_before.load(std::memory_order_relaxed));

	BBox* bargraph = new BBox(BRect(15, y, 250, y + 220), nullptr, kBoxResizingMode, kBoxFlags,
		B_FANCY_BORDER);
	// This checkbox serves as the box's label, so the box places it and its frame starts at the
	// origin.
	showFFT = new BCheckBox(BRect(0, 0, 25, 20), "showFFT", "Bargraph",
		new BMessage(kUpdateMessage), kControlResizingMode, kControlFlags);
	showFFT->SetValue(display_fft.load(std::memory_order_relaxed));
	// Takes the font of a box with a plain text label, so that the checkbox label matches it.
	BFont font;
	before->GetFont(&font);
	showFFT->SetFont(&font, B_FONT_ALL);
	bargraph->SetLabel(showFFT);
	AddChild(bargraph);
	y += 225;

	int32 styles = graph_count.load(std::memory_order_relaxed);
	int32 selected = current_graph.load(std::memory_order_relaxed);
	for (int32 i = 0; i < styles && i < kMaxGraphStyles; i++) {
		char label[kStyleLabelSize];
		BuildStyleLabel(i, label);
		// Being siblings in one box makes the radio buttons exclusive. They share a name, so only
		// the index in radio tells which style a button stands for.
		radio[i] = new BRadioButton(StyleButtonFrame(i), "radio", label,
			new BMessage(kUpdateMessage), kControlResizingMode, kControlFlags);
		if (i == selected)
			radio[i]->SetValue(B_CONTROL_ON);
		bargraph->AddChild(radio[i]);
	}

	BBox* after = new BBox(BRect(15, y, 250, y + 35), nullptr, kBoxResizingMode, kBoxFlags,
		B_FANCY_BORDER);
	after->SetLabel("After");
	AddChild(after);
	y += 40;

	_AddCheckBox(showTR, after, BRect(5, 11, 115, 25), "showTR", kShowTuneRiderLabel,
		display_tunerider_after.load(std::memory_order_relaxed));
	_AddCheckBox(showTitle, after, BRect(115, 11, 225, 25), "showTitle", kShowTitleLabel,
		display_title_after.load(std::memory_order_relaxed));

	_AddCheckBox(downSample, this, BRect(15, y, 235, y + 20), "downSample",
		"Downsample drawing (flickers less)", down_sample.load(std::memory_order_relaxed));
}


PNBRConfigView::~PNBRConfigView()
{
}


void
PNBRConfigView::MessageReceived(BMessage* message)
{
	// The update message carries no fields, so any change makes the panel read back all its
	// controls and store every setting again.
	BView::MessageReceived(message);
	if (message->what != kUpdateMessage)
		return;

	int32 styles = graph_count.load(std::memory_order_relaxed);
	for (int32 i = 0; i < styles && i < kMaxGraphStyles; i++) {
		// If no button is on, current_graph keeps its former value.
		if (radio[i] != nullptr && radio[i]->Value() != B_CONTROL_OFF)
			current_graph.store(i, std::memory_order_relaxed);
	}
	display_tunerider_before.store(showTRBefore->Value() != B_CONTROL_OFF,
		std::memory_order_relaxed);
	display_title_before.store(showTitleBefore->Value() != B_CONTROL_OFF,
		std::memory_order_relaxed);
	display_tunerider_after.store(showTR->Value() != B_CONTROL_OFF, std::memory_order_relaxed);
	display_title_after.store(showTitle->Value() != B_CONTROL_OFF, std::memory_order_relaxed);
	display_fft.store(showFFT->Value() != B_CONTROL_OFF, std::memory_order_relaxed);
	down_sample.store(downSample->Value(), std::memory_order_relaxed);
	// Last, so that the renderer, which takes it with acquire, sees all of the
	// above once it sees the request.
	force_refresh.store(true, std::memory_order_release);
}


void
PNBRConfigView::AttachedToWindow()
{
	// Not passed on to BView: the panel's own part of attaching is the targets.
	int32 styles = graph_count.load(std::memory_order_relaxed);
	// Without a target of its own a control reports to the window, and MessageReceived here would
	// not see the change. It has to wait until now because a view can be a target only once it
	// belongs to a looper.
	for (int32 i = 0; i < styles && i < kMaxGraphStyles; i++) {
		// The constructor fills radio from index 0 without gaps, so the first null ends the
		// buttons, even if graph_count has grown since.
		if (radio[i] == nullptr)
			break;
		radio[i]->SetTarget(this, nullptr);
	}
	showTRBefore->SetTarget(this, nullptr);
	showTitleBefore->SetTarget(this, nullptr);
	showTR->SetTarget(this, nullptr);
	showTitle->SetTarget(this, nullptr);
	showFFT->SetTarget(this, nullptr);
	downSample->SetTarget(this, nullptr);
}


// Creates a checkbox, stores it in field and hands it to parent, which then owns it; field is only
// for reading the value and setting the target later.
void
PNBRConfigView::_AddCheckBox(BCheckBox*& field, BView* parent, BRect frame, const char* name,
	const char* label, int32 value)
{
	field = new BCheckBox(frame, name, label, new BMessage(kUpdateMessage), kControlResizingMode,
		kControlFlags);
	field->SetValue(value);
	parent->AddChild(field);
}


BView*
configureplugin(BMessage* message)
{
	return new PNBRConfigView(message);
}


// Ignores its argument and passes no message; the panel still shows the current state, since that
// comes from the shared settings.
BView*
filter_configureplugin(void*)
{
	return new PNBRConfigView(nullptr);
}
