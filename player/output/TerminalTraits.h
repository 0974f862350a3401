/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * What the terminal takes: escape sequences at all (not with TERM=dumb or a
 * TERM that terminfo does not know), and UTF-8 (not in a locale of another
 * character set, LANG=C among them), where it then gets ASCII stand-ins.
 */
#ifndef TERMINAL_TRAITS_H
#define TERMINAL_TRAITS_H

#include <string>


struct TerminalTraits {
	bool	escapes = true;
	bool	utf8 = true;
};

// From TERM, its terminfo entry, and the character set of the locale that
// LC_ALL, LC_CTYPE and LANG choose.
TerminalTraits ReadTerminalTraits();

// Rewrites UTF-8 text in place, each character that is not ASCII replaced by
// one ASCII stand-in ('?' where none is known), so the text never grows and
// nothing is allocated.
void ToAsciiStandIns(std::string* text);

// The columns a terminal gives UTF-8 text, by the C library's widths: two
// for a wide East Asian character or an emoji, none for a combining mark or
// a joiner, one for a character it does not know.
int TextColumns(const char* text, size_t length);

// The bytes of the longest start of the text that takes at most columns,
// cut at a character's edge: a wide character that would straddle the
// limit is left out whole.
size_t ColumnPrefix(const char* text, size_t length, int columns);

#endif // TERMINAL_TRAITS_H
