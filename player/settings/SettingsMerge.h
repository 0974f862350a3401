/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * What a player stores when its add-on hands back its settings: the add-on's
 * changes merged into what is stored now, so that a change made elsewhere
 * since the add-on read its settings is not undone.
 */
#ifndef SETTINGS_MERGE_H
#define SETTINGS_MERGE_H

#include <SupportDefs.h>

class BMessage;


// The field name of from, copied to the end of to's field of that name; false
// for a type the player does not know, which it then leaves alone.
bool CopyField(const BMessage& from, const char* name, BMessage* to);

// Whether both hold the field name with the same type and items, or neither
// holds it.
bool SameField(const BMessage& one, const BMessage& other, const char* name);

// Whether the two hold the same fields with the same items, in any order.
bool SameSettings(const BMessage& one, const BMessage& other);


struct SettingsMergeInput {
	// What the add-on was handed when it last read its settings; null when
	// it never read any.
	const BMessage*		read = nullptr;
	// What it hands back now.
	const BMessage*		handed = nullptr;
	// When its panel last changed its settings since that read, in
	// CLOCK_REALTIME nanoseconds; 0 for never. A key the add-on was not
	// handed, and holds now, is its own change only if the panel made one:
	// the message alone cannot tell a default from a choice.
	int64				panelChangedAt = 0;
	// When what is stored now was last written, on the same clock; 0 for
	// not known, which lets a change of both sides go to the add-on.
	int64				storedAt = 0;
};

// Changes stored, what is stored now, into what is to be stored: each key the
// add-on hands back that it did not change since it read keeps what stored
// holds, unless stored lacks it too; a key changed by both takes the later
// change; any other takes the add-on's value. Keys the add-on does not hand
// back are left as stored holds them.
void MergeSettings(const SettingsMergeInput& input, BMessage* stored);

#endif // SETTINGS_MERGE_H
