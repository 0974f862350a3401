/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The panel host's parts on a view tree of their own: the text drawing, the
 * keys and their clicks, and the terminal's mode.
 */
#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include <Application.h>
#include <Box.h>
#include <CheckBox.h>
#include <Looper.h>
#include <Message.h>
#include <RadioButton.h>
#include <View.h>
#include <Window.h>

#include "panel/Keyboard.h"
#include "panel/TerminalPanel.h"
#include "panel/PanelText.h"


namespace {

const uint32 kChanged = 'chng';


// What the panel's controls told it, kept past the panel's life.
struct Record {
	std::atomic<int> messages{0};
	std::atomic<int> offThread{0};
	std::atomic<int> lastValue{-1};
	std::string lastName;
};


// A root that makes itself the target of its controls, as a panel would.
class RecordingView : public BView {
public:
	RecordingView(Record* record)
		:
		BView(BRect(0, 0, 199, 199), "test panel", B_FOLLOW_ALL, B_WILL_DRAW),
		fRecord(record)
	{
	}

	void
	AttachedToWindow() override
	{
		BView::AttachedToWindow();
		for (BView* view : Descendants(this)) {
			if (BControl* control = dynamic_cast<BControl*>(view))
				control->SetTarget(this);
		}
	}

	void
	MessageReceived(BMessage* message) override
	{
		if (message->what != kChanged) {
			BView::MessageReceived(message);
			return;
		}
		if (!Window()->IsLooperThread())
			fRecord->offThread++;
		const char* name = nullptr;
		message->FindString("name", &name);
		BControl* control = dynamic_cast<BControl*>(FindView(name != nullptr ? name : ""));
		fRecord->lastName = name != nullptr ? name : "";
		fRecord->lastValue = control != nullptr ? control->Value() : -1;
		fRecord->messages++;
	}

	static std::vector<BView*>
	Descendants(BView* view)
	{
		std::vector<BView*> all;
		for (int32 i = 0; i < view->CountChildren(); i++) {
			all.push_back(view->ChildAt(i));
			std::vector<BView*> below = Descendants(view->ChildAt(i));
			all.insert(all.end(), below.begin(), below.end());
		}
		return all;
	}

private:
	Record* fRecord;
};


BMessage*
Changed(const char* name)
{
	BMessage* message = new BMessage(kChanged);
	message->AddString("name", name);
	return message;
}


// Two boxes and a loose check box: a row of two check boxes in one box, a
// check box as the label of the other over radio buttons in two columns.
BView*
MakeTree(Record* record)
{
	BView* root = new RecordingView(record);
	BBox* group = new BBox(BRect(10, 10, 190, 40));
	group->SetLabel("Group");
	group->AddChild(new BCheckBox(BRect(5, 10, 90, 25), "first", "One", Changed("first")));
	BCheckBox* second
		= new BCheckBox(BRect(100, 10, 180, 25), "second", "Bell\x07" "", Changed("second"));
	second->SetValue(B_CONTROL_ON);
	group->AddChild(second);
	root->AddChild(group);

	BBox* choices = new BBox(BRect(10, 50, 190, 130));
	choices->SetLabel(new BCheckBox(BRect(0, 0, 25, 20), "lead", "Lead", Changed("lead")));
	const char* labels[] = {"Alpha", "Beta", "\xE0\x84\xB1" "dotless"};
	BRect frames[] = {BRect(10, 18, 90, 38), BRect(10, 38, 90, 58), BRect(100, 18, 170, 38)};
	for (int i = 0; i < 3; i++) {
		BRadioButton* radio = new BRadioButton(frames[i], "choice", labels[i], Changed("choice"));
		radio->SetValue(i == 0 ? B_CONTROL_ON : B_CONTROL_OFF);
		choices->AddChild(radio);
	}
	root->AddChild(choices);

	root->AddChild(new BCheckBox(BRect(10, 140, 190, 160), "loose", "Loose", Changed("loose")));
	return root;
}


class TerminalPanelTest : public ::testing::Test {
protected:
	TerminalPanelTest()
		:
		fApplication("application/x-vnd.pennonscope-panel-test"),
		fHost(TerminalPanelOptions(), [this]() { return MakeTree(&fRecord); })
	{
	}

	BView*
	Find(const char* name)
	{
		return fHost.Window()->FindView(name);
	}

	int32
	ValueOf(const char* name)
	{
		fHost.Window()->Lock();
		int32 value = dynamic_cast<BControl*>(Find(name))->Value();
		fHost.Window()->Unlock();
		return value;
	}

	std::string
	FocusName()
	{
		fHost.Window()->Lock();
		BView* focus = fHost.Window()->CurrentFocus();
		std::string name = focus != nullptr ? focus->Name() : "";
		fHost.Window()->Unlock();
		return name;
	}

	static Key
	Character(char character)
	{
		Key key;
		key.kind = KEY_CHARACTER;
		key.character = character;
		return key;
	}

	static Key
	Special(key_kind kind)
	{
		Key key;
		key.kind = kind;
		return key;
	}

	BApplication fApplication;
	Record fRecord;
	TerminalPanel fHost;
};

} // namespace


TEST(PanelText, DrawsBoxesControlsAndColumnsFromTheViews)
{
	Record record;
	std::unique_ptr<BView> root(MakeTree(&record));
	BView* focus = root->FindView("second");
	std::vector<std::string> expected = {
		"┌─ Group ──────────────┐",
		"│  [ ] One  >[x] Bell␇ │",
		"└──────────────────────┘",
		"┌─ [ ] Lead ────────────────┐",
		"│  (*) Alpha   ( ) ıdotless │",
		"│  ( ) Beta                 │",
		"└───────────────────────────┘",
		" [ ] Loose",
	};
	EXPECT_EQ(expected, DrawViewTree(root.get(), focus));
}


TEST(PanelText, CutsAtCharacters)
{
	EXPECT_EQ(3, TextColumns("a\xC4\xB1\xE2\x90\x87"));
	EXPECT_EQ("a\xC4\xB1", CutToColumns("a\xC4\xB1\xE2\x90\x87", 2));
	EXPECT_EQ("", CutToColumns("abc", 0));
	EXPECT_EQ("abc", CutToColumns("abc", 10));
}


TEST_F(TerminalPanelTest, KeysMoveTheFocusInTreeOrderAndClickOnTheWindowThread)
{
	ASSERT_TRUE(fHost.Open());
	EXPECT_EQ("first", FocusName());

	struct Step {
		key_kind kind;
		const char* focus;
	};
	const Step steps[] = {
		{KEY_TAB, "second"},
		{KEY_TAB, "lead"},		// a box's label view comes before the box's content
		{KEY_RIGHT, "choice"},
		{KEY_BACK_TAB, "lead"},
		{KEY_UP, "second"},
		{KEY_LEFT, "first"},
		{KEY_UP, "loose"},		// round from the first to the last
		{KEY_DOWN, "first"},
	};
	for (const Step& step : steps) {
		EXPECT_EQ(KEY_HANDLED, fHost.HandleKey(Special(step.kind)));
		EXPECT_EQ(step.focus, FocusName()) << "after key " << step.kind;
	}

	EXPECT_EQ(KEY_HANDLED, fHost.HandleKey(Character(' ')));
	EXPECT_EQ(B_CONTROL_ON, ValueOf("first"));
	EXPECT_EQ(1, fRecord.messages.load());
	EXPECT_EQ("first", fRecord.lastName);
	EXPECT_EQ(B_CONTROL_ON, fRecord.lastValue.load());
	EXPECT_EQ(0, fRecord.offThread.load());

	std::vector<std::string> text = fHost.Text();
	ASSERT_GE(text.size(), 2u);
	EXPECT_NE(std::string::npos, text[1].find(">[x] One")) << text[1];
	EXPECT_NE(std::string::npos, text.back().find("c/Esc: close")) << text.back();
}


// The key help at every width: never wider than asked, whole when there is
// room, and the keys that close the panel and quit kept for as long as the
// shortest help fits.
TEST_F(TerminalPanelTest, KeyHelpFitsEveryWidthAndKeepsCloseAndQuit)
{
	const struct {
		const char* what;
		bool open;
		std::vector<std::string> kept;
		const char* shortest;
	} kCases[] = {
		{"panel closed", false, {"c: ", "q: quit"}, "c: panel  q: quit"},
		{"panel open", true, {"c/Esc: close", "q: quit"}, "c/Esc: close  q: quit"},
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.what);
		if (test.open) {
			ASSERT_TRUE(fHost.Open());
		}
		std::string whole = fHost.Help(-1);
		EXPECT_EQ(whole, fHost.Text().back());
		for (int columns = 0; columns <= 130; columns++) {
			std::string help = fHost.Help(columns);
			EXPECT_LE(TextColumns(help), columns) << help;
			if (TextColumns(whole) <= columns) {
				EXPECT_EQ(help, whole) << columns;
			}
			if (TextColumns(test.shortest) > columns)
				continue;
			for (const std::string& key : test.kept)
				EXPECT_NE(help.find(key), std::string::npos) << columns << ": " << help;
		}
		EXPECT_EQ(fHost.Help(79).find("downs"), std::string::npos)
			<< "a key cut mid-word at 80 columns: " << fHost.Help(79);
		fHost.Close();
	}
}


TEST_F(TerminalPanelTest, StyleShortcutsStepThroughTheRadioGroupWithoutMovingTheFocus)
{
	ASSERT_TRUE(fHost.Open());
	auto onLabel = [this]() {
		std::string label;
		fHost.Window()->Lock();
		for (BView* view : RecordingView::Descendants(fHost.Window()->RootView())) {
			BRadioButton* radio = dynamic_cast<BRadioButton*>(view);
			if (radio != nullptr && radio->Value() != B_CONTROL_OFF)
				label += radio->Label();
		}
		fHost.Window()->Unlock();
		return label;
	};
	const struct {
		char key;
		const char* on;
	} steps[] = {
		{']', "Beta"},
		{']', "\xE0\x84\xB1" "dotless"},
		{']', "Alpha"},		// round from the last to the first
		{'[', "\xE0\x84\xB1" "dotless"},
	};
	for (const auto& step : steps) {
		fHost.HandleKey(Character(step.key));
		EXPECT_EQ(step.on, onLabel()) << "after " << step.key;
	}
	EXPECT_EQ(4, fRecord.messages.load());
	EXPECT_EQ("first", FocusName());
	EXPECT_EQ(0, fRecord.offThread.load());
}


TEST_F(TerminalPanelTest, EscapeClosesQuitEndsAndShortcutsWorkWithThePanelClosed)
{
	ASSERT_TRUE(fHost.Open());
	fHost.HandleKey(Special(KEY_ESCAPE));
	EXPECT_FALSE(fHost.IsOpen());
	EXPECT_EQ(1u, fHost.Text().size());

	// Closed, a shortcut clicks in a panel of the moment, gone again after.
	fHost.HandleKey(Character(']'));
	EXPECT_FALSE(fHost.IsOpen());
	EXPECT_EQ(1, fRecord.messages.load());
	EXPECT_EQ("choice", fRecord.lastName);

	// Keys that mean nothing without a panel do nothing.
	fHost.HandleKey(Character(' '));
	fHost.HandleKey(Special(KEY_TAB));
	EXPECT_EQ(1, fRecord.messages.load());

	fHost.HandleKey(Character('c'));
	EXPECT_TRUE(fHost.IsOpen());
	fHost.HandleKey(Character('c'));
	EXPECT_FALSE(fHost.IsOpen());
	EXPECT_EQ(KEY_QUIT, fHost.HandleKey(Character('q')));
}


TEST(KeyboardDecode, TerminalSequences)
{
	const struct {
		const char* bytes;
		key_kind kind;
		int32 used;
		uint8 modifiers;
	} cases[] = {
		{"q", KEY_CHARACTER, 1, 0},
		{"\t", KEY_TAB, 1, 0},
		{"\r", KEY_ENTER, 1, 0},
		{"\x1b[A", KEY_UP, 3, 0},
		{"\x1b[B", KEY_DOWN, 3, 0},
		{"\x1bOC", KEY_RIGHT, 3, 0},				// application cursor mode
		{"\x1b[1;5D", KEY_LEFT, 6, KEY_CTRL},		// with a modifier
		{"\x1b[1;4C", KEY_RIGHT, 6, KEY_SHIFT | KEY_ALT},
		{"\x1b[Z", KEY_BACK_TAB, 3, 0},
		{"\x1b[Aq", KEY_UP, 3, 0},				// the next key stays
		{"\x1b\x1b", KEY_ESCAPE, 1, 0},
		{"\x1b[15~", KEY_NONE, 5, 0},				// a function key: used up, ignored
		{"\x1bx", KEY_CHARACTER, 2, KEY_ALT},		// Alt-x
		{"\x1b\x1b[A", KEY_ESCAPE, 1, 0},
		{"\x1b", KEY_NONE, 0, 0},					// may go on: wait for more
		{"\x1b[1;", KEY_NONE, 0, 0},
	};
	for (const auto& test : cases) {
		int32 used = -1;
		Key key = Keyboard::Decode(test.bytes, (int32)strlen(test.bytes), &used);
		EXPECT_EQ(test.kind, key.kind) << test.bytes + 1;
		EXPECT_EQ(test.used, used) << test.bytes + 1;
		EXPECT_EQ(test.modifiers, key.modifiers) << test.bytes + 1;
	}
	int32 used;
	EXPECT_EQ('q', Keyboard::Decode("q", 1, &used).character);
}


namespace {

bool
SameMode(const termios& a, const termios& b)
{
	return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag
		&& a.c_cflag == b.c_cflag && memcmp(a.c_cc, b.c_cc, sizeof(a.c_cc)) == 0;
}


// Opens a keyboard on a fresh terminal in a child, which then ends by how;
// returns the terminal's mode while the child read keys and after it ended.
void
ModesAround(void (*how)(), termios* before, termios* during, termios* after)
{
	int controller;
	int terminal;
	ASSERT_EQ(0, openpty(&controller, &terminal, nullptr, nullptr, nullptr));
	ASSERT_EQ(0, tcgetattr(terminal, before));
	int ready[2];
	int go[2];
	ASSERT_EQ(0, pipe(ready));
	ASSERT_EQ(0, pipe(go));
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		Keyboard keyboard;
		if (!keyboard.Open(terminal))
			_exit(3);
		char byte = 1;
		// Goes on once the parent has seen the mode.
		if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1)
			_exit(3);
		how();
		_exit(0);
	}
	close(ready[1]);
	close(go[0]);
	char byte = 0;
	ASSERT_EQ(1, read(ready[0], &byte, 1));
	ASSERT_EQ(0, tcgetattr(terminal, during));
	ASSERT_EQ(1, write(go[1], &byte, 1));
	close(ready[0]);
	close(go[1]);
	int status;
	ASSERT_EQ(child, waitpid(child, &status, 0));
	ASSERT_EQ(0, tcgetattr(terminal, after));
	close(terminal);
	close(controller);
}

} // namespace


TEST(KeyboardMode, RawWhileReadingAndRestoredOnEveryWayOut)
{
	const struct {
		const char* name;
		void (*how)();
	} ways[] = {
		{"normal end", []() { exit(0); }},
		{"abort", []() { abort(); }},
		{"hangup", []() { raise(SIGHUP); }},
		{"quit signal", []() { raise(SIGQUIT); }},
	};
	for (const auto& way : ways) {
		SCOPED_TRACE(way.name);
		termios before;
		termios during;
		termios after;
		ModesAround(way.how, &before, &during, &after);
		EXPECT_EQ(0u, during.c_lflag & (ICANON | ECHO));
		EXPECT_NE(0u, during.c_lflag & ISIG) << "Ctrl-C must still interrupt";
		EXPECT_TRUE(SameMode(before, after));
	}
}


TEST(KeyboardMode, ReadsNothingWithoutATerminal)
{
	int pipes[2];
	ASSERT_EQ(0, pipe(pipes));
	Keyboard keyboard;
	EXPECT_FALSE(keyboard.Open(pipes[0]));
	EXPECT_EQ(KEY_END, keyboard.Read(0).kind);
	close(pipes[0]);
	close(pipes[1]);
}
