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

} // namespace
