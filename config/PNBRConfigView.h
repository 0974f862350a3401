/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef PNBR_CONFIG_VIEW_H
#define PNBR_CONFIG_VIEW_H

#include <View.h>

#include "GraphStyles.h"

class BCheckBox;
class BMessage;
class BRadioButton;


// The configuration panel: one radio button per graph style, the title parts
// before and after the bargraph, the bargraph itself and downsampling. It shows
// the display settings as they are when it is built; every change the user
// makes copies all of its controls into the settings and asks for a title
// refresh, which the next worked block carries out.
//
// Whoever asks for a panel owns it and places it in a window of its own; the
// hooks run on that window's thread. The controls are children of the panel
// and go with it.
class PNBRConfigView : public BView {
public:
								PNBRConfigView(BMessage* message);
	virtual						~PNBRConfigView();

	virtual	void				MessageReceived(BMessage* message) override;
	virtual	void				AttachedToWindow() override;

			// The message the panel was built with; not owned, never read.
			BMessage*			ConfigMessage() const { return configMessage; }

private:
			void				_AddCheckBox(BCheckBox*& field, BView* parent, BRect frame,
									const char* name, const char* label, int32 value);

			BMessage*			configMessage;
			BRadioButton*		radio[kMaxGraphStyles];
			BCheckBox*			showTRBefore;
			BCheckBox*			showTitleBefore;
			BCheckBox*			showFFT;
			BCheckBox*			showTR;
			BCheckBox*			showTitle;
			BCheckBox*			downSample;
};


// A new panel built with message; the caller owns it. Not exported: players
// reach the panel through the operations record.
BView* configureplugin(BMessage* message);

// The operations record's configure entry: a new panel built with no message;
// the caller owns it. The argument is not read.
BView* filter_configureplugin(void* unused);

#endif // PNBR_CONFIG_VIEW_H
