/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <String.h>

#include <string.h>

#include <new>


// Holds text in a growable, null-terminated buffer that is allocated only when first needed; until
// then the data pointer is null and String returns an empty literal. Text enters through Append or
// is written directly between LockBuffer and UnlockBuffer. Both get their room from _Grow and
// delete the replaced buffer themselves.
BString::BString()
	:
	fData(nullptr),
	fLength(0),
	fCapacity(0)
{
}


BString::BString(const char* string)
	:
	BString()
{
	SetTo(string);
}


BString::BString(const BString& other)
	:
	BString()
{
	Append(other.String(), other.Length());
}


BString::~BString()
{
	delete[] fData;
}


BString&
BString::operator=(const BString& other)
{
	if (this != &other) {
		_Clear();
		Append(other.String(), other.Length());
	}
	return *this;
}


BString&
BString::operator=(const char* string)
{
	return SetTo(string);
}


const char*
BString::String() const
{
	return fData != nullptr ? fData : "";
}


BString&
BString::SetTo(const char* string)
{
	// Passing this string's own buffer has to stop here, as _Clear would wipe the text before it
	// was copied.
	if (string == fData && string != nullptr)
		return *this;
	_Clear();
	if (string != nullptr)
		Append(string, static_cast<int32>(strlen(string)));
	return *this;
}


BString&
BString::Append(const char* string, int32 length)
{
	if (string == nullptr || length <= 0)
		return *this;
	// The text may be this string's own: its old buffer goes only after the
	// copy.
	char* old = nullptr;
	if (!_Grow(fLength + length, &old))
		return *this;
	memmove(fData + fLength, string, length);
	delete[] old;
	fLength += length;
	fData[fLength] = '\0';
	return *this;
}


BString&
BString::operator<<(const char* string)
{
	if (string != nullptr)
		Append(string, static_cast<int32>(strlen(string)));
	return *this;
}


BString&
BString::operator<<(const BString& string)
{
	return Append(string.String(), string.Length());
}


BString&
BString::operator<<(char c)
{
	return Append(&c, 1);
}


char*
BString::LockBuffer(int32 maxLength)
{
	char* old = nullptr;
	if (!_Grow(maxLength > fLength ? maxLength : fLength, &old))
		return nullptr;
	delete[] old;
	// A first allocation holds no text yet, so the terminator gives UnlockBuffer something to
	// measure.
	fData[fLength] = '\0';
	return fData;
}


BString&
BString::UnlockBuffer(int32 length)
{
	if (fData == nullptr)
		return *this;
	// A length outside 0 to fCapacity - 1 has the text measured up to its first null byte instead.
	fLength = length >= 0 && length < fCapacity ? length : static_cast<int32>(strlen(fData));
	fData[fLength] = '\0';
	return *this;
}


void
BString::_Clear()
{
	fLength = 0;
	if (fData != nullptr)
		fData[0] = '\0';
}


bool
BString::_Grow(int32 length, char** old)
{
	*old = nullptr;
	if (length < fCapacity)
		return true;
	int32 capacity = fCapacity > 0 ? fCapacity : 32;
	// Capacity must exceed length to leave room for the terminator: starting from no buffer,
	// length 31 gives 32 and length 32 gives 64.
	while (capacity <= length)
		capacity *= 2;
	char* data = new (std::nothrow) char[capacity];
	if (data == nullptr)
		return false;
	if (fData != nullptr)
		memcpy(data, fData, fLength + 1);
	*old = fData;
	fData = data;
	fCapacity = capacity;
	return true;
}
