/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * make_song [--music] FILE [SECONDS]: writes the benchmark song, stereo at
 * 44100 Hz, as Ogg Vorbis at about 170 kbps, or as raw signed 16-bit
 * little-endian PCM when FILE ends in ".raw" (three minutes unless told
 * otherwise). With --music, the tests' music-like signal (pads, a lead, bass,
 * drums in sections) at the rate of an ordinary music file (about 130 kbps):
 * the benchmark song is simpler than music, and what a decoder or a sound
 * server spends on it is not what they spend on music.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <sndfile.h>

#include "SyntheticMusic.h"
#include "TestSignal.h"


namespace {

const int32_t kRate = 44100;
const int32_t kChannels = 2;
const int32_t kChunkFrames = 4096;
// The song is simpler than music, so libvorbis needs a high setting to spend
// as many bits on it as on an ordinary music file: this gives about 170 kbps,
// and decoding costs what the bits make it cost.
const double kVorbisQuality = 0.92;
const double kMusicQuality = 0.6;

} // namespace


int
main(int argc, char** argv)
{
	bool music = argc >= 2 && strcmp(argv[1], "--music") == 0;
	if (music) {
		argc--;
		argv++;
	}
	if (argc < 2 || argc > 3) {
		fprintf(stderr, "usage: make_song [--music] FILE [SECONDS]\n");
		return 2;
	}
	const char* path = argv[1];
	double seconds = 180;
	if (argc == 3) {
		char* end;
		seconds = strtod(argv[2], &end);
		if (*end != '\0' || !(seconds > 0) || seconds > 3600) {
			fprintf(stderr, "make_song: %s: not a length in seconds from 0 to 3600\n", argv[2]);
			return 2;
		}
	}

	SF_INFO info = {};
	info.samplerate = kRate;
	info.channels = kChannels;
	size_t length = strlen(path);
	bool raw = length >= 4 && strcmp(path + length - 4, ".raw") == 0;
	info.format = raw ? SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE
		: SF_FORMAT_OGG | SF_FORMAT_VORBIS;
	SNDFILE* file = sf_open(path, SFM_WRITE, &info);
	if (file == nullptr) {
		fprintf(stderr, "make_song: %s: %s\n", path, sf_strerror(nullptr));
		return 1;
	}
	if (!raw) {
		sf_set_string(file, SF_STR_TITLE, music ? "Benchmark Music" : "Benchmark Song");
		double quality = music ? kMusicQuality : kVorbisQuality;
		sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof(quality));
	}

	TestSignal song(kRate);
	std::vector<short> samples;
	if (music)
		samples = SyntheticMusic(seconds, kRate);
	std::vector<float> chunk(kChunkFrames * kChannels);
	sf_count_t left = sf_count_t(seconds * kRate);
	for (sf_count_t done = 0; left > 0; done += kChunkFrames) {
		sf_count_t frames = left < kChunkFrames ? left : kChunkFrames;
		if (music) {
			for (sf_count_t i = 0; i < frames * kChannels; i++) {
				size_t at = (size_t)(done * kChannels + i);
				chunk[i] = at < samples.size() ? samples[at] / 32768.0f : 0;
			}
		} else
			song.Render(chunk.data(), int32_t(frames));
		if (sf_writef_float(file, chunk.data(), frames) != frames) {
			fprintf(stderr, "make_song: %s: %s\n", path, sf_strerror(file));
			sf_close(file);
			remove(path);
			return 1;
		}
		left -= frames;
	}
	if (sf_close(file) != 0) {
		fprintf(stderr, "make_song: %s: cannot finish the file\n", path);
		remove(path);
		return 1;
	}
	return 0;
}
