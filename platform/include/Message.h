/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _MESSAGE_H
#define _MESSAGE_H

#include <SupportDefs.h>
#include <TypeConstants.h>

#include <string>
#include <vector>

class BPoint;
class BString;


// A what code and named, typed fields. Fields keep the order in which they were
// first added; each holds one or more items of its type.
//
// A lookup of a missing name, an index past the last item, or a name whose field
// has another type fails with an error and leaves the output untouched.
//
// The flattened form is this stand-in's own, little-endian:
//   uint32 magic 'BMF1', uint32 what, uint32 field count, then for each field
//   uint32 type, uint32 name length, the name (no zero byte), uint32 item count,
//   and for each item a uint32 byte size and the bytes.
// Unflatten() accepts exactly that and nothing else: every length and count is
// checked against the buffer, so a damaged file can only make it fail.
class BMessage {
public:
								BMessage();
								BMessage(uint32 what);
								BMessage(const BMessage& other);
	virtual						~BMessage();

			BMessage&			operator=(const BMessage& other);

			uint32				what;

			status_t			AddInt32(const char* name, int32 value);
			status_t			AddInt64(const char* name, int64 value);
			// Meaningful only in this process; kept as is when flattened.
			status_t			AddPointer(const char* name, const void* pointer);
			status_t			AddBool(const char* name, bool value);
			status_t			AddString(const char* name, const char* string);
			status_t			AddFloat(const char* name, float value);
			status_t			AddPoint(const char* name, BPoint point);

			status_t			FindInt32(const char* name, int32* value) const;
			status_t			FindInt32(const char* name, int32 index, int32* value) const;
			status_t			FindInt64(const char* name, int64* value) const;
			status_t			FindPointer(const char* name, void** pointer) const;
			status_t			FindBool(const char* name, bool* value) const;
			status_t			FindBool(const char* name, int32 index, bool* value) const;
			status_t			FindString(const char* name, const char** string) const;
			status_t			FindString(const char* name, int32 index,
									const char** string) const;
			status_t			FindString(const char* name, BString* string) const;
			status_t			FindFloat(const char* name, float* value) const;
			status_t			FindPoint(const char* name, BPoint* point) const;

			// Fields of type typeRequested (B_ANY_TYPE for all), counted in order.
			status_t			GetInfo(type_code typeRequested, int32 index, const char** name,
									type_code* typeFound, int32* countFound = nullptr) const;
			status_t			GetInfo(const char* name, type_code* typeFound,
									int32* countFound = nullptr) const;
			int32				CountNames(type_code type) const;
			bool				IsEmpty() const;

			status_t			RemoveName(const char* name);
			status_t			MakeEmpty();

			ssize_t				FlattenedSize() const;
			status_t			Flatten(char* buffer, ssize_t size) const;
			status_t			Unflatten(const char* buffer, ssize_t size);

private:
			struct Field {
				std::string name;
				type_code type;
				std::vector<std::string> items;
			};

			status_t			_Add(const char* name, type_code type, const void* data,
									size_t size);
			status_t			_Find(const char* name, type_code type, int32 index,
									const void** data, size_t* size) const;
			const Field*		_FieldFor(const char* name) const;

			std::vector<Field>	fFields;
};

#endif // _MESSAGE_H
