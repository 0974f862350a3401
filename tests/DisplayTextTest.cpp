/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include <gtest/gtest.h>

#include <string>

#include <DisplayText.h>


namespace {

struct DisplayCase {
	std::string bytes;
	std::string shown;
};


TEST(DisplayText, ShowsWhatTheTextSystemReads)
{
	const DisplayCase cases[] = {
		{"TuneRider - Song", "TuneRider - Song"},
		// Three-byte forms give the code point their bits carry.
		{"\xE0\x84\xB1", "\xC4\xB1"},
		{"\xE0\x81\x89", "I"},
		{"\xE2\x80\x93", "\xE2\x80\x93"},
		{"\xC4\xB1 \xF0\x9F\x8E\xB5", "\xC4\xB1 \xF0\x9F\x8E\xB5"},
		// Control characters, however encoded, show as their pictures.
		{"\x1B]2;evil\x07", "\xE2\x90\x9B]2;evil\xE2\x90\x87"},
		{"\xE0\x81\xBF", "\xE2\x90\xA1"},
		{"\x7F\t\n", "\xE2\x90\xA1\xE2\x90\x89\xE2\x90\x8A"},
		// C1 codes, surrogates and unreadable bytes are replaced.
		{"\xC2\x9B" "1m", "\xEF\xBF\xBD" "1m"},
		{"\xED\xA0\x80", "\xEF\xBF\xBD"},
		{"a\xFF" "b\x80", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
		{"\xE0\x84", "\xEF\xBF\xBD\xEF\xBF\xBD"},
		{"\xE0\x41\x42", "\xEF\xBF\xBD" "AB"},
		{"\xF7\xBF\xBF\xBF", "\xEF\xBF\xBD"},
		// What would reorder or hide the text after it is left out: the
		// right-to-left override, isolates, marks, deprecated format
		// controls and annotation marks, in any form of their bits.
		{"evil\xE2\x80\xAE" "3pm.exe", "evil3pm.exe"},
		{"a\xE2\x81\xA6" "b\xE2\x81\xA9" "c", "abc"},
		{"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C" "x", "x"},
		{"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", ""},
		{"\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xAA\xE2\x81\xAF", ""},
		{"a\xEF\xBF\xB9hidden\xEF\xBF\xBA" "b\xEF\xBF\xBB", "ahiddenb"},
		{"\xF0\x82\x80\xAE", ""},
		// Joiners and their neighbours stay, as scripts and emoji need them.
		{"\xE2\x80\x8C\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA0",
			"\xE2\x80\x8C\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA0"},
	};
	for (const DisplayCase& test : cases)
		EXPECT_EQ(DisplayText(test.bytes.c_str()), test.shown) << test.bytes;
	EXPECT_EQ(DisplayText(std::string("a\0b", 3).data(), 3, 100), "a\xE2\x90\x80" "b");
}


TEST(DisplayText, CutsAtACharacterBoundary)
{
	EXPECT_EQ(DisplayText("ab\xE0\x84\xB1" "c", 3), "ab");
	EXPECT_EQ(DisplayText("ab\xE0\x84\xB1" "c", 4), "ab\xC4\xB1");
	EXPECT_EQ(DisplayText(std::string(2000, 'x').c_str(), 500), std::string(500, 'x'));
	EXPECT_EQ(DisplayText(nullptr), "");
}


// For another program to lay out: valid UTF-8, the controls left out.
TEST(DisplayText, PlainTextLeavesControlsOut)
{
	EXPECT_EQ(
		PlainText("a\tb\x1B[1m\xE9\xC2\x9B\xE2\x80\xAE!\n"), "ab[1m\xEF\xBF\xBD\xEF\xBF\xBD!");
}

} // namespace
