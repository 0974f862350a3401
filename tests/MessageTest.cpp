/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The stand-in's message: typed lookups, field order, and the flattened form
 * that settings files are read from.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include <Message.h>
#include <String.h>


namespace {

std::string
Flat(const BMessage& message)
{
	// Sized by FlattenedSize() beforehand, so Flatten() succeeds only if the two agree that the
	// space is enough.
	std::string bytes(message.FlattenedSize(), '\0');
	EXPECT_EQ(message.Flatten(&bytes[0], bytes.size()), B_OK);
	return bytes;
}


BMessage
Sample()
{
	BMessage message('sett');
	message.AddInt32("pnbr:graph", 5);
	message.AddBool("pnbr:showfft", true);
	message.AddString("name", "Song \xE0\x84\xB1");
	// The name exists already, so the value becomes item 1 of the first field instead of a fourth
	// field at the end.
	message.AddInt32("pnbr:graph", -7);
	return message;
}


TEST(Message, LookupsFailWithoutTouchingTheOutput)
{
	BMessage message = Sample();
	// Values that no lookup below would produce, so a failed call that writes to its output shows
	// up.
	int32 number = 99;
	bool flag = true;
	const char* text = "kept";

	EXPECT_EQ(message.FindInt32("missing", &number), B_NAME_NOT_FOUND);
	EXPECT_EQ(message.FindInt32("pnbr:showfft", &number), B_BAD_TYPE);
	// The field holds items 0 and 1, which makes 2 the first index past the end.
	EXPECT_EQ(message.FindInt32("pnbr:graph", 2, &number), B_BAD_INDEX);
	EXPECT_EQ(message.FindBool("pnbr:graph", &flag), B_BAD_TYPE);
	EXPECT_EQ(message.FindString("pnbr:graph", &text), B_BAD_TYPE);
	EXPECT_EQ(number, 99);
	EXPECT_TRUE(flag);
	EXPECT_STREQ(text, "kept");

	EXPECT_EQ(message.FindInt32("pnbr:graph", 1, &number), B_OK);
	EXPECT_EQ(number, -7);
	BString name;
	EXPECT_EQ(message.FindString("name", &name), B_OK);
	EXPECT_STREQ(name.String(), "Song \xE0\x84\xB1");
	// A name has one type for all its items, so a flag can't join the integers.
	EXPECT_EQ(message.AddBool("pnbr:graph", true), B_BAD_TYPE);
}


TEST(Message, TimesAndPointersKeepTheirTypes)
{
	BMessage message;
	int anchor = 0;
	// Needs more than 32 bits: cut to its low half, this number would read back as 0.
	EXPECT_EQ(message.AddInt64("when", -(int64(1) << 40)), B_OK);
	EXPECT_EQ(message.AddPointer("source", &anchor), B_OK);
	int64 when = 0;
	void* source = nullptr;
	EXPECT_EQ(message.FindInt64("when", &when), B_OK);
	EXPECT_EQ(when, -(int64(1) << 40));
	EXPECT_EQ(message.FindPointer("source", &source), B_OK);
	EXPECT_EQ(source, &anchor);
	// A pointer isn't readable as an integer, even where both have the same width.
	EXPECT_EQ(message.FindInt64("source", &when), B_BAD_TYPE);
	type_code type;
	EXPECT_EQ(message.GetInfo("source", &type), B_OK);
	EXPECT_EQ(type, uint32(B_POINTER_TYPE));
}


TEST(String, AppendingItselfAndAssigningEmptyKeepTheText)
{
	// Long enough that appending it to itself needs a larger buffer.
	const char* const kText = "a text of some forty bytes, give or take";
	BString text(kText);
	// The source is the very buffer that has to grow, so its text must still be readable after the
	// move to a larger one.
	text << text;
	EXPECT_EQ(std::string(text.String()), std::string(kText) + kText);
	EXPECT_EQ(text.Length(), int32(2 * strlen(kText)));
	BString copy(text);
	// The source points into the string itself. Five bytes from offset 2 of "a text of" are "text
	// ".
	copy.Append(copy.String() + 2, 5);
	EXPECT_EQ(std::string(copy.String()), std::string(kText) + kText + "text ");

	BString empty;
	text = empty;
	EXPECT_STREQ(text.String(), "");
	EXPECT_EQ(text.Length(), 0);
	copy = "";
	EXPECT_STREQ(copy.String(), "");
	copy = BString("again");
	EXPECT_STREQ(copy.String(), "again");
}


TEST(Message, FieldsEnumerateInTheOrderAdded)
{
	BMessage message = Sample();
	struct Expected {
		const char* name;
		type_code type;
		int32 count;
	};
	const std::vector<Expected> expected
		= {{"pnbr:graph", B_INT32_TYPE, 2}, {"pnbr:showfft", B_BOOL_TYPE, 1},
			{"name", B_STRING_TYPE, 1}};
	// Four values were added under three names.
	ASSERT_EQ(message.CountNames(B_ANY_TYPE), 3);
	for (int32 i = 0; i < 3; i++) {
		const char* name;
		type_code type;
		int32 count;
		ASSERT_EQ(message.GetInfo(B_ANY_TYPE, i, &name, &type, &count), B_OK);
		EXPECT_STREQ(name, expected[i].name);
		EXPECT_EQ(type, expected[i].type);
		EXPECT_EQ(count, expected[i].count);
	}
	// Both outputs may be null; the index is still checked.
	EXPECT_EQ(message.GetInfo(B_ANY_TYPE, 3, nullptr, nullptr), B_BAD_INDEX);
	EXPECT_EQ(message.CountNames(B_BOOL_TYPE), 1);

	// Removing a field takes both its items and moves the later fields down by one.
	message.RemoveName("pnbr:graph");
	const char* first;
	message.GetInfo(B_ANY_TYPE, 0, &first, nullptr);
	EXPECT_STREQ(first, "pnbr:showfft");
}


TEST(Message, FlattenedFormRoundTripsByteForByte)
{
	BMessage original = Sample();
	std::string bytes = Flat(original);
	BMessage copy;
	ASSERT_EQ(copy.Unflatten(bytes.data(), bytes.size()), B_OK);
	EXPECT_EQ(copy.what, static_cast<uint32>('sett'));
	// Comparing bytes covers names, types, values and order at once.
	EXPECT_EQ(Flat(copy), bytes);

	BMessage empty;
	std::string emptyBytes = Flat(empty);
	// The copy still holds the sample's fields; a successful Unflatten() replaces them rather than
	// adding to them.
	ASSERT_EQ(copy.Unflatten(emptyBytes.data(), emptyBytes.size()), B_OK);
	EXPECT_TRUE(copy.IsEmpty());
}


TEST(Message, EveryTruncationFailsAndKeepsTheMessage)
{
	std::string bytes = Flat(Sample());
	// Tries each length from 0 to one byte short of the whole. The old field must survive, so
	// Unflatten() can't clear the message before it knows that the data is complete.
	for (size_t length = 0; length < bytes.size(); length++) {
		BMessage target;
		target.AddInt32("kept", 1);
		EXPECT_EQ(target.Unflatten(bytes.data(), length), B_BAD_DATA) << length;
		int32 kept = 0;
		EXPECT_EQ(target.FindInt32("kept", &kept), B_OK) << length;
	}
}


void
PutUint32(std::string& out, uint32 value)
{
	// Lowest byte first, whatever the machine's own order: 5 is written as 5, 0, 0, 0.
	for (int shift = 0; shift < 32; shift += 8)
		out.push_back(static_cast<char>(value >> shift));
}


// A flattened message with one field, spelled out so each case can damage
// one part of it.
std::string
OneField(uint32 type, const std::string& name, std::vector<std::string> items,
	uint32 fieldCount = 1, int32 itemCount = -1, uint32 magic = 'BMF1')
{
	std::string out;
	// The header is three words of four bytes: magic, code and field count. The field follows with
	// its type, its name after a length, an item count, and its items, each after its own length.
	PutUint32(out, magic);
	PutUint32(out, 'sett');
	PutUint32(out, fieldCount);
	PutUint32(out, type);
	PutUint32(out, name.size());
	out += name;
	// A negative itemCount means the true number; any other value is written as given, so the
	// count can contradict the items that follow.
	PutUint32(out, itemCount < 0 ? items.size() : itemCount);
	for (const std::string& item : items) {
		PutUint32(out, item.size());
		out += item;
	}
	return out;
}


struct DamageCase {
	const char* what;
	std::string bytes;
};

class DamagedMessages : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedMessages, AreRefused)
{
	BMessage target;
	target.AddBool("kept", true);
	EXPECT_EQ(target.Unflatten(GetParam().bytes.data(), GetParam().bytes.size()), B_BAD_DATA);
	// The field added before the call is still the sole one, so nothing of the damaged data was
	// taken over.
	EXPECT_EQ(target.CountNames(B_ANY_TYPE), 1);
}

// Four bytes, the right length for an int32 item, so that a case using it fails for its own damage
// and not for the item.
const std::string kInt(4, '\1');

// Texts with a zero byte inside are built with an explicit length, as they would otherwise end at
// that byte. In the last case the header announces two fields, and substr(12) cuts the second
// message's three header words so that its field follows the first directly.
INSTANTIATE_TEST_SUITE_P(Message, DamagedMessages,
	::testing::Values(
		DamageCase{"wrong magic", OneField(B_INT32_TYPE, "a", {kInt}, 1, -1, 'XXXX')},
		DamageCase{"more fields than bytes", OneField(B_INT32_TYPE, "a", {kInt}, 0x7fffffff)},
		DamageCase{"more items than bytes", OneField(B_INT32_TYPE, "a", {kInt}, 1, 0x40000000)},
		DamageCase{"field without items", OneField(B_INT32_TYPE, "a", {}, 1, 0)},
		DamageCase{"empty name", OneField(B_INT32_TYPE, "", {kInt})},
		DamageCase{"name with a zero byte", OneField(B_INT32_TYPE, std::string("a\0b", 3), {kInt})},
		DamageCase{"overlong name", OneField(B_INT32_TYPE, std::string(256, 'n'), {kInt})},
		DamageCase{"short integer", OneField(B_INT32_TYPE, "a", {std::string(3, '\1')})},
		DamageCase{"flag neither 0 nor 1", OneField(B_BOOL_TYPE, "a", {"\2"})},
		DamageCase{"string without its zero byte", OneField(B_STRING_TYPE, "a", {"abc"})},
		DamageCase{"string with an inner zero byte",
			OneField(B_STRING_TYPE, "a", {std::string("a\0b\0", 4)})},
		DamageCase{"trailing bytes", OneField(B_INT32_TYPE, "a", {kInt}) + "x"},
		DamageCase{"the same name twice",
			OneField(B_INT32_TYPE, "a", {kInt}, 2) + OneField(B_INT32_TYPE, "a", {kInt}).substr(12)}),
	[](const ::testing::TestParamInfo<DamageCase>& info) {
		// Test names may hold just letters, digits and underscores, so "wrong magic" becomes
		// "wrong_magic". The descriptions must still differ after this.
		std::string name = info.param.what;
		for (char& c : name) {
			// The cast is needed because isalnum() is undefined for negative values, which a plain
			// char can have.
			if (!isalnum(static_cast<unsigned char>(c)))
				c = '_';
		}
		return name;
	});

} // namespace
