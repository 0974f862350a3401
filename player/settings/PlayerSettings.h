/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's own settings, kept in the same store as the add-ons', under
 * the player's name: the bargraph's sensitivity, and how ReplayGain sets a
 * song's loudness.
 */
#ifndef PLAYER_SETTINGS_H
#define PLAYER_SETTINGS_H

#include <SupportDefs.h>

#include <string>

class BMessage;
class SettingsStore;


static const char* const kPlayerSettingsName = "tunerider";

// The gain keys, in dB, and what they keep the gain within.
static const char* const kGainKey = "gain";
static const char* const kAutoGainKey = "auto";
// How songs' ReplayGain tags set their loudness: "off", "track", "album".
static const char* const kReplayGainKey = "replaygain";
static const char* const kDefaultReplayGain = "track";
static const int32 kMostGain = 40;
static const int32 kGainStep = 3;


struct PlayerSettings {
	// Added to the spectrum's levels before the add-on sees them.
	int32	gain = 0;
	// A slow gain of its own on top, that keeps the loudest bands near the
	// top of the scale.
	bool	autoGain = false;
	std::string replayGain = kDefaultReplayGain;
};

int32 ClampGain(int32 gain);

// The settings in message, the defaults where it holds none; a gain out of
// range is taken as the nearest in range.
PlayerSettings PlayerSettingsFrom(const BMessage& message);

// What the player keeps of message, as an add-on would store it: each of its
// keys, clamped, and whatever else the message holds.
void KeptPlayerSettings(const BMessage& message, BMessage* kept);

// Stores gain alone over what is stored under the player's name.
status_t StoreGain(const SettingsStore& store, int32 gain, std::string* problem);

#endif // PLAYER_SETTINGS_H
