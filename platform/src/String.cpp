/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <String.h>

#include <string.h>

#include <new>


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
		fLength = 0;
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
	if (string == fData && string != nullptr)
		return *this;
	fLength = 0;
	if (fData != nullptr)
		fData[0] = '\0';
	if (string != nullptr)
		Append(string, static_cast<int32>(strlen(string)));
	return *this;
}


BString&
BString::Append(const char* string, int32 length)
{
	if (string == nullptr || length <= 0)
		return *this;
	if (!_Grow(fLength + length))
		return *this;
	memmove(fData + fLength, string, length);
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


bool
BString::_Grow(int32 length)
{
	if (length < fCapacity)
		return true;
	int32 capacity = fCapacity > 0 ? fCapacity : 32;
	while (capacity <= length)
		capacity *= 2;
	char* data = new (std::nothrow) char[capacity];
	if (data == nullptr)
		return false;
	if (fData != nullptr)
		memcpy(data, fData, fLength + 1);
	delete[] fData;
	fData = data;
	fCapacity = capacity;
	return true;
}
