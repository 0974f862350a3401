/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/AudioSource.h"

#include <math.h>


std::string
BaseName(const std::string& path)
{
	size_t slash = path.find_last_of('/');
	std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
	size_t dot = name.find_last_of('.');
	// Only the last extension goes, so "a.tar.gz" gives "a.tar"; a name whose only dot leads, such
	// as ".flac", stays whole.
	if (dot != std::string::npos && dot > 0)
		name.erase(dot);
	return name;
}


void
MixDownToStereo(short* samples, int32 frames, int32 channels)
{
	// Dividing by these counts keeps each average within 16 bits: 5 channels give 3 and 2.
	int32 left = (channels + 1) / 2;
	int32 right = channels / 2;
	for (int32 frame = 0; frame < frames; frame++) {
		const short* in = samples + (int64)frame * channels;
		int32 sums[2] = {0, 0};
		for (int32 channel = 0; channel < channels; channel++)
			sums[channel & 1] += in[channel];
		// Writing in place is safe for later frames: with two or more channels, frame * 2 never
		// passes the frame just read.
		samples[frame * 2] = (short)(sums[0] / left);
		samples[frame * 2 + 1] = (short)(sums[1] / right);
	}
}


bool
ReplayGainMode(const std::string& word, replay_gain_mode* mode)
{
	// An unknown word leaves *mode as it was.
	if (word == "off")
		*mode = REPLAY_GAIN_OFF;
	else if (word == "track")
		*mode = REPLAY_GAIN_TRACK;
	else if (word == "album")
		*mode = REPLAY_GAIN_ALBUM;
	else
		return false;
	return true;
}


void
ScaleSamples(short* samples, int32 frames, int32 channels, float gain)
{
	int32 count = frames * channels;
	for (int32 i = 0; i < count; i++) {
		float scaled = samples[i] * gain;
		// Clipped before the cast, which could wrap; the limits are symmetric, so -32768 becomes
		// -32767 even at gain 1.
		scaled = scaled > 32767.0f ? 32767.0f : scaled < -32767.0f ? -32767.0f : scaled;
		samples[i] = (short)lrintf(scaled);
	}
}
