/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "GraphStyles.h"


namespace {

// Glyphs in the three-byte form of the UTF-8 bit pattern, kept as written.
#define DOTLESS_I "\xE0\x84\xB1"
#define INVERTED_EXCLAMATION "\xE0\x82\xA1"
#define CAPITAL_I "\xE0\x81\x89"
#define CAPITAL_I_DOT "\xE0\x84\xB0"
#define COLON "\xE0\x80\xBA"
#define SMALL_I "\xE0\x81\xA9"
#define MIDDLE_DOT "\xE0\x82\xB7"
#define APOSTROPHE "\xE0\x80\xA7"
#define MACRON "\xE0\x82\xAF"
#define SMALL_TILDE "\xE0\x8B\x9C"
#define REVERSE_SOLIDUS "\xE0\x81\x9C"
#define LOW_LINE "\xE0\x81\x9F"
#define EN_DASH "\xE2\x80\x93"
#define DELETE "\xE0\x81\xBF"
#define DEGREE "\xE0\x82\xB0"
#define SUPERSCRIPT_ONE "\xE0\x82\xB9"
#define SUPERSCRIPT_TWO "\xE0\x82\xB2"
#define SUPERSCRIPT_THREE "\xE0\x82\xB3"
#define ONE_QUARTER "\xE0\x82\xBC"
#define ONE_HALF "\xE0\x82\xBD"
#define THREE_QUARTERS "\xE0\x82\xBE"
#define BROKEN_BAR "\xE0\x82\xA6"

} // namespace


// A row's number is the value stored as the chosen graph, so inserting or moving a row changes
// what a stored choice shows. A glyph given twice widens its share of the levels: with "", "l",
// "l", level 41 gives slot 41 × 3 / 125 = 0 and level 42 gives slot 1, where two glyphs alone
// would hold the bar back until level 63.
constexpr GraphStyle graphs[kGraphTableRows] = {
	{{" ", ".", DOTLESS_I, INVERTED_EXCLAMATION, CAPITAL_I, CAPITAL_I_DOT}},
	{{" ", ".", COLON, INVERTED_EXCLAMATION, SMALL_I, CAPITAL_I}},
	{{" ", ".", MIDDLE_DOT, APOSTROPHE}},
	{{" ", ".", MIDDLE_DOT, MACRON}},
	{{"  ", "_", "-", SMALL_TILDE, MACRON}},
	{{"  ", "_", "--", "'''"}},
	{{"-", REVERSE_SOLIDUS, "|", "/"}},
	{{LOW_LINE, EN_DASH, DELETE}},
	{{"T", "u", "n", "e", "r", "i", "d", "e", "r"}},
	{{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
	{{"a", "b", "c", "d", "e"}},
	{{DEGREE, SUPERSCRIPT_ONE, SUPERSCRIPT_TWO, SUPERSCRIPT_THREE}},
	{{"    ", ONE_QUARTER, ONE_HALF, THREE_QUARTERS}},
	{{"", "l", "l"}},
	{{"", BROKEN_BAR, BROKEN_BAR}},
	{{"", "|", "|"}},
	{{"", DELETE, DELETE}},
	{{"", " ", "  "}},
	{{}},
};


namespace {


// Counts the bytes before the terminator in a loop that constant evaluation can run, for the table
// check and PadTable. The glyph must not be null; an empty one gives 0.
constexpr int32
GlyphLength(const char* glyph)
{
	int32 length = 0;
	while (glyph[length] != '\0')
		length++;
	return length;
}


// The renderer and the panel index the table by the census results without
// checking, so a table edit that breaks these must not build.
constexpr bool
TableIsWellFormed(const GraphStyle* table, int32 rows)
{
	int32 styles = 0;
	while (styles < rows && table[styles].glyph[0] != nullptr)
		styles++;
	// The census may stop without an end row only at its cap of 20; a shorter table needs one, or
	// the census would read past the last row.
	if (styles > kMaxGraphStyles || (styles == rows && styles != kMaxGraphStyles))
		return false;
	for (int32 row = 0; row < rows; row++) {
		bool ended = false;
		int32 glyphs = 0;
		for (int32 slot = 0; slot < kGraphSlots; slot++) {
			const char* glyph = table[row].glyph[slot];
			if (glyph == nullptr) {
				ended = true;
				continue;
			}
			// A glyph behind a null slot would never be counted, and longer ones could overrun the
			// bargraph buffer.
			if (ended || GlyphLength(glyph) > kMaxGlyphBytes)
				return false;
			glyphs++;
		}
		// At least one slot stays null, because the census finds a row's end by it.
		if (row < styles && (glyphs < 1 || glyphs > kGraphSlots - 1))
			return false;
		if (row >= styles && glyphs != 0)
			return false;
	}
	return true;
}

static_assert(TableIsWellFormed(graphs, kGraphTableRows),
	"every style has 1 to 29 glyphs of at most 6 bytes, at most 20 styles, then an empty row");


constexpr PaddedGraphs
PadTable()
{
	// Zeroed throughout, so a null slot pads to length 0 and appends nothing.
	PaddedGraphs padded{};
	for (int32 row = 0; row < kGraphTableRows; row++) {
		for (int32 slot = 0; slot < kGraphSlots; slot++) {
			const char* glyph = graphs[row].glyph[slot];
			if (glyph == nullptr)
				continue;
			int32 length = GlyphLength(glyph);
			for (int32 i = 0; i < length; i++)
				padded.glyph[row][slot].bytes[i] = glyph[i];
			padded.glyph[row][slot].length = static_cast<uint8>(length);
		}
	}
	return padded;
}

} // namespace


std::atomic<int32> graph_count(0);
std::atomic<int32> graph_len[kMaxGraphStyles] = {};

constexpr PaddedGraphs padded_graphs = PadTable();


void
CountGraphStyles(const GraphStyle* table, std::atomic<int32>& count, std::atomic<int32>* lengths)
{
	count.store(0, std::memory_order_relaxed);
	if (table[0].glyph[0] == nullptr)
		return;
	for (;;) {
		int32 style = count.load(std::memory_order_relaxed);
		std::atomic<int32>& length = lengths[style];
		length.store(0, std::memory_order_relaxed);
		while (table[style].glyph[length.load(std::memory_order_relaxed)] != nullptr)
			length.fetch_add(1, std::memory_order_release);
		// Stored only after the row's glyphs are counted. For the table above the last store is
		// 18, and the null row 18 then ends the loop.
		count.store(style + 1, std::memory_order_release);
		// The cap is tested first, so a full table of 20 needs no row after it.
		if (style + 1 == kMaxGraphStyles || table[style + 1].glyph[0] == nullptr)
			return;
	}
}


void
CountGraphStyles()
{
	CountGraphStyles(graphs, graph_count, graph_len);
}
