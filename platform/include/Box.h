/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _BOX_H
#define _BOX_H

#include <View.h>


// A frame around a group of views, with a label at its top: a text, or a view
// of its own (a check box that turns the group on, say). A label view is a
// child of the box, its first, and stays where its frame puts it; the box
// draws its top edge behind it. The box's font is the bold one.
class BBox : public BView {
public:
								BBox(BRect frame, const char* name = nullptr,
									uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
									uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS
										| B_NAVIGABLE_JUMP,
									border_style border = B_FANCY_BORDER);
	virtual						~BBox();

	// A text label replaces, and deletes, a label view; a label view replaces
	// the text and deletes the label view before it. Null clears either.
	virtual	void				SetLabel(const char* label);
	virtual	status_t			SetLabel(BView* viewLabel);
			const char*			Label() const;
			// The label view while it is still the box's child, otherwise null.
			BView*				LabelView() const;

	virtual	void				SetBorder(border_style border) { fBorder = border; }
			border_style		Border() const { return fBorder; }

private:
			void				_ClearLabel();

			char*				fLabel;
			BView*				fLabelView;
			border_style		fBorder;
};

#endif // _BOX_H
