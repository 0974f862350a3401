/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "settings/SettingsMerge.h"

#include <string>

#include <Message.h>
#include <Point.h>


// Merges the settings an add-on hands back into the stored ones, field by field. MergeSettings
// asks SameField which side changed since the read, and SameField compares copies made by
// CopyField. The types CopyField handles therefore limit what can be compared and stored.
bool
CopyField(const BMessage& from, const char* name, BMessage* to)
{
	type_code type;
	int32 count;
	if (from.GetInfo(name, &type, &count) != B_OK)
		return false;
	// Floats and points are copied only as single items; several under one name return false, as
	// an unknown type does.
	for (int32 index = 0; index < count; index++) {
		int32 number;
		bool flag;
		const char* text;
		float real;
		BPoint point;
		if (type == B_INT32_TYPE && from.FindInt32(name, index, &number) == B_OK)
			to->AddInt32(name, number);
		else if (type == B_BOOL_TYPE && from.FindBool(name, index, &flag) == B_OK)
			to->AddBool(name, flag);
		else if (type == B_STRING_TYPE && from.FindString(name, index, &text) == B_OK)
			to->AddString(name, text);
		else if (type == B_FLOAT_TYPE && count == 1 && from.FindFloat(name, &real) == B_OK)
			to->AddFloat(name, real);
		else if (type == B_POINT_TYPE && count == 1 && from.FindPoint(name, &point) == B_OK)
			to->AddPoint(name, point);
		else
			return false;
	}
	return true;
}


bool
SameField(const BMessage& one, const BMessage& other, const char* name)
{
	// A field missing from both fails both copies, and the two empty messages then compare equal.
	BMessage oneField;
	BMessage otherField;
	bool oneCopied = CopyField(one, name, &oneField);
	bool otherCopied = CopyField(other, name, &otherField);
	if (oneCopied != otherCopied)
		return false;
	ssize_t size = oneField.FlattenedSize();
	if (size != otherField.FlattenedSize())
		return false;
	std::string oneBytes(size, '\0');
	std::string otherBytes(size, '\0');
	oneField.Flatten(&oneBytes[0], size);
	otherField.Flatten(&otherBytes[0], size);
	return oneBytes == otherBytes;
}


bool
SameSettings(const BMessage& one, const BMessage& other)
{
	// With equal counts, finding each name of one in other also rules out extra names in other.
	if (one.CountNames(B_ANY_TYPE) != other.CountNames(B_ANY_TYPE))
		return false;
	const char* name;
	type_code type;
	for (int32 index = 0; one.GetInfo(B_ANY_TYPE, index, &name, &type) == B_OK; index++) {
		type_code otherType;
		if (other.GetInfo(name, &otherType) != B_OK || otherType != type
			|| !SameField(one, other, name)) {
			return false;
		}
	}
	return true;
}


void
MergeSettings(const SettingsMergeInput& input, BMessage* stored)
{
	static const BMessage kNothing;
	const BMessage& read = input.read != nullptr ? *input.read : kNothing;
	const BMessage& handed = *input.handed;
	const char* field;
	type_code type;
	for (int32 index = 0; handed.GetInfo(B_ANY_TYPE, index, &field, &type) == B_OK; index++) {
		type_code readType;
		bool wasRead = read.GetInfo(field, &readType) == B_OK;
		bool addOnChanged = wasRead ? !SameField(read, handed, field)
			: input.panelChangedAt > 0;
		// A field removed from stored since the read counts as changed, so it stays absent unless
		// the add-on's change wins.
		bool storedChanged = !SameField(read, *stored, field);
		// A change of the add-on's own, not the user's, is as old as the
		// read; one the panel made is as old as the panel's last change.
		bool keepStored = storedChanged
			&& (!addOnChanged || input.panelChangedAt == 0
				|| (input.storedAt > 0 && input.storedAt >= input.panelChangedAt));
		// Say read holds 0, stored 6 and handed 9, with the panel's change at time 100: stored at
		// 100 or later, 6 stays; stored at 90, 9 replaces it.
		if (keepStored)
			continue;
		// Copied aside first, so that a field CopyField refuses is skipped before the stored one
		// is removed.
		BMessage copy;
		if (!CopyField(handed, field, &copy))
			continue;
		stored->RemoveName(field);
		CopyField(copy, field, stored);
	}
}
