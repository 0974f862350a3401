/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/AudioSource.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>


namespace {

class RawPcmSource : public AudioSource {
public:
	RawPcmSource(int fd, const std::string& songName, int32 rate, int32 channels)
		:
		fFd(fd),
		fFileChannels(channels),
		fLive(false)
	{
		fSongName = songName;
		fSampleRate = rate;
		fChannels = channels > 2 ? 2 : channels;
		// Room for a cut frame, so that one costs no allocation mid-song.
		fBytes.resize(fFileChannels * sizeof(short));
		struct stat status;
		fLive = fstat(fd, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode);
	}

	bool Live() const override { return fLive; }

	int32
	Read(short* samples, int32 frames) override
	{
		if (fFileChannels <= 2 && kLittleEndian)
			return _ReadInPlace(samples, frames);
		size_t frameBytes = fFileChannels * sizeof(short);
		size_t wanted = frames * frameBytes;
		if (fBytes.size() < wanted + frameBytes)
			fBytes.resize(wanted + frameBytes);
		// A frame cut by an earlier read waits at the front.
		size_t have = fPending;
		if (!_Fill(fBytes.data(), wanted, &have)) {
			fPending = have;
			return -1;
		}
		int32 got = (int32)(have / frameBytes);
		const unsigned char* in = fBytes.data();
		short* out = fFileChannels <= 2 ? samples : reinterpret_cast<short*>(fBytes.data());
		for (int32 i = 0; i < got * fFileChannels; i++)
			out[i] = (short)(in[2 * i] | (in[2 * i + 1] << 8));
		if (fFileChannels > 2) {
			MixDownToStereo(out, got, fFileChannels);
			memcpy(samples, out, got * 2 * sizeof(short));
		}
		fPending = have - got * frameBytes;
		memmove(fBytes.data(), fBytes.data() + got * frameBytes, fPending);
		return got;
	}

private:
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	static const bool kLittleEndian = true;
#else
	static const bool kLittleEndian = false;
#endif

	// Reads into bytes until wanted bytes are there or the input ends. False
	// with the error set when reading failed; have is then what was read.
	bool
	_Fill(unsigned char* bytes, size_t wanted, size_t* have)
	{
		while (*have < wanted) {
			ssize_t count = read(fFd, bytes + *have, wanted - *have);
			// Only the player's stop signals interrupt a read.
			if (count < 0 && errno == EINTR) {
				fError = "interrupted";
				return false;
			}
			if (count < 0) {
				fError = strerror(errno);
				return false;
			}
			if (count == 0)
				break;
			*have += count;
		}
		return true;
	}

	// Mono and stereo bytes are already the samples on a little-endian
	// machine: they are read straight into the block, with no copy. Bytes
	// left over, a cut frame or what an interrupted read got, wait in fBytes.
	int32
	_ReadInPlace(short* samples, int32 frames)
	{
		size_t frameBytes = fFileChannels * sizeof(short);
		size_t wanted = frames * frameBytes;
		unsigned char* bytes = reinterpret_cast<unsigned char*>(samples);
		size_t have = fPending < wanted ? fPending : wanted;
		if (have > 0) {
			memcpy(bytes, fBytes.data(), have);
			fPending -= have;
			memmove(fBytes.data(), fBytes.data() + have, fPending);
			if (fPending > 0)
				return (int32)(have / frameBytes);
		}
		if (!_Fill(bytes, wanted, &have)) {
			_Keep(bytes, have);
			return -1;
		}
		size_t whole = have - have % frameBytes;
		_Keep(bytes + whole, have - whole);
		return (int32)(whole / frameBytes);
	}

	void
	_Keep(const unsigned char* bytes, size_t count)
	{
		fPending = count;
		if (count == 0)
			return;
		if (fBytes.size() < count)
			fBytes.resize(count);
		memcpy(fBytes.data(), bytes, count);
	}

	int fFd;
	int32 fFileChannels;
	bool fLive;
	std::vector<unsigned char> fBytes;
	size_t fPending = 0;
};


} // namespace


std::unique_ptr<AudioSource>
OpenRawPcm(int fd, const std::string& songName, int32 rate, int32 channels)
{
	return std::unique_ptr<AudioSource>(new RawPcmSource(fd, songName, rate, channels));
}
