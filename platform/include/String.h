/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _B_STRING_H
#define _B_STRING_H

#include <SupportDefs.h>


// A growable zero-terminated byte string. Bytes are kept as given: nothing is
// validated or re-encoded. An empty string holds no allocation, so constructing
// one costs nothing until text is appended.
class BString {
public:
								BString();
								BString(const char* string);
								BString(const BString& other);
								~BString();

			BString&			operator=(const BString& other);
			BString&			operator=(const char* string);

			const char*			String() const;
			int32				Length() const { return fLength; }

			BString&			SetTo(const char* string);
			BString&			Append(const char* string, int32 length);

			BString&			operator<<(const char* string);
			BString&			operator<<(const BString& string);
			BString&			operator<<(char c);

			// Room for maxLength bytes and a zero, the text kept, to write in
			// place; UnlockBuffer() then takes the text's length, from its
			// zero when length is below 0. Null when there is no room.
			char*				LockBuffer(int32 maxLength);
			BString&			UnlockBuffer(int32 length = -1);

private:
			void				_Clear();
			// Makes room for length bytes and a zero; the buffer replaced is
			// handed back in old, for the caller to delete.
			bool				_Grow(int32 length, char** old);

			char*				fData;
			int32				fLength;
			int32				fCapacity;
};

#endif // _B_STRING_H
