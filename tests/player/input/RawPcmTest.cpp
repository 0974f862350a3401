/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Raw PCM from a pipe that hands its bytes over in pieces which cut frames and
 * samples apart: every block holds the samples the bytes say.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>
#include <vector>

#include "input/AudioSource.h"


namespace {

// Writes bytes to fd a few at a time, with pauses that let the reader take
// what is there, then closes it.
void
Trickle(int fd, const std::vector<unsigned char>& bytes, size_t piece)
{
	for (size_t at = 0; at < bytes.size(); at += piece) {
		size_t count = std::min(piece, bytes.size() - at);
		if (write(fd, bytes.data() + at, count) != (ssize_t)count)
			break;
		usleep(200);
	}
	close(fd);
}

} // namespace


TEST(RawPcm, BlocksHoldTheSamplesWhateverPiecesThePipeGives)
{
	const struct {
		int32 channels;
		size_t piece;
	} cases[] = {{2, 3}, {2, 4096}, {1, 5}, {3, 7}};
	for (const auto& test : cases) {
		const int32 kFrames = 300;
		std::vector<short> values(kFrames * test.channels);
		for (size_t i = 0; i < values.size(); i++)
			values[i] = (short)(i * 2654435761u >> 16);
		std::vector<unsigned char> bytes;
		for (short value : values) {
			bytes.push_back((unsigned char)(value & 0xff));
			bytes.push_back((unsigned char)((unsigned short)value >> 8));
		}
		// A cut frame at the end is no frame.
		bytes.push_back(0x7f);

		int ends[2];
		ASSERT_EQ(0, pipe(ends));
		std::thread writer(Trickle, ends[1], bytes, test.piece);
		std::unique_ptr<AudioSource> source = OpenRawPcm(ends[0], "pipe", 44100, test.channels);
		int32 channels = source->Channels();
		std::vector<short> got;
		std::vector<short> block(64 * channels);
		int32 frames;
		while ((frames = source->Read(block.data(), 64)) > 0)
			got.insert(got.end(), block.begin(), block.begin() + frames * channels);
		writer.join();
		close(ends[0]);
		EXPECT_EQ(0, frames) << source->Error();

		std::vector<short> expected = values;
		if (test.channels > 2) {
			MixDownToStereo(expected.data(), kFrames, test.channels);
			expected.resize(kFrames * 2);
		}
		EXPECT_EQ(expected, got) << test.channels << " channels in pieces of " << test.piece;
	}
}
