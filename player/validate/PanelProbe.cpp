/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "validate/PanelProbe.h"

#include <atomic>
#include <random>
#include <thread>

#include <CheckBox.h>
#include <Control.h>
#include <RadioButton.h>
#include <View.h>
#include <Window.h>

#include <InputEvents.h>
#include "addons/AddOnHost.h"


namespace {

// Turns an add-on's panel into plain data and checks it against the main window's title.
// SnapshotPanel builds a panel, reads its radio buttons and deletes it again.
// ClickPanelWhileRendering clicks a panel in a live window while a second thread filters blocks,
// joins that thread, reads the controls and compares one last title with them. IsBargraph judges
// the stretch of that title where the bargraph stands.
const char* const kSongName = "validate";

// The panel's controls that put a part into the title, in the title's order.
const char* const kTitlePartControls[] = {"showTRBefore", "showTitleBefore", "showFFT", "showTR",
	"showTitle"};


std::vector<BControl*>
Controls(BView* root)
{
	std::vector<BControl*> controls;
	for (BView* view : ViewsUnder(root)) {
		if (BControl* control = dynamic_cast<BControl*>(view))
			controls.push_back(control);
	}
	return controls;
}


void
ReadPanel(BView* root, PanelSnapshot* panel)
{
	for (BControl* control : Controls(root)) {
		if (dynamic_cast<BRadioButton*>(control) == nullptr)
			continue;
		// Set before the label is added, so the size is this button's own index; were several on,
		// the last would win.
		if (control->Value() != 0)
			panel->radioOn = static_cast<int>(panel->radioLabels.size());
		panel->radioLabels.push_back(control->Label() != nullptr ? control->Label() : "");
	}
}


bool
IsOn(BView* root, const char* name)
{
	BControl* control = dynamic_cast<BControl*>(root->FindView(name));
	return control != nullptr && control->Value() != 0;
}


} // namespace


bool
IsBargraph(const std::string& text, const std::string& label, bool emptyAllowed)
{
	// After n rounds, reached[at] tells whether the first at bytes can be cut into n pieces. With
	// label "abc" and text "ab", round one reaches 1 and 2, round two only 2. Empty text passes
	// only with emptyAllowed; without it the text needs 20 to 120 bytes.
	std::vector<bool> reached(text.size() + 1, false);
	reached[0] = true;
	for (int glyph = 0; glyph < 20; glyph++) {
		std::vector<bool> next(text.size() + 1, false);
		for (size_t at = 0; at <= text.size(); at++) {
			if (!reached[at])
				continue;
			if (emptyAllowed)
				next[at] = true;
			for (size_t length = 1; length <= 6 && at + length <= text.size(); length++) {
				if (label.find(text.substr(at, length)) != std::string::npos)
					next[at + length] = true;
			}
		}
		reached.swap(next);
	}
	return reached[text.size()];
}


bool
SnapshotPanel(const PluginOps* ops, PanelSnapshot* panel)
{
	if (ops == nullptr || ops->configure == nullptr)
		return false;
	BView* view = ops->configure(nullptr);
	if (view == nullptr)
		return false;
	ReadPanel(view, panel);
	delete view;
	return true;
}


PanelThreadsResult
ClickPanelWhileRendering(AddOnHost& host, int clicks, uint64_t seed, std::string* reason)
{
	if (host.Ops()->configure == nullptr)
		return kPanelAbsent;
	BView* view = host.Ops()->configure(nullptr);
	if (view == nullptr)
		return kPanelAbsent;

	BWindow* window = new BWindow(view->Frame(), "Pennonscope", B_TITLED_WINDOW, 0);
	window->Lock();
	window->AddChild(view);
	window->Unlock();
	window->Show();

	host.FileChange(kSongName);
	std::atomic<bool> stop(false);
	std::thread renderer([&host, &stop, seed] {
		std::mt19937_64 random(seed);
		std::vector<short> samples(2048);
		while (!stop.load(std::memory_order_relaxed)) {
			host.magnitudes[random() % 250] = static_cast<uint16>(random());
			host.Filter(samples.data(), 1024, 2);
		}
	});

	// The renderer has an engine of its own, as two threads must not share one; the altered seed
	// keeps the two sequences apart.
	std::mt19937_64 random(seed ^ 0x9e3779b97f4a7c15ull);
	std::vector<BControl*> controls = Controls(view);
	for (int i = 0; i < clicks && !controls.empty(); i++)
		PostClick(controls[random() % controls.size()]);
	bool synced = Sync(window);
	// Stopped and joined before synced is looked at, as destroying a joinable thread ends the
	// process. From here on only this thread calls Filter().
	stop.store(true);
	renderer.join();
	if (!synced) {
		*reason = "the panel's window did not handle the clicks";
		window->Lock();
		window->Quit();
		return kPanelWrong;
	}

	// The window's thread still runs, so the controls are read under its lock, and before Quit(),
	// which deletes the view with the window.
	window->Lock();
	PanelSnapshot panel;
	ReadPanel(view, &panel);
	bool parts[5];
	for (int i = 0; i < 5; i++)
		parts[i] = IsOn(view, kTitlePartControls[i]);
	window->Unlock();

	// A song change raises a refresh, so this block is worked on whatever the
	// cadence the clicks left.
	host.FileChange(kSongName);
	std::vector<short> samples(2048);
	host.Filter(samples.data(), 1024, 2);
	std::string title = host.Title();

	window->Lock();
	window->Quit();

	if (panel.radioOn < 0) {
		*reason = "no style button is on after the clicks";
		return kPanelWrong;
	}
	// The title the controls ask for, cut where the bargraph stands.
	const char* const texts[] = {"TuneRider", kSongName, nullptr, "TuneRider", kSongName};
	// With showTRBefore, showFFT and showTitle on, before becomes "TuneRider - " and after " -
	// validate". Without showFFT everything lands in before, and middle has to be empty.
	std::string before, after;
	bool written = false;
	bool pastBargraph = false;
	for (int i = 0; i < 5; i++) {
		if (!parts[i])
			continue;
		std::string& side = pastBargraph ? after : before;
		if (written)
			side += " - ";
		written = true;
		if (texts[i] == nullptr)
			pastBargraph = true;
		else
			side += texts[i];
	}
	// The size is compared first: with a title shorter than both sides, the unsigned subtractions
	// below could wrap.
	bool fits = title.size() >= before.size() + after.size()
		&& title.compare(0, before.size(), before) == 0
		&& title.compare(title.size() - after.size(), after.size(), after) == 0;
	std::string middle;
	if (fits)
		middle = title.substr(before.size(), title.size() - before.size() - after.size());
	bool bargraphRight = parts[2] ? IsBargraph(middle, panel.radioLabels[panel.radioOn], true)
		: middle.empty();
	if (!fits || !bargraphRight) {
		*reason = "the title \"" + title + "\" does not show the panel's final settings";
		return kPanelWrong;
	}
	return kPanelSettled;
}
