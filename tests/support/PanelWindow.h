/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef PANEL_WINDOW_H
#define PANEL_WINDOW_H

#include <gtest/gtest.h>

#include <Box.h>
#include <Control.h>
#include <InputEvents.h>
#include <RadioButton.h>
#include <View.h>
#include <Window.h>


// The panel in a running window of its own, as a player shows it. Quit
// before the add-on that made the panel unloads.
class RunningPanel {
public:
	// The window, when given, is one made for the purpose and not yet shown.
	explicit RunningPanel(BView* panel, BWindow* window = nullptr)
		:
		fWindow(window != nullptr ? window
								  : new BWindow(BRect(100, 100, 350, 460), "Pennonscope",
									  B_TITLED_WINDOW, 0)),
		fPanel(panel)
	{
		fWindow->Lock();
		fWindow->AddChild(fPanel);
		fWindow->Unlock();
		fWindow->Show();
	}

	~RunningPanel()
	{
		fWindow->Lock();
		fWindow->Quit();
	}

	BWindow* Window() const { return fWindow; }
	BView* Panel() const { return fPanel; }
	BBox* Box(int32 index) const { return dynamic_cast<BBox*>(fPanel->ChildAt(index)); }

	BControl*
	Control(const char* name) const
	{
		return dynamic_cast<BControl*>(fPanel->FindView(name));
	}

	// Style buttons follow the label view in the bargraph box.
	BRadioButton*
	Style(int32 index) const
	{
		return dynamic_cast<BRadioButton*>(Box(1)->ChildAt(1 + index));
	}

	void
	Click(BView* control)
	{
		PostClick(control);
		ASSERT_TRUE(Sync(fWindow));
	}

private:
	BWindow* fWindow;
	BView* fPanel;
};

#endif // PANEL_WINDOW_H
