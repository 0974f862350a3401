/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The configuration panel in process: the view tree it builds, and what
 * clicks on its controls leave in the display settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Box.h>
#include <CheckBox.h>
#include <Message.h>
#include <RadioButton.h>
#include <ViewSvg.h>
#include <Window.h>

#include "DisplaySettings.h"
#include "GraphStyles.h"
#include "PanelWindow.h"
#include "PNBRConfigView.h"
#include <InputEvents.h>


namespace {

// Builds configuration panels in process, with or without a window, and checks both directions of
// their link with seven global display settings: what the controls show once a panel is built, and
// what the globals hold after a click, a key or a posted message. Apply writes the globals and
// Current reads them back as one Settings value, so that a single comparison covers all seven. The
// globals are shared by the whole process, so the Panel fixture puts them into a known state
// before each test. A running window handles messages on its own thread, so tests that post by
// hand call Sync before they look at the outcome.
struct Settings {
	int32 graph;
	bool trBefore;
	bool titleBefore;
	bool fft;
	bool trAfter;
	bool titleAfter;
	int32 downSample;

	// Comparisons of whole Settings values rest on this, so a field left out here could go wrong
	// without failing a test.
	bool
	operator==(const Settings& other) const
	{
		return graph == other.graph && trBefore == other.trBefore
			&& titleBefore == other.titleBefore && fft == other.fft && trAfter == other.trAfter
			&& titleAfter == other.titleAfter && downSample == other.downSample;
	}
};

// In field order: style 0, the TuneRider but no title before, the bargraph on, nothing after it,
// no downsampling.
const Settings kDefaults = {0, true, false, true, false, false, 0};


// GoogleTest finds this by argument-dependent lookup and prints the fields when a comparison
// fails; without it the failure would show raw bytes.
std::ostream&
operator<<(std::ostream& out, const Settings& settings)
{
	return out << "{graph " << settings.graph << ", trBefore " << settings.trBefore
			   << ", titleBefore " << settings.titleBefore << ", fft " << settings.fft
			   << ", trAfter " << settings.trAfter << ", titleAfter " << settings.titleAfter
			   << ", downSample " << settings.downSample << "}";
}


// Call this before a panel is built: the controls take their values during construction and do not
// follow later stores.
void
Apply(const Settings& settings)
{
	current_graph.store(settings.graph);
	display_tunerider_before.store(settings.trBefore);
	display_title_before.store(settings.titleBefore);
	display_fft.store(settings.fft);
	display_tunerider_after.store(settings.trAfter);
	display_title_after.store(settings.titleAfter);
	down_sample.store(settings.downSample);
}


// The loads must stand in the field order of Settings. Five of the fields are bool, so two of them
// swapped would still compile.
Settings
Current()
{
	return Settings{current_graph.load(), display_tunerider_before.load(),
		display_title_before.load(), display_fft.load(), display_tunerider_after.load(),
		display_title_after.load(), down_sample.load()};
}


// The panel as filter_configureplugin makes it, unless another is given.
class PanelWindow : public RunningPanel {
public:
	// The default argument is evaluated at each construction, so every such window gets a new
	// panel showing the settings of that moment.
	explicit PanelWindow(BView* panel = filter_configureplugin(nullptr), BWindow* window = nullptr)
		:
		RunningPanel(panel, window)
	{
	}
};


class Panel : public ::testing::Test {
protected:
	void
	SetUp() override
	{
		// The panel builds one style button for each style counted, so the census has to come
		// before any panel.
		CountGraphStyles();
		Apply(kDefaults);
		// Cleared here, so that a true value later comes from what the test did.
		force_refresh.store(false);
	}

	void
	TearDown() override
	{
		// One test sets graph_count to 0; counting again restores it for whatever runs next in the
		// process.
		CountGraphStyles();
	}
};


// Macros and not constants, because only literals can be joined with their neighbours in the
// labels below.
#define DOTLESS_I "\xE0\x84\xB1"
#define INVERTED_EXCLAMATION "\xE0\x82\xA1"
#define CAPITAL_I "\xE0\x81\x89"
#define DELETE "\xE0\x81\xBF"

// Each label is a style's glyphs joined from the lowest level up, as style 9 gives 0123456789.
// Empty glyphs add nothing to it.
const char* const kStyleLabels[18] = {
	" ." DOTLESS_I INVERTED_EXCLAMATION CAPITAL_I "\xE0\x84\xB0",
	" ."
	"\xE0\x80\xBA" INVERTED_EXCLAMATION "\xE0\x81\xA9" CAPITAL_I,
	" ."
	"\xE0\x82\xB7\xE0\x80\xA7",
	" ."
	"\xE0\x82\xB7\xE0\x82\xAF",
	"  _-"
	"\xE0\x8B\x9C\xE0\x82\xAF",
	"  _--'''",
	"-"
	"\xE0\x81\x9C|/",
	"\xE0\x81\x9F\xE2\x80\x93" DELETE,
	"Tunerider",
	"0123456789",
	"abcde",
	"\xE0\x82\xB0\xE0\x82\xB9\xE0\x82\xB2\xE0\x82\xB3",
	"    \xE0\x82\xBC\xE0\x82\xBD\xE0\x82\xBE",
	"ll",
	"\xE0\x82\xA6\xE0\x82\xA6",
	"||",
	DELETE DELETE,
	"   ",
};

const uint32 kFollowLeftTop = 0x1212;
const uint32 kBoxFlags = 0x2C000000;
const uint32 kControlFlags = 0x22000000;

enum ViewKind { kBox, kCheckBox, kRadioButton };

// One view the panel must hold. A row's index is also the index of its view in the list from
// ViewsUnder, so the order of the rows matters.
struct Row {
	ViewKind kind;
	int32 parent; // index into the rows; -1 for the panel
	const char* name;
	const char* label; // a box's text label; null for none
	// In the parent's coordinates, as BView::Frame gives it: a check box at 5, 11 lies inside a
	// box that itself starts at 15, 15.
	BRect frame;
	int32 value; // controls only
};


// Part of the panel's table, depth first, for the given settings.
std::vector<Row>
ExpectedRows(const Settings& settings)
{
	// The parents 0 and 3 are positions in this list. A row put in ahead of the bargraph's box
	// shifts it, and the 3 here and in the loop below must follow.
	std::vector<Row> rows = {
		{kBox, -1, nullptr, "Before", BRect(15, 15, 250, 50), 0},
		{kCheckBox, 0, "showTRBefore", "Show 'TuneRider'", BRect(5, 11, 115, 25),
			settings.trBefore},
		{kCheckBox, 0, "showTitleBefore", "Show Song Title", BRect(115, 11, 225, 25),
			settings.titleBefore},
		{kBox, -1, nullptr, nullptr, BRect(15, 55, 250, 275), 0},
		{kCheckBox, 3, "showFFT", "Bargraph", BRect(0, 0, 25, 20), settings.fft},
	};
	for (int32 i = 0; i < 18; i++) {
		// Two columns, the first of ten: style 9 sits at left 10, top 198, and style 10 starts the
		// second column at left 110, top 18.
		float left = i < 10 ? 10 : 110;
		float top = 20 * (i % 10) + 18;
		rows.push_back({kRadioButton, 3, "radio", kStyleLabels[i],
			BRect(left, top, left + 90, top + 20), i == settings.graph});
	}
	// Taken before the push, so it is the index the box is about to get: 5 rows and 18 styles make
	// it 23.
	int32 after = static_cast<int32>(rows.size());
	rows.push_back({kBox, -1, nullptr, "After", BRect(15, 280, 250, 315), 0});
	rows.push_back({kCheckBox, after, "showTR", "Show 'TuneRider'", BRect(5, 11, 115, 25),
		settings.trAfter});
	rows.push_back({kCheckBox, after, "showTitle", "Show Song Title", BRect(115, 11, 225, 25),
		settings.titleAfter});
	// The setting is a number but the control has two states, so every nonzero value shows as on.
	rows.push_back({kCheckBox, -1, "downSample", "Downsample drawing (flickers less)",
		BRect(15, 320, 235, 340), settings.downSample != 0});
	return rows;
}


class PanelTable : public Panel, public ::testing::WithParamInterface<Settings> {};


// Walks the built views and the expected rows side by side, then checks what a row cannot hold:
// the label view, the font and who owns each message.
TEST_P(PanelTable, BuildsTheTableInOrderShowingTheSettings)
{
	// SetUp has already stored kDefaults, so the parameter goes in after it and before the panel
	// reads the settings.
	Apply(GetParam());
	BView* panel = configureplugin(nullptr);

	EXPECT_EQ(panel->Frame(), BRect(0, 0, 250, 360));
	EXPECT_STREQ(panel->Name(), "Pennonbar plugin");
	EXPECT_EQ(panel->ResizingMode(), 0x1234u);
	EXPECT_EQ(panel->Flags(), 0x20000000u);
	EXPECT_EQ(panel->ViewColor(), ui_color(B_PANEL_BACKGROUND_COLOR));
	// The three boxes and the downsampling check box; the other controls sit inside the boxes.
	EXPECT_EQ(panel->CountChildren(), 4);

	std::vector<Row> rows = ExpectedRows(GetParam());
	std::vector<BView*> views = ViewsUnder(panel);
	// An assertion that ends the test, since the loop indexes views by row and would read past a
	// shorter list.
	ASSERT_EQ(views.size(), rows.size());
	for (size_t i = 0; i < rows.size(); i++) {
		const Row& row = rows[i];
		BView* view = views[i];
		SCOPED_TRACE("row " + std::to_string(i) + " " + (row.name ? row.name : "box"));
		// views[row.parent] is the view already matched with the parent's row, so nesting is
		// checked along with order.
		EXPECT_EQ(view->Parent(), row.parent < 0 ? panel : views[row.parent]);
		EXPECT_EQ(view->Frame(), row.frame);
		EXPECT_EQ(view->ResizingMode(), kFollowLeftTop);
		if (row.name == nullptr)
			EXPECT_EQ(view->Name(), nullptr);
		else
			EXPECT_STREQ(view->Name(), row.name);

		if (row.kind == kBox) {
			BBox* box = dynamic_cast<BBox*>(view);
			ASSERT_NE(box, nullptr);
			EXPECT_EQ(box->Flags(), kBoxFlags);
			EXPECT_EQ(box->Border(), B_FANCY_BORDER);
			if (row.label == nullptr)
				EXPECT_EQ(box->Label(), nullptr);
			else
				EXPECT_STREQ(box->Label(), row.label);
			continue;
		}

		BControl* control = dynamic_cast<BControl*>(view);
		ASSERT_NE(control, nullptr);
		// Each kind is tested in both directions, so a control of the wrong class fails twice and
		// one of neither class fails too.
		EXPECT_EQ(row.kind == kCheckBox, dynamic_cast<BCheckBox*>(view) != nullptr);
		EXPECT_EQ(row.kind == kRadioButton, dynamic_cast<BRadioButton*>(view) != nullptr);
		EXPECT_EQ(control->Flags(), kControlFlags);
		EXPECT_STREQ(control->Label(), row.label);
		EXPECT_EQ(control->Value(), row.value);
		ASSERT_NE(control->Message(), nullptr);
		EXPECT_EQ(control->Command(), 0x75706474u);
		EXPECT_TRUE(control->Message()->IsEmpty());
	}

	BBox* before = dynamic_cast<BBox*>(panel->ChildAt(0));
	BBox* bargraph = dynamic_cast<BBox*>(panel->ChildAt(1));
	BView* showFFT = panel->FindView("showFFT");
	EXPECT_EQ(before->LabelView(), nullptr);
	// The check box itself serves as this box's label, which is why the row expects no label text.
	EXPECT_EQ(bargraph->LabelView(), showFFT);

	// The bargraph's check box wears the box's font, not a control's.
	BFont boxFont, fftFont, controlFont;
	before->GetFont(&boxFont);
	showFFT->GetFont(&fftFont);
	panel->FindView("showTRBefore")->GetFont(&controlFont);
	EXPECT_EQ(fftFont, boxFont);
	EXPECT_NE(fftFont, controlFont);

	std::vector<BMessage*> messages;
	for (BView* view : views) {
		if (BControl* control = dynamic_cast<BControl*>(view))
			messages.push_back(control->Message());
	}
	// Takes each pair once, with j starting after i. A control deletes its message when it is
	// destroyed, so a shared one would be deleted twice.
	for (size_t i = 0; i < messages.size(); i++) {
		for (size_t j = i + 1; j < messages.size(); j++)
			EXPECT_NE(messages[i], messages[j]) << "each control owns a message of its own";
	}
	// No window owns this panel, so the test deletes it. The children go with it, and the pointers
	// in views and messages are dead from here on.
	delete panel;
}

// Together the three sets give every switch both its values, and styles 0, 11 and 17 put the
// chosen button in either column.
INSTANTIATE_TEST_SUITE_P(ConfigView, PanelTable,
	::testing::Values(kDefaults, Settings{11, false, true, false, true, false, 1},
		Settings{17, true, false, true, false, true, 0}));


TEST_F(Panel, ConfigureEntriesKeepTheirMessageWithoutReadingIt)
{
	// The message lives on the stack and is read again after the panel is gone, so a panel that
	// deleted it or changed it would be caught.
	BMessage message('abcd');
	message.AddInt32("something", 5);
	PNBRConfigView* built = static_cast<PNBRConfigView*>(configureplugin(&message));
	EXPECT_EQ(built->ConfigMessage(), &message);
	delete built;
	EXPECT_EQ(message.what, 'abcd');
	int32 value;
	EXPECT_EQ(message.FindInt32("something", &value), B_OK);

	// Given the same message, this entry makes a panel that holds none, unlike configureplugin.
	PNBRConfigView* entry = static_cast<PNBRConfigView*>(filter_configureplugin(&message));
	EXPECT_EQ(entry->ConfigMessage(), nullptr);
	// The first panel is still alive, so its memory cannot have been reused and a new panel must
	// have another address.
	PNBRConfigView* again = static_cast<PNBRConfigView*>(filter_configureplugin(nullptr));
	EXPECT_NE(entry, again) << "every call builds a new panel";
	delete entry;
	delete again;
}


TEST_F(Panel, AttachingTargetsEveryControlAtThePanel)
{
	PanelWindow window;
	ASSERT_TRUE(Sync(window.Window()));
	window.Window()->Lock();
	for (BView* view : ViewsUnder(window.Panel())) {
		if (BControl* control = dynamic_cast<BControl*>(view)) {
			// Starts as null, so a control without a looper cannot pass by a leftover value from
			// the one before.
			BLooper* looper = nullptr;
			EXPECT_EQ(control->Target(&looper), window.Panel()) << control->Name();
			EXPECT_EQ(looper, window.Window());
		}
	}
	window.Window()->Unlock();
}


// A style of 0 or more picks a style button by number, as these all share the name "radio"; -1
// means that the control is looked up by name.
struct ClickCase {
	const char* control;
	int32 style; // for "radio"
	Settings after;
};


class PanelClicks : public Panel, public ::testing::WithParamInterface<ClickCase> {};


TEST_P(PanelClicks, LeaveEverySettingFromTheControlsAndRequestARefresh)
{
	PanelWindow window;
	const ClickCase& click = GetParam();
	BControl* control = click.style >= 0 ? window.Style(click.style)
										 : window.Control(click.control);
	ASSERT_NE(control, nullptr);
	window.Click(control);

	// Compares all seven settings, so a click that also disturbed another one fails.
	EXPECT_EQ(Current(), click.after);
	EXPECT_TRUE(force_refresh.load());
	// Style 0 was on at the start, so this also shows that choosing another button turned it off.
	if (click.style >= 0) {
		for (int32 i = 0; i < 18; i++)
			EXPECT_EQ(window.Style(i)->Value(), i == click.style ? 1 : 0) << "style " << i;
	}
}

// Each result is kDefaults with one field changed. Styles 9 and 10 lie on either side of the
// column break, and 17 is the last button.
INSTANTIATE_TEST_SUITE_P(ConfigView, PanelClicks,
	::testing::Values(
		ClickCase{"showTRBefore", -1, {0, false, false, true, false, false, 0}},
		ClickCase{"showTitleBefore", -1, {0, true, true, true, false, false, 0}},
		ClickCase{"showFFT", -1, {0, true, false, false, false, false, 0}},
		ClickCase{"showTR", -1, {0, true, false, true, true, false, 0}},
		ClickCase{"showTitle", -1, {0, true, false, true, false, true, 0}},
		ClickCase{"downSample", -1, {0, true, false, true, false, false, 1}},
		ClickCase{"radio", 9, {9, true, false, true, false, false, 0}},
		ClickCase{"radio", 10, {10, true, false, true, false, false, 0}},
		ClickCase{"radio", 17, {17, true, false, true, false, false, 0}}));


TEST_F(Panel, AClickOnTheStyleThatIsOnSendsNothingWhileAnUpdateStillRefreshes)
{
	PanelWindow window;
	window.Click(window.Style(0));
	EXPECT_EQ(Current(), kDefaults);
	EXPECT_FALSE(force_refresh.load()) << "the button was on: no message";

	// An update that changes nothing still asks for the title to be redone.
	window.Window()->PostMessage('updt', window.Panel());
	// PostMessage only queues, so without this wait the checks could run before the panel has
	// handled the update.
	ASSERT_TRUE(Sync(window.Window()));
	EXPECT_EQ(Current(), kDefaults);
	EXPECT_TRUE(force_refresh.load());
}


TEST_F(Panel, SecondClicksTurnBackAndStyleButtonsExcludeEachOther)
{
	PanelWindow window;
	BControl* downSample = window.Control("downSample");
	window.Click(downSample);
	EXPECT_EQ(down_sample.load(), 1);
	window.Click(downSample);
	EXPECT_EQ(down_sample.load(), 0);

	// Style 3 was off, so this click really turns it on and gives the next one something to turn
	// off.
	window.Click(window.Style(3));
	window.Click(window.Style(12));
	EXPECT_EQ(current_graph.load(), 12);
	EXPECT_EQ(window.Style(3)->Value(), 0);
	EXPECT_EQ(window.Style(12)->Value(), 1);
	EXPECT_EQ(window.Control("showFFT")->Value(), 1) << "the label check box is no style";
}


TEST_F(Panel, SpaceClicksTheFocusedControl)
{
	PanelWindow window;
	BControl* showTitle = window.Control("showTitle");
	// The window's thread is running, so the focus is set under its lock, which is then released
	// to let that thread handle the key.
	window.Window()->Lock();
	showTitle->MakeFocus();
	window.Window()->Unlock();
	PostKey(window.Window(), " ");
	ASSERT_TRUE(Sync(window.Window()));
	EXPECT_TRUE(display_title_after.load());
	EXPECT_TRUE(force_refresh.load());
}


TEST_F(Panel, ReleaseOutsideTheControlIsNoChange)
{
	PanelWindow window;
	BControl* showTR = window.Control("showTR");
	BMessage down(B_MOUSE_DOWN);
	down.AddPoint("where", CenterInWindow(showTR));
	BMessage up(B_MOUSE_UP);
	// Inside the panel, 250 by 360, but below its last control, which ends at 340, so the release
	// lands on no other control.
	up.AddPoint("where", BPoint(240, 355));
	window.Window()->PostMessage(&down);
	window.Window()->PostMessage(&up);
	ASSERT_TRUE(Sync(window.Window()));
	EXPECT_EQ(showTR->Value(), 0);
	EXPECT_EQ(Current(), kDefaults);
	EXPECT_FALSE(force_refresh.load());
}


// Counts what the panel passes on: a view's next handler is its parent, and
// the panel's is the window.
class CountingWindow : public BWindow {
public:
	// The frame is 250 wide and 360 high, the same as the panel's.
	CountingWindow()
		:
		BWindow(BRect(100, 100, 350, 460), "Pennonscope", B_TITLED_WINDOW, 0)
	{
	}

	void
	MessageReceived(BMessage* message) override
	{
		reached.push_back(message->what);
		BWindow::MessageReceived(message);
	}

	// Filled on the window's thread, so read it with the window locked.
	std::vector<uint32> reached;
};


// A subclass sees what reaches the platform's view part beneath the panel.
class ObservedPanel : public PNBRConfigView {
public:
	ObservedPanel() : PNBRConfigView(nullptr) {}

	void
	FrameResized(float width, float height) override
	{
		resizedTo = BPoint(width, height);
	}

	// Stays at -1, -1 for as long as FrameResized has not run.
	BPoint resizedTo = BPoint(-1, -1);
};


TEST_F(Panel, EveryMessageGoesOnToTheWindowAndOnlyUpdatesChangeSettings)
{
	ObservedPanel* panel = new ObservedPanel();
	CountingWindow* counting = new CountingWindow();
	PanelWindow window(panel, counting);
	window.Window()->PostMessage('abcd', panel);
	// A notice of what the window server did; posting one resizes nothing.
	BMessage resized(B_VIEW_RESIZED);
	resized.AddFloat("width", 300);
	resized.AddFloat("height", 400);
	window.Window()->PostMessage(&resized, panel);
	ASSERT_TRUE(Sync(window.Window()));

	window.Window()->Lock();
	// The whole list is compared, so a message passed on twice or out of order fails as well.
	EXPECT_EQ(counting->reached, (std::vector<uint32>{'abcd', B_VIEW_RESIZED}));
	EXPECT_EQ(panel->resizedTo, BPoint(-1, -1));
	EXPECT_EQ(panel->Frame(), BRect(0, 0, 250, 360));
	window.Window()->Unlock();
	EXPECT_EQ(Current(), kDefaults);
	EXPECT_FALSE(force_refresh.load());

	// A click's update is handled by the panel and passed on all the same.
	window.Click(window.Control("showTitle"));
	EXPECT_TRUE(force_refresh.load());
	window.Window()->Lock();
	EXPECT_EQ(counting->reached, (std::vector<uint32>{'abcd', B_VIEW_RESIZED, 'updt'}));
	window.Window()->Unlock();
}


TEST_F(Panel, AnUpdateRewritesAllSevenFromItsOwnPanel)
{
	PanelWindow first;
	PanelWindow second;
	first.Click(first.Control("showTitle"));
	first.Click(first.Style(4));
	EXPECT_EQ(Current(), (Settings{4, true, false, true, false, true, 0}));

	// The second panel still shows what was set when it was built.
	EXPECT_EQ(second.Control("showTitle")->Value(), 0);
	EXPECT_EQ(second.Style(4)->Value(), 0);
	// An update stores what its own panel shows. Style 0 and no title after replace the 4 and the
	// true set through the first panel, and downsampling turns on.
	second.Click(second.Control("downSample"));
	EXPECT_EQ(Current(), (Settings{0, true, false, true, false, false, 1}));
	EXPECT_EQ(first.Control("downSample")->Value(), 0);
}


TEST_F(Panel, NoStylesLeavesTheLabelAloneAndTheStyleAsItWas)
{
	// Set after the fixture's census and before the panel is built, so no style buttons are made.
	graph_count.store(0);
	// Not 0, so that a panel falling back to the first style would be noticed.
	current_graph.store(4);
	PanelWindow window;
	BBox* bargraph = window.Box(1);
	ASSERT_EQ(bargraph->CountChildren(), 1);
	EXPECT_EQ(bargraph->ChildAt(0), bargraph->LabelView());

	window.Click(window.Control("showTR"));
	EXPECT_EQ(Current(), (Settings{4, true, false, true, true, false, 0}));
	EXPECT_TRUE(force_refresh.load());
}


TEST_F(Panel, StyleOutOfRangeShowsNoButtonOnUntilOneIsChosen)
{
	// The buttons run from 0 to 17, so this matches none of them.
	current_graph.store(25);
	PanelWindow window;
	for (int32 i = 0; i < 18; i++)
		EXPECT_EQ(window.Style(i)->Value(), 0) << "style " << i;
	// With no button on, the update has no style to store, and 25 has to survive it.
	window.Click(window.Control("showTitleBefore"));
	EXPECT_EQ(current_graph.load(), 25);
	window.Click(window.Style(2));
	EXPECT_EQ(current_graph.load(), 2);
}


TEST_F(Panel, HighestStyleOnWins)
{
	PanelWindow window;
	// Bypassing the group rule, as nothing in the panel can.
	window.Window()->Lock();
	// The qualified call runs BControl's version and not the radio button's, which would turn its
	// siblings off, so styles 0, 3 and 12 end up on together. Since 12 is set before 3, a rule
	// that the last one set wins would give 3.
	window.Style(12)->BControl::SetValue(B_CONTROL_ON);
	window.Style(3)->BControl::SetValue(B_CONTROL_ON);
	window.Window()->Unlock();
	window.Click(window.Control("showTR"));
	EXPECT_EQ(current_graph.load(), 12);
}


TEST_F(Panel, CheckBoxShowsAnyCadenceAsOnAndStoresItAsOne)
{
	down_sample.store(2);
	PanelWindow window;
	EXPECT_EQ(window.Control("downSample")->Value(), 1);
	// Another control's click is enough: the update stores all seven settings, and the 2 becomes
	// the 1 that the check box shows.
	window.Click(window.Control("showTR"));
	EXPECT_EQ(down_sample.load(), 1);
}


size_t
Count(const std::string& text, const std::string& part)
{
	size_t count = 0;
	// Moves on by one character after each hit, so overlapping matches count too: "aa" is found
	// twice in "aaa".
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
		count++;
	return count;
}


TEST_F(Panel, PictureHoldsEveryStyleWithTheCurrentOneOn)
{
	current_graph.store(7);
	BView* panel = configureplugin(nullptr);
	std::string svg = ViewToSvg(panel);
	delete panel;

	// A backward search from position 0 can only match at the very start, so this tests for a
	// prefix.
	EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
	EXPECT_EQ(Count(svg, "class=\"radio-button\""), 18u);
	EXPECT_EQ(Count(svg, "class=\"check-box\""), 6u);
	EXPECT_EQ(Count(svg, "class=\"box\""), 3u);
	EXPECT_EQ(Count(svg, "class=\"radio-button\" data-name=\"radio\" data-value=\"1\""), 1u);

	// The eighth style button is the one on.
	size_t on = svg.find("data-value=\"1\"", svg.find("class=\"radio-button\""));
	// Counts the radio buttons that open before the first "on" value among them, the button itself
	// included, so style 7 gives 8. The search for that value starts at the first radio button
	// because check boxes ahead of it are on as well.
	size_t before = 0;
	for (size_t at = svg.find("class=\"radio-button\""); at < on;
		at = svg.find("class=\"radio-button\"", at + 1)) {
		before++;
	}
	EXPECT_EQ(before, 8u);

	// Labels as the text system shows them: style 0's three-byte forms read as
	// their code points, quotes escaped.
	EXPECT_NE(svg.find(">" " .\xC4\xB1\xC2\xA1I\xC4\xB0</text>"), std::string::npos);
	EXPECT_NE(svg.find(">Show &apos;TuneRider&apos;</text>"), std::string::npos);
	EXPECT_NE(svg.find(">Before</text>"), std::string::npos);
	EXPECT_EQ(svg.find("\xE0\x84\xB1"), std::string::npos) << "no glyph bytes raw";
}

} // namespace
