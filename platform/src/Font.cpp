/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <Font.h>


namespace {

// Builds the shared plain and bold fonts and implements BFont's naming, masked copying and
// comparison. The two constants are made by MakeFont() and reached through the global pointers,
// while a default BFont starts with the same settings as the plain one.
BFont
MakeFont(const char* style, uint16 face, float size)
{
	BFont font;
	font.SetFamilyAndStyle("Sans", style);
	font.SetFace(face);
	font.SetSize(size);
	return font;
}

const BFont kPlainFont = MakeFont("Regular", B_REGULAR_FACE, 10);
const BFont kBoldFont = MakeFont("Bold", B_BOLD_FACE, 12);

} // namespace


const BFont* be_plain_font = &kPlainFont;
const BFont* be_bold_font = &kBoldFont;


BFont::BFont()
	:
	fFamily("Sans"),
	fStyle("Regular"),
	fSize(10),
	fShear(90),
	fRotation(0),
	fSpacing(B_BITMAP_SPACING),
	fEncoding(B_UNICODE_UTF8),
	fFace(B_REGULAR_FACE),
	fFlags(0)
{
}


status_t
BFont::SetFamilyAndStyle(const char* family, const char* style)
{
	// One null name keeps that part as it is; two nulls leave nothing to set and are refused.
	if (family == nullptr && style == nullptr)
		return B_BAD_VALUE;
	if (family != nullptr)
		fFamily = family;
	if (style != nullptr)
		fStyle = style;
	return B_OK;
}


// Attributes whose bit is missing from the mask stay untouched. Copying only size and face from
// the bold font into a default one gives size 12 and the bold face, but the style remains
// "Regular".
void
BFont::CopyFrom(const BFont& font, uint32 mask)
{
	if (mask & B_FONT_FAMILY_AND_STYLE) {
		fFamily = font.fFamily;
		fStyle = font.fStyle;
	}
	if (mask & B_FONT_SIZE)
		fSize = font.fSize;
	if (mask & B_FONT_SHEAR)
		fShear = font.fShear;
	if (mask & B_FONT_ROTATION)
		fRotation = font.fRotation;
	if (mask & B_FONT_SPACING)
		fSpacing = font.fSpacing;
	if (mask & B_FONT_ENCODING)
		fEncoding = font.fEncoding;
	if (mask & B_FONT_FACE)
		fFace = font.fFace;
	if (mask & B_FONT_FLAGS)
		fFlags = font.fFlags;
}


bool
BFont::operator==(const BFont& other) const
{
	return fFamily == other.fFamily && fStyle == other.fStyle && fSize == other.fSize
		&& fShear == other.fShear && fRotation == other.fRotation && fSpacing == other.fSpacing
		&& fEncoding == other.fEncoding && fFace == other.fFace && fFlags == other.fFlags;
}
