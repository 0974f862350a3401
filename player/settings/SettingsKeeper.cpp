/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "settings/SettingsKeeper.h"

#include <string>

#include <Errors.h>
#include <Message.h>
#include <Point.h>

#include "settings/SettingsStore.h"


namespace {

// The field name of from, copied to the end of to's field of that name; false
// for a type the player does not know, which it then leaves alone.
bool
CopyField(const BMessage& from, const char* name, BMessage* to)
{
	type_code type;
	int32 count;
	if (from.GetInfo(name, &type, &count) != B_OK)
		return false;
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


// Whether both hold the field name with the same type and items, or neither
// holds it.
bool
SameField(const BMessage& one, const BMessage& other, const char* name)
{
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

} // namespace


SettingsKeeper::SettingsKeeper(const SettingsStore* store, const ProblemReporter& report)
	:
	fStore(store),
	fReport(report),
	fLost(false)
{
}


status_t
SettingsKeeper::Write(const char* name, BMessage* settings)
{
	if (fStore == nullptr || settings == nullptr)
		return B_BAD_VALUE;
	std::string path = IsSettingsName(name) ? fStore->PathFor(name) : std::string(name);
	auto read = fRead.find(name);
	const BMessage* handed = read != fRead.end() ? &read->second : nullptr;

	// Written over what is stored now, not over what was read at the start:
	// another run may have stored fields since, and fields the add-on does not
	// know are the user's. A field changed elsewhere that the add-on still
	// holds as it was handed keeps the newer value.
	SettingsStore::Change overlay = [settings, handed](BMessage* stored) {
		const char* field;
		type_code type;
		for (int32 index = 0; settings->GetInfo(B_ANY_TYPE, index, &field, &type) == B_OK;
			index++) {
			if (handed != nullptr && SameField(*handed, *settings, field)
				&& !SameField(*handed, *stored, field)) {
				continue;
			}
			BMessage copy;
			if (!CopyField(*settings, field, &copy))
				continue;
			stored->RemoveName(field);
			CopyField(copy, field, stored);
		}
	};
	std::string problem;
	std::string movedTo;
	status_t status = fStore->Update(name, overlay, &problem, &movedTo);
	if (!movedTo.empty() && fReport)
		fReport(path, "moved aside as " + movedTo);
	if (status != B_OK) {
		fLost = true;
		// Said already when it was read.
		bool told = fUnreadable.count(name) != 0;
		if (fReport && !told)
			fReport(path, "settings not stored: " + problem);
	}
	return status;
}


status_t
SettingsKeeper::Read(const char* name, BMessage* settings)
{
	if (settings == nullptr)
		return B_BAD_VALUE;
	if (fStore == nullptr) {
		settings->MakeEmpty();
		return B_OK;
	}
	std::string problem;
	status_t status = fStore->Read(name, settings, &problem);
	if (IsSettingsName(name)) {
		fRead[name] = *settings;
		if (status != B_OK && status != B_BAD_DATA)
			fUnreadable.insert(name);
	}
	if (status != B_OK && fReport) {
		std::string path = IsSettingsName(name) ? fStore->PathFor(name) : std::string(name);
		if (status == B_BAD_DATA)
			fReport(path, problem + "; the add-on starts from its defaults");
		else if (status == B_BAD_VALUE)
			fReport(path, problem);
		else {
			fReport(path, "cannot be read (" + problem
				+ "); left alone, and this run's settings are not stored");
		}
	}
	return status;
}
