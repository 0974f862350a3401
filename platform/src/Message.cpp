/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <Message.h>

#include <string.h>

#include <Point.h>
#include <String.h>


namespace {

// Stores a message as named, typed fields, each holding one or more items as raw bytes, and
// converts it to and from a flat buffer. The typed Add methods funnel into _Add() and the typed
// Find methods into _Find(), which check name, type and index in one place. Flatten() writes a
// header followed by the fields in order. Unflatten() reads them back through a bounded Reader and
// enforces the same field rules as _Add(), so the Find methods can rely on item sizes.
const uint32 kFlattenMagic = 'BMF1';

// Field names are short keys; a longer one in a file means the file is damaged.
const uint32 kMaxNameLength = 255;


// Writes the low byte first on any host: 0x0102 becomes 02 01 00 00. Item bytes do not pass
// through here and keep their layout in memory.
void
PutUint32(std::string& out, uint32 value)
{
	for (int shift = 0; shift < 32; shift += 8)
		out.push_back(static_cast<char>((value >> shift) & 0xff));
}


// Reads from a bounded buffer; every read fails rather than run past the end.
class Reader {
public:
	Reader(const char* buffer, size_t size) : fData(buffer), fLeft(size) {}

	bool
	Uint32(uint32* value)
	{
		if (fLeft < 4)
			return false;
		// Read as unsigned, since a byte of 0x80 or more would otherwise be sign-extended and
		// spoil the higher bits.
		const unsigned char* bytes = reinterpret_cast<const unsigned char*>(fData);
		*value = uint32(bytes[0]) | uint32(bytes[1]) << 8 | uint32(bytes[2]) << 16
			| uint32(bytes[3]) << 24;
		fData += 4;
		fLeft -= 4;
		return true;
	}

	bool
	Bytes(size_t count, std::string* bytes)
	{
		// Comparing with the bytes left, rather than moving the pointer first, keeps a huge count
		// from overflowing it.
		if (fLeft < count)
			return false;
		bytes->assign(fData, count);
		fData += count;
		fLeft -= count;
		return true;
	}

	size_t Left() const { return fLeft; }

private:
	const char* fData;
	size_t fLeft;
};


// The Find methods copy a fixed number of bytes without looking at the stored size, so an item
// from a buffer has to match its type exactly before it is accepted.
bool
ItemSizeValid(type_code type, const std::string& item)
{
	switch (type) {
		case B_INT32_TYPE:
			return item.size() == sizeof(int32);
		case B_INT64_TYPE:
			return item.size() == sizeof(int64);
		case B_POINTER_TYPE:
			return item.size() == sizeof(void*);
		case B_FLOAT_TYPE:
			return item.size() == sizeof(float);
		case B_POINT_TYPE:
			return item.size() == 2 * sizeof(float);
		case B_BOOL_TYPE:
			return item.size() == 1 && (item[0] == 0 || item[0] == 1);
		case B_STRING_TYPE:
			// The first NUL must also be the last byte. "ab" plus NUL has it at index 2 of 3 and
			// passes; a NUL in the middle, or none, fails.
			return !item.empty() && item.find('\0') == item.size() - 1;
		// Other types have no typed Find method here, so their items may have any size.
		default:
			return true;
	}
}

} // namespace


BMessage::BMessage()
	:
	what(0)
{
}


BMessage::BMessage(uint32 what)
	:
	what(what)
{
}


BMessage::BMessage(const BMessage& other) = default;


BMessage::~BMessage() = default;


BMessage&
BMessage::operator=(const BMessage& other) = default;


status_t
BMessage::AddInt32(const char* name, int32 value)
{
	return _Add(name, B_INT32_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddBool(const char* name, bool value)
{
	char byte = value ? 1 : 0;
	return _Add(name, B_BOOL_TYPE, &byte, 1);
}


status_t
BMessage::AddString(const char* name, const char* string)
{
	if (string == nullptr)
		return B_BAD_VALUE;
	// The terminating NUL is stored too, which lets FindString() hand out the bytes as a C string.
	// An empty string is therefore an item of one byte.
	return _Add(name, B_STRING_TYPE, string, strlen(string) + 1);
}


status_t
BMessage::AddInt64(const char* name, int64 value)
{
	return _Add(name, B_INT64_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddPointer(const char* name, const void* pointer)
{
	// Stores the address itself, not what it points to; the message does not own the target.
	return _Add(name, B_POINTER_TYPE, &pointer, sizeof(pointer));
}


status_t
BMessage::AddFloat(const char* name, float value)
{
	return _Add(name, B_FLOAT_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddPoint(const char* name, BPoint point)
{
	float coordinates[2] = {point.x, point.y};
	return _Add(name, B_POINT_TYPE, coordinates, sizeof(coordinates));
}


status_t
BMessage::FindInt32(const char* name, int32* value) const
{
	return FindInt32(name, 0, value);
}


status_t
BMessage::FindInt32(const char* name, int32 index, int32* value) const
{
	const void* data;
	size_t size;
	status_t status = _Find(name, B_INT32_TYPE, index, &data, &size);
	// A null value turns the call into a check that the item exists with this type. On failure the
	// caller's variable keeps its old contents.
	if (status == B_OK && value != nullptr)
		memcpy(value, data, sizeof(int32));
	return status;
}


status_t
BMessage::FindInt64(const char* name, int64* value) const
{
	const void* data;
	size_t size;
	status_t status = _Find(name, B_INT64_TYPE, 0, &data, &size);
	if (status == B_OK && value != nullptr)
		memcpy(value, data, sizeof(int64));
	return status;
}


status_t
BMessage::FindPointer(const char* name, void** pointer) const
{
	const void* data;
	size_t size;
	status_t status = _Find(name, B_POINTER_TYPE, 0, &data, &size);
	if (status == B_OK && pointer != nullptr)
		memcpy(pointer, data, sizeof(void*));
	return status;
}


status_t
BMessage::FindBool(const char* name, bool* value) const
{
	return FindBool(name, 0, value);
}


status_t
BMessage::FindBool(const char* name, int32 index, bool* value) const
{
	const void* data;
	size_t size;
	status_t status = _Find(name, B_BOOL_TYPE, index, &data, &size);
	if (status == B_OK && value != nullptr)
		*value = *static_cast<const char*>(data) != 0;
	return status;
}


status_t
BMessage::FindString(const char* name, const char** string) const
{
	return FindString(name, 0, string);
}


status_t
BMessage::FindString(const char* name, int32 index, const char** string) const
{
	const void* data;
	size_t size;
	status_t status = _Find(name, B_STRING_TYPE, index, &data, &size);
	// Points into the message's own storage, so the text must be copied if it is to outlive the
	// message or a change to its fields.
	if (status == B_OK && string != nullptr)
		*string = static_cast<const char*>(data);
	return status;
}


status_t
BMessage::FindString(const char* name, BString* string) const
{
	const char* text;
	status_t status = FindString(name, 0, &text);
	if (status == B_OK && string != nullptr)
		string->SetTo(text);
	return status;
}


status_t
BMessage::FindFloat(const char* name, float* value) const
{
	const void* data;
	size_t size;
	status_t status = _Find(name, B_FLOAT_TYPE, 0, &data, &size);
	if (status == B_OK && value != nullptr)
		memcpy(value, data, sizeof(float));
	return status;
}


status_t
BMessage::FindPoint(const char* name, BPoint* point) const
{
	const void* data;
	size_t size;
	status_t status = _Find(name, B_POINT_TYPE, 0, &data, &size);
	if (status == B_OK && point != nullptr) {
		float coordinates[2];
		memcpy(coordinates, data, sizeof(coordinates));
		*point = BPoint(coordinates[0], coordinates[1]);
	}
	return status;
}


status_t
BMessage::GetInfo(type_code typeRequested, int32 index, const char** name, type_code* typeFound,
	int32* countFound) const
{
	if (index < 0)
		return B_BAD_INDEX;
	int32 seen = 0;
	for (const Field& field : fFields) {
		if (typeRequested != B_ANY_TYPE && field.type != typeRequested)
			continue;
		// The index counts matching fields only. With fields of type int32, string and int32,
		// index 1 for B_INT32_TYPE skips the first match and reports the third field.
		if (seen++ < index)
			continue;
		if (name != nullptr)
			*name = field.name.c_str();
		if (typeFound != nullptr)
			*typeFound = field.type;
		if (countFound != nullptr)
			*countFound = static_cast<int32>(field.items.size());
		return B_OK;
	}
	// B_BAD_TYPE means that no field has the requested type; if some do but the index is too high,
	// or any type was allowed, the index is to blame.
	return seen == 0 && typeRequested != B_ANY_TYPE ? B_BAD_TYPE : B_BAD_INDEX;
}


status_t
BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound) const
{
	const Field* field = _FieldFor(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (typeFound != nullptr)
		*typeFound = field->type;
	if (countFound != nullptr)
		*countFound = static_cast<int32>(field->items.size());
	return B_OK;
}


int32
BMessage::CountNames(type_code type) const
{
	int32 count = 0;
	for (const Field& field : fFields) {
		if (type == B_ANY_TYPE || field.type == type)
			count++;
	}
	return count;
}


bool
BMessage::IsEmpty() const
{
	return fFields.empty();
}


status_t
BMessage::RemoveName(const char* name)
{
	if (name == nullptr)
		return B_BAD_VALUE;
	for (auto it = fFields.begin(); it != fFields.end(); ++it) {
		if (it->name == name) {
			// Names are unique within a message, so the first match is the only one. Returning at
			// once also avoids using the erased iterator.
			fFields.erase(it);
			return B_OK;
		}
	}
	return B_NAME_NOT_FOUND;
}


status_t
BMessage::MakeEmpty()
{
	// Only the fields go; what keeps its value.
	fFields.clear();
	return B_OK;
}


ssize_t
BMessage::FlattenedSize() const
{
	// Must match Flatten() byte for byte. The header takes 12 bytes (magic, what, field count),
	// and each field 12 more (type, name length, item count) plus its name. One int32 under "id"
	// gives 12 + 12 + 2 + 4 + 4 = 34.
	size_t size = 12;
	for (const Field& field : fFields) {
		size += 12 + field.name.size();
		for (const std::string& item : field.items)
			size += 4 + item.size();
	}
	return static_cast<ssize_t>(size);
}


status_t
BMessage::Flatten(char* buffer, ssize_t size) const
{
	// A larger buffer is accepted, but the bytes beyond FlattenedSize() are left unwritten.
	if (buffer == nullptr || size < FlattenedSize())
		return B_BAD_VALUE;

	std::string out;
	PutUint32(out, kFlattenMagic);
	PutUint32(out, what);
	PutUint32(out, static_cast<uint32>(fFields.size()));
	for (const Field& field : fFields) {
		PutUint32(out, field.type);
		PutUint32(out, static_cast<uint32>(field.name.size()));
		out += field.name;
		PutUint32(out, static_cast<uint32>(field.items.size()));
		for (const std::string& item : field.items) {
			PutUint32(out, static_cast<uint32>(item.size()));
			out += item;
		}
	}
	memcpy(buffer, out.data(), out.size());
	return B_OK;
}


status_t
BMessage::Unflatten(const char* buffer, ssize_t size)
{
	if (buffer == nullptr || size < 0)
		return B_BAD_VALUE;

	Reader reader(buffer, static_cast<size_t>(size));
	uint32 magic;
	uint32 newWhat;
	uint32 fieldCount;
	if (!reader.Uint32(&magic) || magic != kFlattenMagic || !reader.Uint32(&newWhat)
		|| !reader.Uint32(&fieldCount)) {
		return B_BAD_DATA;
	}

	// Each field takes at least 16 bytes, which bounds the count before anything
	// is reserved for it.
	if (fieldCount > reader.Left() / 16)
		return B_BAD_DATA;

	// Fields collect in a separate message, so a failure at any point leaves this one as it was.
	BMessage parsed(newWhat);
	for (uint32 i = 0; i < fieldCount; i++) {
		Field field;
		uint32 nameLength;
		uint32 itemCount;
		// The order matters: each length is checked before it is used. A NUL inside a name would
		// make it unreachable by C string lookup, and a repeated name would hide behind the first.
		// Each item needs at least its 4-byte size, which bounds itemCount before the resize
		// below.
		if (!reader.Uint32(&field.type) || !reader.Uint32(&nameLength) || nameLength == 0
			|| nameLength > kMaxNameLength || !reader.Bytes(nameLength, &field.name)
			|| field.name.find('\0') != std::string::npos || !reader.Uint32(&itemCount)
			|| itemCount == 0 || itemCount > reader.Left() / 4
			|| parsed._FieldFor(field.name.c_str()) != nullptr) {
			return B_BAD_DATA;
		}
		field.items.resize(itemCount);
		for (std::string& item : field.items) {
			uint32 itemSize;
			if (!reader.Uint32(&itemSize) || !reader.Bytes(itemSize, &item)
				|| !ItemSizeValid(field.type, item)) {
				return B_BAD_DATA;
			}
		}
		parsed.fFields.push_back(std::move(field));
	}
	// Leftover bytes count as damage, so the caller must pass the exact flattened size, not that
	// of a roomier buffer.
	if (reader.Left() != 0)
		return B_BAD_DATA;

	*this = std::move(parsed);
	return B_OK;
}


status_t
BMessage::_Add(const char* name, type_code type, const void* data, size_t size)
{
	// Keeps to the name limits that Unflatten() applies, so a field added here is not refused for
	// its name when read back.
	if (name == nullptr || name[0] == '\0' || strlen(name) > kMaxNameLength)
		return B_BAD_VALUE;
	// A known name gains another item instead of a second field. Adding int32 5 and then 7 under
	// "n" leaves one field with items 0 and 1; adding a string under "n" afterwards returns
	// B_BAD_TYPE.
	for (Field& field : fFields) {
		if (field.name != name)
			continue;
		if (field.type != type)
			return B_BAD_TYPE;
		field.items.emplace_back(static_cast<const char*>(data), size);
		return B_OK;
	}
	fFields.push_back(Field{name, type, {std::string(static_cast<const char*>(data), size)}});
	return B_OK;
}


// The distinct errors tell a missing name from a wrong type or an index out of range. The outputs
// are set only on success and point into the stored item.
status_t
BMessage::_Find(const char* name, type_code type, int32 index, const void** data,
	size_t* size) const
{
	if (name == nullptr)
		return B_BAD_VALUE;
	const Field* field = _FieldFor(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (field->type != type)
		return B_BAD_TYPE;
	if (index < 0 || static_cast<size_t>(index) >= field->items.size())
		return B_BAD_INDEX;
	*data = field->items[index].data();
	*size = field->items[index].size();
	return B_OK;
}


// Searches in the order fields were added. The result points into fFields, so it must not be kept
// across a change to the fields.
const BMessage::Field*
BMessage::_FieldFor(const char* name) const
{
	for (const Field& field : fFields) {
		if (field.name == name)
			return &field;
	}
	return nullptr;
}
