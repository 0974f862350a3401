/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "panel/TerminalPanel.h"

#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

#include <Control.h>
#include <InputEvents.h>
#include <RadioButton.h>
#include <View.h>
#include <ViewSvg.h>
#include <Window.h>

#include "base/WriteAll.h"
#include "output/TerminalTraits.h"
#include "panel/PanelText.h"


namespace {

// A key's help, and how it gives way on a narrow terminal: at step dropAt it
// is left out (never when 0), from step shortAt on it reads shortText.
struct HelpItem {
	const char*	text;
	const char*	shortText;
	int			shortAt;
	int			dropAt;
	// The actions whose keys the text names, when they can be bound.
	const char*	actions;
};

// The keys that leave the panel and the player are never left out.
const HelpItem kPanelHelp[] = {
	{"Tab/arrows: focus", nullptr, 0, 5, nullptr},
	{"Space: click", nullptr, 0, 4, nullptr},
	{"[ ]: style", nullptr, 0, 3, "style"},
	{"1-5: title parts", nullptr, 0, 2, "title-part"},
	{"d: downsample", nullptr, 0, 1, "downsample"},
	{"c/Esc: close", "c: close", 6, 0, nullptr},
	{"q: quit", nullptr, 0, 0, "quit"},
};
// The panel's own shortcuts (1-5, d) go first: its help shows them once it
// is open.
const HelpItem kPlayingHelp[] = {
	{"Space: pause", nullptr, 0, 6, "pause"},
	{"n/p: song", nullptr, 0, 5, "next previous"},
	{"arrows: seek", nullptr, 0, 4, "seek"},
	{"-/+: volume", nullptr, 0, 3, "volume"},
	{"m: mute", nullptr, 0, 3, "mute"},
	{"c: the add-on's panel", "c: panel", 2, 0, "panel"},
	{"[ ]: style", nullptr, 0, 2, "style"},
	{"1-5: title parts", nullptr, 0, 1, "title-part"},
	{"d: downsample", nullptr, 0, 1, "downsample"},
	{"{ }: gain", nullptr, 0, 4, "gain"},
	{"q: quit", nullptr, 0, 0, "quit"},
};
const HelpItem kNoPanelHelp[] = {
	{"The add-on has no configuration panel", "No panel", 2, 0, nullptr},
	{"Space: pause", nullptr, 0, 1, "pause"},
	{"{ }: gain", nullptr, 0, 1, "gain"},
	{"q: quit", nullptr, 0, 0, "quit"},
};
const int kHelpSteps = 7;

typedef std::function<bool(const char* actions, std::string* keys)> KeysFor;


template<size_t count>
std::string
HelpLine(const HelpItem (&items)[count], int step, const char* gap, const KeysFor& keysFor)
{
	std::string line;
	for (const HelpItem& item : items) {
		if (item.dropAt != 0 && step >= item.dropAt)
			continue;
		std::string text
			= item.shortText != nullptr && step >= item.shortAt ? item.shortText : item.text;
		// Bound keys in place of the player's own, and no help for an action
		// no key does.
		std::string keys;
		if (item.actions != nullptr && keysFor && keysFor(item.actions, &keys)) {
			if (keys.empty())
				continue;
			text = keys + text.substr(text.find(':'));
		}
		if (!line.empty())
			line += gap;
		line += text;
	}
	return line;
}


// The help as whole as columns allow: the gaps narrowed first, then the
// least needed keys left out or shortened in turn; cut only where even the
// shortest does not fit.
template<size_t count>
std::string
FitHelp(const HelpItem (&items)[count], int columns, const KeysFor& keysFor)
{
	std::string line;
	for (int step = 0; step < kHelpSteps; step++) {
		for (const char* gap : {"   ", "  "}) {
			line = HelpLine(items, step, gap, keysFor);
			if (TextColumns(line) <= columns)
				return line;
		}
	}
	return CutToColumns(line, columns);
}


// Shortcut digits, in order, and the check boxes they click.
const char* const kNumberedBoxes[] = {"showTRBefore", "showTitleBefore", "showFFT", "showTR",
	"showTitle"};


// An add-on's view may lie about its size; the window still needs one.
BRect
WindowFrame(BView* view)
{
	BRect bounds = view->Bounds();
	if (!(bounds.Width() > 0) || !(bounds.Height() > 0))
		return BRect(0, 0, 299, 399);
	return bounds;
}

} // namespace


TerminalPanel::TerminalPanel(const TerminalPanelOptions& options, const PanelMaker& makePanel)
	:
	fOptions(options),
	fMakePanel(makePanel),
	fWindow(nullptr),
	fPanel(nullptr),
	fLinesDrawn(0)
{
}


TerminalPanel::~TerminalPanel()
{
	Close();
}


bool
TerminalPanel::Open()
{
	if (IsOpen())
		return true;
	BView* panel = fMakePanel ? fMakePanel() : nullptr;
	if (panel == nullptr) {
		fNoPanel = true;
		return false;
	}
	const char* name = panel->Name();
	BWindow* window = new BWindow(WindowFrame(panel), name != nullptr ? name : "Settings",
		B_TITLED_WINDOW, 0);
	window->Lock();
	window->AddChild(panel);
	fWindow = window;
	fPanel = panel;
	// Space works at once: the first control has the focus.
	std::vector<BControl*> controls = _Controls();
	if (!controls.empty())
		controls.front()->MakeFocus(true);
	window->Unlock();
	window->Show();
	return true;
}


void
TerminalPanel::Close()
{
	if (!IsOpen())
		return;
	BWindow* window = fWindow;
	fWindow = nullptr;
	fPanel = nullptr;
	if (window->Lock())
		window->Quit();
}


std::vector<BControl*>
TerminalPanel::_Controls() const
{
	std::vector<BControl*> controls;
	for (BView* view : ViewsUnder(fPanel)) {
		BControl* control = dynamic_cast<BControl*>(view);
		if (control != nullptr && (control->Flags() & B_NAVIGABLE) != 0)
			controls.push_back(control);
	}
	return controls;
}


key_result
TerminalPanel::HandleKey(const Key& key)
{
	char character = key.kind == KEY_CHARACTER ? key.character : 0;
	if (character == 'q')
		return KEY_QUIT;
	// The player's own, whether the panel is open or not.
	if (character == '{' || character == '}')
		return character == '}' ? KEY_GAIN_UP : KEY_GAIN_DOWN;
	if (!IsOpen()) {
		// With the panel open, Space clicks the control with the focus.
		if (character == ' ')
			return KEY_PAUSE;
		switch (key.kind) {
			case KEY_LEFT:
				return KEY_SEEK_BACK;
			case KEY_RIGHT:
				return KEY_SEEK_FORWARD;
			case KEY_DOWN:
				return KEY_SEEK_BACK_FAR;
			case KEY_UP:
				return KEY_SEEK_FORWARD_FAR;
			default:
				break;
		}
		switch (character) {
			case 'n':
				return KEY_NEXT;
			case 'p':
				return KEY_PREVIOUS;
			case '-':
				return KEY_VOLUME_DOWN;
			case '+':
			case '=':
				return KEY_VOLUME_UP;
			case 'm':
				return KEY_MUTE;
			default:
				break;
		}
		if (character == 'c') {
			if (Open())
				Redraw();
		} else if (_IsShortcut(character) && Open()) {
			// A panel of the moment takes the click, as if opened and
			// closed again.
			_Shortcut(character);
			Close();
		}
		if (!IsOpen() && fNoPanel)
			Redraw();
		return KEY_HANDLED;
	}

	switch (key.kind) {
		case KEY_ESCAPE:
			Close();
			Redraw();
			return KEY_HANDLED;
		case KEY_TAB:
		case KEY_RIGHT:
		case KEY_DOWN:
			_MoveFocus(1);
			return KEY_HANDLED;
		case KEY_BACK_TAB:
		case KEY_LEFT:
		case KEY_UP:
			_MoveFocus(-1);
			return KEY_HANDLED;
		case KEY_ENTER:
			_ClickFocus("\n");
			return KEY_HANDLED;
		default:
			break;
	}

	if (character == 'c') {
		Close();
		Redraw();
	} else if (character == ' ')
		_ClickFocus(" ");
	else if (_IsShortcut(character)) {
		_Shortcut(character);
		Redraw();
	}
	return KEY_HANDLED;
}


bool
TerminalPanel::_IsShortcut(char character)
{
	return character == '[' || character == ']' || (character >= '1' && character <= '5')
		|| character == 'd';
}


// Clicks the control the key stands for and waits for the outcome.
void
TerminalPanel::_Shortcut(char character)
{
	if (character == '[' || character == ']')
		_ClickStyle(character == ']' ? 1 : -1);
	else if (character >= '1' && character <= '5')
		_ClickNamed(kNumberedBoxes[character - '1']);
	else if (character == 'd')
		_ClickNamed("downSample");
	Sync(fWindow);
	if (fOptions.changed)
		fOptions.changed();
}


void
TerminalPanel::_MoveFocus(int step)
{
	if (!fWindow->Lock())
		return;
	std::vector<BControl*> controls = _Controls();
	if (!controls.empty()) {
		int count = (int)controls.size();
		int at = -1;
		for (int i = 0; i < count; i++) {
			if (controls[i] == fWindow->CurrentFocus())
				at = i;
		}
		int next = at < 0 ? (step > 0 ? 0 : count - 1) : ((at + step) % count + count) % count;
		controls[next]->MakeFocus(true);
	}
	fWindow->Unlock();
	Redraw();
}


// The key goes to the window as a key stroke, so the focus view takes it on
// the window's thread, as it would from the keyboard.
void
TerminalPanel::_ClickFocus(const char* bytes)
{
	PostKey(fWindow, bytes);
	Sync(fWindow);
	if (fOptions.changed)
		fOptions.changed();
	Redraw();
}


// A mouse click in the middle of the control: the same press and release a
// mouse would give, leaving the focus where it is.
void
TerminalPanel::_Click(BControl* control)
{
	PostClick(fWindow, CenterInWindow(control));
}


void
TerminalPanel::_ClickNamed(const char* name)
{
	if (!fWindow->Lock())
		return;
	BControl* control = dynamic_cast<BControl*>(fPanel->FindView(name));
	if (control != nullptr)
		_Click(control);
	fWindow->Unlock();
}


// The radio button after (or before) the one that is on, among those of its
// group; the first (or last) when none is.
void
TerminalPanel::_ClickStyle(int step)
{
	if (!fWindow->Lock())
		return;
	std::vector<BRadioButton*> buttons;
	BView* group = nullptr;
	for (BView* view : ViewsUnder(fPanel)) {
		BRadioButton* button = dynamic_cast<BRadioButton*>(view);
		if (button != nullptr && button->Value() != B_CONTROL_OFF) {
			group = button->Parent();
			break;
		}
	}
	for (BView* view : ViewsUnder(fPanel)) {
		BRadioButton* button = dynamic_cast<BRadioButton*>(view);
		if (button == nullptr)
			continue;
		if (group == nullptr)
			group = button->Parent();
		if (button->Parent() == group)
			buttons.push_back(button);
	}
	if (!buttons.empty()) {
		int count = (int)buttons.size();
		int at = -1;
		for (int i = 0; i < count && at < 0; i++) {
			if (buttons[i]->Value() != B_CONTROL_OFF)
				at = i;
		}
		int next = at < 0 ? (step > 0 ? 0 : count - 1) : ((at + step) % count + count) % count;
		_Click(buttons[next]);
	}
	fWindow->Unlock();
}


std::vector<std::string>
TerminalPanel::Text()
{
	std::vector<std::string> lines;
	if (IsOpen() && fWindow->Lock()) {
		lines = DrawViewTree(fPanel, fWindow->CurrentFocus());
		fWindow->Unlock();
	}
	lines.push_back(Help(-1));
	return lines;
}


std::string
TerminalPanel::Help(int columns) const
{
	if (columns < 0)
		columns = INT_MAX;
	if (IsOpen())
		return FitHelp(kPanelHelp, columns, fOptions.keysFor);
	return fNoPanel ? FitHelp(kNoPanelHelp, columns, fOptions.keysFor)
					: FitHelp(kPlayingHelp, columns, fOptions.keysFor);
}


void
TerminalPanel::Redraw()
{
	if (!fOptions.draw)
		return;
	std::vector<std::string> lines = Text();
	int width = 80;
	winsize size;
	if (ioctl(fOptions.output, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
		width = size.ws_col;
	int height = 24;
	if (ioctl(fOptions.output, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
		height = size.ws_row;
	// Lines that wrapped or scrolled the status line away would leave the
	// cursor somewhere else than where the status line is drawn; a terminal
	// of one row has room for the status line alone.
	if (height < 2) {
		_Write(std::string(), std::string());
		fLinesDrawn = 0;
		return;
	}
	if ((int)lines.size() > height - 1)
		lines.erase(lines.begin(), lines.begin() + (lines.size() - (height - 1)));
	// A line that reached the last column would wrap on some terminals; the
	// help is shortened rather than cut.
	lines.back() = Help(width - 1);

	std::string text = "\r\n";
	for (size_t i = 0; i < lines.size(); i++) {
		text += "\033[K" + CutToColumns(lines[i], width - 1);
		if (i + 1 < lines.size())
			text += "\r\n";
	}
	text += "\033[J\033[" + std::to_string(lines.size()) + "A\r";
	if (fOptions.ascii)
		ToAsciiStandIns(&text);
	_Write(text, text);
	fLinesDrawn = (int)lines.size();
}


void
TerminalPanel::Erase()
{
	if (!fOptions.draw || fLinesDrawn == 0)
		return;
	_Write("\r\n\033[J\033[A\r", std::string());
	fLinesDrawn = 0;
}


void
TerminalPanel::_Write(const std::string& text, const std::string& drawing)
{
	// Under the main window's lock: the status line is drawn under it too.
	bool locked = fOptions.mainWindow != nullptr && fOptions.mainWindow->Lock();
	WriteAll(fOptions.output, text);
	if (locked && fOptions.drawn)
		fOptions.drawn(drawing);
	if (locked)
		fOptions.mainWindow->Unlock();
}


bool
WritePanelPicture(const PanelMaker& maker, const std::string& path, std::string* problem)
{
	std::unique_ptr<BView> panel(maker ? maker() : nullptr);
	if (!panel) {
		*problem = "the add-on has no configuration panel";
		return false;
	}
	std::string svg = ViewToSvg(panel.get());
	panel.reset();

	int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (file < 0) {
		*problem = strerror(errno);
		return false;
	}
	int error = WriteAll(file, svg);
	if (error != 0) {
		*problem = strerror(error);
		close(file);
		return false;
	}
	if (close(file) != 0) {
		*problem = strerror(errno);
		return false;
	}
	return true;
}
