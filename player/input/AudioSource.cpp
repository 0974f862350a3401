/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/AudioSource.h"


// Helpers the sources share: a fallback song name from a path, and an in-place fold of interleaved
// frames to stereo.
std::string
BaseName(const std::string& path)
{
	size_t slash = path.find_last_of('/');
	std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
	size_t dot = name.find_last_of('.');
	if (dot != std::string::npos && dot > 0)
		name.erase(dot);
	return name;
}


void
MixDownToStereo(short* samples, int32 frames, int32 channels)
{
	int32 left = (channels + 1) / 2;
	int32 right = channels / 2;
	for (int32 frame = 0; frame < frames; frame++) {
		const short* in = samples + (int64)frame * channels;
		int32 sums[2] = {0, 0};
		for (int32 channel = 0; channel < channels; channel++)
			sums[channel & 1] += in[channel];
		// With more than two channels, writing never gets ahead of reading, and both sums are
		// complete before their frame is overwritten.
		samples[frame * 2] = (short)(sums[0] / left);
		samples[frame * 2 + 1] = (short)(sums[1] / right);
	}
}
