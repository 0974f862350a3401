/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/AudioSource.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

const size_t kReplayFrameBytes = kReplayMagnitudes * sizeof(uint16);


std::string
NoWholeFrames(int64 bytes)
{
	return "not a spectrum file: " + std::to_string(bytes) + " bytes is no whole number of "
		+ std::to_string(kReplayFrameBytes) + "-byte frames";
}


// Frames are read one at a time as the blocks go, so a file of any length,
// a pipe or a device plays in the same few bytes.
class SpectrumReplaySource : public AudioSource {
public:
	SpectrumReplaySource(int fd, const struct stat& status, const std::string& path,
		int32 blockFrames)
		:
		fFd(fd),
		fBlockFrames(blockFrames),
		fLive(!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode))
	{
		fSongName = BaseName(path);
		if (S_ISREG(status.st_mode))
			fTotalFrames = (int64)(status.st_size / kReplayFrameBytes) * blockFrames;
	}

	~SpectrumReplaySource() override { close(fFd); }

	bool Live() const override { return fLive; }

	int32
	Read(short* samples, int32 frames) override
	{
		size_t have = 0;
		while (have < kReplayFrameBytes) {
			ssize_t count = read(fFd, fBytes + have, kReplayFrameBytes - have);
			// Only the player's stop signals interrupt a read.
			if (count < 0 && errno == EINTR) {
				fError = "interrupted";
				return -1;
			}
			if (count < 0) {
				fError = strerror(errno);
				return -1;
			}
			if (count == 0)
				break;
			have += count;
		}
		fRead += have;
		if (have == 0 && fRead > 0)
			return 0;
		if (have < kReplayFrameBytes) {
			fError = NoWholeFrames(fRead);
			return -1;
		}
		for (size_t i = 0; i < kReplayMagnitudes; i++)
			fMagnitudes[i] = (uint16)(fBytes[2 * i] | (fBytes[2 * i + 1] << 8));
		int32 count = frames < fBlockFrames ? frames : fBlockFrames;
		memset(samples, 0, count * fChannels * sizeof(short));
		return count;
	}

	const uint16* Spectrum() const override { return fMagnitudes; }

private:
	int fFd;
	int32 fBlockFrames;
	bool fLive;
	int64 fRead = 0;
	unsigned char fBytes[kReplayFrameBytes];
	uint16 fMagnitudes[kReplayMagnitudes];
};

} // namespace


std::unique_ptr<AudioSource>
OpenSpectrumReplay(const std::string& path, int32 blockFrames, std::string* error)
{
	// A FIFO waits for its writer here, as a stream should; the stop signals
	// are in place by now, so Ctrl-C still ends the wait.
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
	if (fd < 0) {
		*error = errno == EINTR ? "interrupted" : strerror(errno);
		return nullptr;
	}
	struct stat status;
	if (fstat(fd, &status) != 0) {
		*error = strerror(errno);
		close(fd);
		return nullptr;
	}
	if (S_ISDIR(status.st_mode)) {
		*error = "is a folder";
		close(fd);
		return nullptr;
	}
	if (S_ISREG(status.st_mode)
		&& (status.st_size == 0 || status.st_size % kReplayFrameBytes != 0)) {
		*error = NoWholeFrames(status.st_size);
		close(fd);
		return nullptr;
	}
	return std::unique_ptr<AudioSource>(new SpectrumReplaySource(fd, status, path, blockFrames));
}
