/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "settings/PlayerSettings.h"

#include <Message.h>

#include <string.h>

#include "settings/SettingsMerge.h"
#include "settings/SettingsStore.h"


int32
ClampGain(int32 gain)
{
	return gain < -kMostGain ? -kMostGain : gain > kMostGain ? kMostGain : gain;
}


PlayerSettings
PlayerSettingsFrom(const BMessage& message)
{
	PlayerSettings settings;
	int32 gain;
	bool autoGain;
	if (message.FindInt32(kGainKey, &gain) == B_OK)
		settings.gain = ClampGain(gain);
	if (message.FindBool(kAutoGainKey, &autoGain) == B_OK)
		settings.autoGain = autoGain;
	// A word the player does not know keeps the default.
	const char* replayGain;
	if (message.FindString(kReplayGainKey, &replayGain) == B_OK
		&& (strcmp(replayGain, "off") == 0 || strcmp(replayGain, "track") == 0
			|| strcmp(replayGain, "album") == 0)) {
		settings.replayGain = replayGain;
	}
	return settings;
}


void
KeptPlayerSettings(const BMessage& message, BMessage* kept)
{
	kept->MakeEmpty();
	PlayerSettings settings = PlayerSettingsFrom(message);
	kept->AddInt32(kGainKey, settings.gain);
	kept->AddBool(kAutoGainKey, settings.autoGain);
	kept->AddString(kReplayGainKey, settings.replayGain.c_str());
	const char* field;
	type_code type;
	for (int32 index = 0; message.GetInfo(B_ANY_TYPE, index, &field, &type) == B_OK; index++) {
		type_code known;
		if (kept->GetInfo(field, &known) != B_OK)
			CopyField(message, field, kept);
	}
}


status_t
StoreGain(const SettingsStore& store, int32 gain, std::string* problem)
{
	return store.Update(
		kPlayerSettingsName,
		[gain](BMessage* stored) {
			stored->RemoveName(kGainKey);
			stored->AddInt32(kGainKey, ClampGain(gain));
		},
		problem);
}
