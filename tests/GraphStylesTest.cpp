/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The glyph table and its census, in process: the census also runs on tables
 * made here, which no loaded add-on could be given.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GraphStyles.h"


namespace {

// Checks the glyph table byte for byte, and the census that counts the styles and the glyphs of
// each. The census runs on the program's own table and on small ones made here, whose results go
// into a CensusResult filled with marker values, so that an entry it never wrote can be told from
// one it set. A null glyph ends a style and a style without glyphs ends a table, while an empty
// string counts as a glyph.
std::string
Hex(const char* glyph)
{
	static const char kDigits[] = "0123456789ABCDEF";
	std::string hex;
	for (const char* c = glyph; *c != '\0'; c++) {
		// Where char is signed, a byte such as E0 would be negative and its shift would index
		// before kDigits; as unsigned it gives 14, then 0.
		unsigned char byte = static_cast<unsigned char>(*c);
		if (!hex.empty())
			hex += ' ';
		hex += kDigits[byte >> 4];
		hex += kDigits[byte & 15];
	}
	return hex;
}


std::vector<int32>
Lengths(const std::atomic<int32>* lengths)
{
	std::vector<int32> values;
	for (int32 i = 0; i < kMaxGraphStyles; i++)
		values.push_back(lengths[i].load());
	return values;
}


TEST(GraphStyles, CensusCountsTheTableAndIsRepeatable)
{
	// Needs a process in which no earlier test has taken the census of the program's table.
	EXPECT_EQ(graph_count.load(), 0) << "nothing is counted before the first census";
	EXPECT_EQ(Lengths(graph_len), std::vector<int32>(20, 0));

	const std::vector<int32> expected
		= {6, 6, 4, 4, 5, 4, 4, 3, 9, 10, 5, 4, 4, 3, 3, 3, 3, 3, 0, 0};
	CountGraphStyles();
	EXPECT_EQ(graph_count.load(), 18);
	EXPECT_EQ(Lengths(graph_len), expected);
	CountGraphStyles();
	EXPECT_EQ(graph_count.load(), 18);
	EXPECT_EQ(Lengths(graph_len), expected);
}


TEST(GraphStyles, GlyphBytesAreKeptAsWritten)
{
	// Every glyph, lowest level first, as hexadecimal bytes; "" is the empty glyph.
	const std::vector<std::vector<std::string>> expected = {
		{"20", "2E", "E0 84 B1", "E0 82 A1", "E0 81 89", "E0 84 B0"},
		{"20", "2E", "E0 80 BA", "E0 82 A1", "E0 81 A9", "E0 81 89"},
		{"20", "2E", "E0 82 B7", "E0 80 A7"},
		{"20", "2E", "E0 82 B7", "E0 82 AF"},
		{"20 20", "5F", "2D", "E0 8B 9C", "E0 82 AF"},
		{"20 20", "5F", "2D 2D", "27 27 27"},
		{"2D", "E0 81 9C", "7C", "2F"},
		{"E0 81 9F", "E2 80 93", "E0 81 BF"},
		{"54", "75", "6E", "65", "72", "69", "64", "65", "72"},
		{"30", "31", "32", "33", "34", "35", "36", "37", "38", "39"},
		{"61", "62", "63", "64", "65"},
		{"E0 82 B0", "E0 82 B9", "E0 82 B2", "E0 82 B3"},
		{"20 20 20 20", "E0 82 BC", "E0 82 BD", "E0 82 BE"},
		{"", "6C", "6C"},
		{"", "E0 82 A6", "E0 82 A6"},
		{"", "7C", "7C"},
		{"", "E0 81 BF", "E0 81 BF"},
		{"", "20", "20 20"},
		{},
	};
	ASSERT_EQ(expected.size(), static_cast<size_t>(kGraphTableRows));
	for (int32 style = 0; style < kGraphTableRows; style++) {
		std::vector<std::string> glyphs;
		for (int32 slot = 0; slot < kGraphSlots && graphs[style].glyph[slot] != nullptr; slot++) {
			glyphs.push_back(Hex(graphs[style].glyph[slot]));
			const PaddedGlyph& padded = padded_graphs.glyph[style][slot];
			// Built from the stored length, so both a wrong byte and a wrong length in the padded
			// copy fail.
			EXPECT_EQ(std::string(padded.bytes, padded.length), graphs[style].glyph[slot])
				<< "style " << style << " slot " << slot;
		}
		EXPECT_EQ(glyphs, expected[style]) << "style " << style;
	}
}


struct CensusResult {
	std::atomic<int32> count{-1};
	std::atomic<int32> lengths[kMaxGraphStyles];

	CensusResult()
	{
		for (std::atomic<int32>& length : lengths)
			length.store(7);
	}
};


TEST(GraphStyles, CensusOfAnEmptyTableLeavesTheLengthsAlone)
{
	static const GraphStyle table[1] = {{}};
	CensusResult result;
	CountGraphStyles(table, result.count, result.lengths);
	EXPECT_EQ(result.count.load(), 0);
	EXPECT_EQ(Lengths(result.lengths), std::vector<int32>(20, 7));
}


TEST(GraphStyles, CensusStopsAtTwentyStylesWithoutAnEndRow)
{
	// Exactly twenty rows: a census that read a twenty-first would run past
	// the array, which the sanitizer builds catch.
	static GraphStyle table[kMaxGraphStyles];
	for (GraphStyle& style : table)
		style = {{"a", "b"}};
	// Sets the last row apart, so its length of 3 proves that the census reached it.
	table[19].glyph[2] = "c";
	CensusResult result;
	CountGraphStyles(table, result.count, result.lengths);
	EXPECT_EQ(result.count.load(), 20);
	EXPECT_EQ(result.lengths[0].load(), 2);
	EXPECT_EQ(result.lengths[19].load(), 3);
}


TEST(GraphStyles, CensusCountsTwentyNineGlyphsAndLeavesLaterEntries)
{
	static GraphStyle table[2] = {};
	// Fills slots 0 to 28 and leaves the final one null to end the style.
	for (int32 slot = 0; slot < kGraphSlots - 1; slot++)
		table[0].glyph[slot] = "";
	CensusResult result;
	CountGraphStyles(table, result.count, result.lengths);
	EXPECT_EQ(result.count.load(), 1);
	EXPECT_EQ(result.lengths[0].load(), 29);
	// The second row has no glyphs and ends the table, so its entry keeps the marker.
	EXPECT_EQ(result.lengths[1].load(), 7);
}

} // namespace
