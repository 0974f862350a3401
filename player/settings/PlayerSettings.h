/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's own settings: the bargraph's sensitivity, and how songs'
 * ReplayGain tags set their loudness. They are kept in tunerider.conf
 * (commands/PlayerConfig.h).
 */
#ifndef PLAYER_SETTINGS_H
#define PLAYER_SETTINGS_H

#include <SupportDefs.h>

#include <string>


static const char* const kPlayerSettingsName = "tunerider";

// The gain keys, in dB, and what they keep the gain within.
static const char* const kGainKey = "gain";
static const char* const kAutoGainKey = "auto";
static const int32 kMostGain = 40;
// The player's stream volume, in percent of full.
static const char* const kVolumeKey = "volume";
static const int32 kMostVolume = 100;


struct PlayerSettings {
	// Added to the spectrum's levels before the add-on sees them.
	int32	gain = 0;
	// A slow gain of its own on top, that keeps the loudest bands near the
	// top of the scale.
	bool	autoGain = false;
	// Where the player's stream starts, 0 to 100; the last one is kept.
	int32	volume = kMostVolume;
	// "off", "track" or "album".
	std::string replayGain = "track";
};

int32 ClampGain(int32 gain);

#endif // PLAYER_SETTINGS_H
