/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _FONT_H
#define _FONT_H

#include <SupportDefs.h>

#include <string>


// Which properties SetFont() takes over from the font it is given.
enum {
	B_FONT_FAMILY_AND_STYLE = 0x00000001,
	B_FONT_SIZE = 0x00000002,
	B_FONT_SHEAR = 0x00000004,
	B_FONT_ROTATION = 0x00000008,
	B_FONT_SPACING = 0x00000010,
	B_FONT_ENCODING = 0x00000020,
	B_FONT_FACE = 0x00000040,
	B_FONT_FLAGS = 0x00000080,
	B_FONT_ALL = 0x000000FF,
};

enum {
	B_ITALIC_FACE = 0x0001,
	B_UNDERSCORE_FACE = 0x0002,
	B_NEGATIVE_FACE = 0x0004,
	B_OUTLINED_FACE = 0x0008,
	B_STRIKEOUT_FACE = 0x0010,
	B_BOLD_FACE = 0x0020,
	B_REGULAR_FACE = 0x0040,
};

enum {
	B_CHAR_SPACING = 0,
	B_STRING_SPACING = 1,
	B_BITMAP_SPACING = 2,
	B_FIXED_SPACING = 3,
};

enum {
	B_UNICODE_UTF8 = 0,
};


// A font as a set of properties; the stand-in has no glyph outlines, so a font
// only names what text would be drawn with.
class BFont {
public:
								BFont();

			status_t			SetFamilyAndStyle(const char* family, const char* style);
			const char*			Family() const { return fFamily.c_str(); }
			const char*			Style() const { return fStyle.c_str(); }

			void				SetSize(float size) { fSize = size; }
			float				Size() const { return fSize; }
			void				SetShear(float shear) { fShear = shear; }
			float				Shear() const { return fShear; }
			void				SetRotation(float rotation) { fRotation = rotation; }
			float				Rotation() const { return fRotation; }
			void				SetSpacing(uint8 spacing) { fSpacing = spacing; }
			uint8				Spacing() const { return fSpacing; }
			void				SetEncoding(uint8 encoding) { fEncoding = encoding; }
			uint8				Encoding() const { return fEncoding; }
			void				SetFace(uint16 face) { fFace = face; }
			uint16				Face() const { return fFace; }
			void				SetFlags(uint32 flags) { fFlags = flags; }
			uint32				Flags() const { return fFlags; }

			// Takes over from font the properties that mask names.
			void				CopyFrom(const BFont& font, uint32 mask);

			bool				operator==(const BFont& other) const;
			bool				operator!=(const BFont& other) const { return !(*this == other); }

private:
			std::string			fFamily;
			std::string			fStyle;
			float				fSize;
			float				fShear;
			float				fRotation;
			uint8				fSpacing;
			uint8				fEncoding;
			uint16				fFace;
			uint32				fFlags;
};

// The user's fonts for ordinary text and for headings such as box labels.
extern const BFont* be_plain_font;
extern const BFont* be_bold_font;

#endif // _FONT_H
