/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <Box.h>

#include <stdlib.h>
#include <string.h>


// Holds a box's label as either a copied string or a child view, never both, since each setter
// runs _ClearLabel() before storing a new one.
BBox::BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags, border_style border)
	:
	BView(frame, name, resizingMode, flags),
	fLabel(nullptr),
	fLabelView(nullptr),
	fBorder(border)
{
	SetFont(be_bold_font);
}


BBox::~BBox()
{
	free(fLabel);
}


void
BBox::SetLabel(const char* label)
{
	_ClearLabel();
	fLabel = label != nullptr ? strdup(label) : nullptr;
}


status_t
BBox::SetLabel(BView* viewLabel)
{
	// Clearing first would delete the very view being set again.
	if (viewLabel != nullptr && viewLabel == LabelView())
		return B_OK;
	_ClearLabel();
	if (viewLabel == nullptr)
		return B_OK;
	AddChild(viewLabel, ChildAt(0));
	if (viewLabel->Parent() != this)
		return B_BAD_VALUE;
	fLabelView = viewLabel;
	return B_OK;
}


const char*
BBox::Label() const
{
	return fLabel;
}


BView*
BBox::LabelView() const
{
	// The stored pointer is only compared, never dereferenced, so a label view removed or deleted
	// elsewhere yields null.
	for (int32 i = 0; i < CountChildren(); i++) {
		if (ChildAt(i) == fLabelView)
			return fLabelView;
	}
	return nullptr;
}


void
BBox::_ClearLabel()
{
	free(fLabel);
	fLabel = nullptr;
	BView* labelView = LabelView();
	fLabelView = nullptr;
	if (labelView != nullptr) {
		// Detached first, so the box no longer lists the view when it is deleted.
		RemoveChild(labelView);
		delete labelView;
	}
}
