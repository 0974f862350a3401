/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * decode_song FILE: decodes FILE with libsndfile alone, a block of 1024 frames
 * at a time, and throws the samples away: the floor of what playing FILE can
 * cost. Prints the frames decoded.
 */
#include <stdio.h>

#include <vector>

#include <sndfile.h>


int
main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: decode_song FILE\n");
		return 2;
	}
	SF_INFO info = {};
	SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
	if (file == nullptr) {
		fprintf(stderr, "decode_song: %s: %s\n", argv[1], sf_strerror(nullptr));
		return 1;
	}
	std::vector<float> block(1024 * (size_t)info.channels);
	sf_count_t frames = 0;
	sf_count_t got;
	while ((got = sf_readf_float(file, block.data(), 1024)) > 0)
		frames += got;
	int error = sf_error(file);
	sf_close(file);
	if (error != SF_ERR_NO_ERROR) {
		fprintf(stderr, "decode_song: %s: %s\n", argv[1], sf_error_number(error));
		return 1;
	}
	printf("frames=%lld\n", (long long)frames);
	return 0;
}
