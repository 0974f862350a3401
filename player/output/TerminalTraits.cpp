/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "output/TerminalTraits.h"

#include <langinfo.h>
#include <locale.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include <curses.h>
#include <term.h>


namespace {

// Looks alike and reads as high or low alike: what the add-on's glyphs and
// the panel's labels need. Control characters reach here as their pictures
// (U+2400 and on).
const struct {
	uint32_t	codePoint;
	char		standIn;
} kStandIns[] = {
	{0x00A1, '!'},	// inverted exclamation mark
	{0x00A6, '|'},	// broken bar
	{0x00AF, '-'},	// macron
	{0x00B0, 'o'},	// degree sign
	{0x00B2, '2'},
	{0x00B3, '3'},
	{0x00B7, '.'},	// middle dot
	{0x00B9, '1'},
	{0x00BC, '-'},	// one quarter, one half and three quarters by height
	{0x00BD, '='},
	{0x00BE, '#'},
	{0x0130, 'I'},	// capital I with dot above
	{0x0131, 'i'},	// dotless i
	{0x02DC, '~'},	// small tilde
	{0x2013, '-'},	// en dash
	{0x2014, '-'},	// em dash
	{0x2018, '\''},
	{0x2019, '\''},
	{0x201C, '"'},
	{0x201D, '"'},
	{0x2026, '.'},	// ellipsis
	{0x2421, '#'},	// the picture of delete
	// The panel's boxes: lines as - and |, corners and joints as +.
	{0x2500, '-'},
	{0x2501, '-'},
	{0x2502, '|'},
	{0x2503, '|'},
	{0x2550, '-'},
	{0x2551, '|'},
};

// Box drawing: what the table does not name is a corner or a joint.
const uint32_t kBoxDrawingFirst = 0x2500;
const uint32_t kBoxDrawingLast = 0x257F;


char
StandIn(uint32_t codePoint)
{
	for (const auto& entry : kStandIns) {
		if (entry.codePoint == codePoint)
			return entry.standIn;
	}
	if (codePoint >= kBoxDrawingFirst && codePoint <= kBoxDrawingLast)
		return '+';
	return '?';
}


// The code point of the UTF-8 character at text[at], and the bytes it takes
// (at least one); a sequence cut short or broken is *codePoint -1.
size_t
ReadCodePoint(const char* text, size_t size, size_t at, int32_t* codePoint)
{
	unsigned char lead = text[at];
	if (lead < 0x80) {
		*codePoint = lead;
		return 1;
	}
	size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
	int32_t bits = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
	size_t i = 1;
	for (; i < length && at + i < size && (text[at + i] & 0xC0) == 0x80; i++)
		bits = (bits << 6) | (text[at + i] & 0x3F);
	*codePoint = length == 1 || i < length ? -1 : bits;
	return i;
}


// The character widths of the C library's UTF-8 locale, which every Debian
// system has, whatever the user's locale is; made once, before any status
// line is drawn, and never freed.
locale_t
WidthLocale()
{
	static locale_t widths = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
	return widths;
}


// Walks the text character by character until limit columns are used up
// (or, for a negative limit, to its end); the bytes walked, and the columns
// they take. (term.h takes the name columns for a macro.)
size_t
WalkColumns(const char* text, size_t length, int limit, int* taken)
{
	locale_t widths = WidthLocale();
	locale_t before = widths != (locale_t)0 ? uselocale(widths) : (locale_t)0;
	int used = 0;
	size_t at = 0;
	while (at < length) {
		int32_t codePoint;
		size_t bytes = ReadCodePoint(text, length, at, &codePoint);
		// What the C library does not know, a terminal shows in a column.
		int width = widths != (locale_t)0 && codePoint >= 0 ? wcwidth((wchar_t)codePoint) : 1;
		if (width < 0)
			width = 1;
		if (limit >= 0 && used + width > limit)
			break;
		used += width;
		at += bytes;
	}
	if (before != (locale_t)0)
		uselocale(before);
	*taken = used;
	return at;
}


bool
KnownToTerminfo(const char* term)
{
	int error = 0;
	if (setupterm(term, -1, &error) != OK)
		return false;
	del_curterm(cur_term);
	cur_term = nullptr;
	return true;
}

} // namespace


TerminalTraits
ReadTerminalTraits()
{
	TerminalTraits traits;
	const char* term = getenv("TERM");
	traits.escapes = term != nullptr && term[0] != '\0' && strcmp(term, "dumb") != 0
		&& KnownToTerminfo(term);

	// The locale's character set, asked without making it the process's own.
	locale_t locale = newlocale(LC_CTYPE_MASK, "", (locale_t)0);
	if (locale != (locale_t)0) {
		const char* codeset = nl_langinfo_l(CODESET, locale);
		traits.utf8 = codeset != nullptr && strcmp(codeset, "UTF-8") == 0;
		freelocale(locale);
	} else {
		// A locale that is not installed: the C library would use C.
		traits.utf8 = false;
	}
	// The widths are asked for while drawing, where nothing is to be made.
	WidthLocale();
	return traits;
}


int
TextColumns(const char* text, size_t length)
{
	int taken;
	WalkColumns(text, length, -1, &taken);
	return taken;
}


size_t
ColumnPrefix(const char* text, size_t length, int most)
{
	int taken;
	return WalkColumns(text, length, most < 0 ? 0 : most, &taken);
}


void
ToAsciiStandIns(std::string* text)
{
	size_t out = 0;
	size_t size = text->size();
	for (size_t in = 0; in < size;) {
		unsigned char lead = (*text)[in];
		if (lead < 0x80) {
			(*text)[out++] = (char)lead;
			in++;
			continue;
		}
		int32_t codePoint;
		in += ReadCodePoint(text->data(), size, in, &codePoint);
		(*text)[out++] = codePoint < 0 ? '?' : StandIn(codePoint);
	}
	text->resize(out);
}
