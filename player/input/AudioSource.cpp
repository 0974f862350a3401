/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/AudioSource.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <sndfile.h>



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
		samples[frame * 2] = (short)(sums[0] / left);
		samples[frame * 2 + 1] = (short)(sums[1] / right);
	}
}


namespace {

// The bits of 1.0f and of 0.5f.
const uint32 kFullScaleBits = 0x3f800000u;
const uint32 kHalfBits = 0x3f000000u;


// Whether libsndfile decodes the subtype to floats: its own conversion of
// those to 16 bits neither clips nor knows the scale, so they are read as
// floats and converted here.
bool
DecodesToFloat(int format)
{
	switch (format & SF_FORMAT_SUBMASK) {
		case SF_FORMAT_FLOAT:
		case SF_FORMAT_DOUBLE:
		case SF_FORMAT_VORBIS:
		case SF_FORMAT_OPUS:
		case SF_FORMAT_MPEG_LAYER_I:
		case SF_FORMAT_MPEG_LAYER_II:
		case SF_FORMAT_MPEG_LAYER_III:
			return true;
		default:
			return false;
	}
}


// Full scale is 1, as libsndfile gives it; louder samples, a NaN too, clip to
// it. Done on the float's bits, as float comparisons may trap and would keep
// the compiler from vectorising the loop.
inline short
FloatToShort(float value)
{
	uint32 bits;
	memcpy(&bits, &value, sizeof(bits));
	uint32 sign = bits & 0x80000000u;
	uint32 magnitude = bits & 0x7fffffffu;
	magnitude = magnitude < kFullScaleBits ? magnitude : kFullScaleBits;
	uint32 clippedBits = magnitude | sign;
	// Rounds half away from zero: a half of the sample's sign, then the
	// conversion truncates.
	uint32 halfBits = kHalfBits | sign;
	float clipped;
	float half;
	memcpy(&clipped, &clippedBits, sizeof(clipped));
	memcpy(&half, &halfBits, sizeof(half));
	return (short)(int32)(clipped * 32767.0f + half);
}


// FloatToShort over count samples. With SSE2, four at a time by the same
// steps, which the compiler does not find on its own: it has no unsigned
// minimum and no narrowing store there, and the scalar loop was a share of a
// file's decoding worth having back (docs/performance.md). The minimum of the magnitude and 1 is taken on floats,
// where a NaN gives the second operand, 1, as its bits' minimum did.
void
FloatsToShorts(const float* floats, short* shorts, int32 count)
{
	int32 i = 0;
#ifdef __SSE2__
	const __m128 signBit = _mm_castsi128_ps(_mm_set1_epi32((int)0x80000000u));
	const __m128 one = _mm_set1_ps(1.0f);
	const __m128 half = _mm_set1_ps(0.5f);
	const __m128 fullScale = _mm_set1_ps(32767.0f);
	for (; i + 8 <= count; i += 8) {
		__m128i rounded[2];
		for (int32 part = 0; part < 2; part++) {
			__m128 value = _mm_loadu_ps(floats + i + 4 * part);
			__m128 sign = _mm_and_ps(value, signBit);
			__m128 magnitude = _mm_min_ps(_mm_andnot_ps(signBit, value), one);
			__m128 scaled = _mm_mul_ps(_mm_or_ps(magnitude, sign), fullScale);
			rounded[part] = _mm_cvttps_epi32(_mm_add_ps(scaled, _mm_or_ps(half, sign)));
		}
		// Within +-32767 already: the saturating pack only narrows.
		_mm_storeu_si128(reinterpret_cast<__m128i*>(shorts + i),
			_mm_packs_epi32(rounded[0], rounded[1]));
	}
#endif
	for (; i < count; i++)
		shorts[i] = FloatToShort(floats[i]);
}


// libsndfile's own texts speak of its internals ("Unspecified internal
// error.", "Error : flac decoder lost sync.", or a pipe for a regular file
// too short to be an MP3): only the system's reason is one a user can act on,
// so only that one is kept.
std::string
OpenProblem(int code, const char* text)
{
	if (code == SF_ERR_SYSTEM)
		return std::string("cannot be read (") + text + ")";
	return "is damaged or not a sound file libsndfile can decode";
}


class SoundFileSource : public AudioSource {
public:
	SoundFileSource(SNDFILE* file, const SF_INFO& info, const std::string& path)
		:
		fFile(file),
		fFileChannels(info.channels),
		fFloat(DecodesToFloat(info.format)),
		fAheadFirst(0),
		fAheadFrames(0),
		fAheadFailed(false),
		fFilled(false)
	{
		const char* title = sf_get_string(file, SF_STR_TITLE);
		fSongName = title != nullptr && title[0] != '\0' ? title : BaseName(path);
		const char* artist = sf_get_string(file, SF_STR_ARTIST);
		fArtist = artist != nullptr ? artist : "";
		const char* album = sf_get_string(file, SF_STR_ALBUM);
		fAlbum = album != nullptr ? album : "";
		fPath = path;
		fSeekable = info.seekable != 0;
		fSampleRate = info.samplerate;
		fChannels = info.channels > 2 ? 2 : info.channels;
		fTotalFrames = info.frames;
		// Every file is played at its own loudness, so that a quiet song
		// shows a lower bargraph than a loud one: no peak normalisation,
		// which would also make libsndfile decode the whole file once
		// before the first block.
	}

	~SoundFileSource() override { sf_close(fFile); }

	void SetReadAhead(bool far) override { fFarAhead = far; }

	bool CanSeek() const override { return fSeekable; }

	bool
	Seek(int64 frame) override
	{
		if (!fSeekable)
			return false;
		if (frame < 0)
			frame = 0;
		if (fTotalFrames >= 0 && frame > fTotalFrames)
			frame = fTotalFrames;
		sf_count_t at = sf_seek(fFile, frame, SEEK_SET);
		if (at < 0)
			return false;
		// What was decoded ahead belongs to the place left.
		fAheadFirst = 0;
		fAheadFrames = 0;
		fAheadFailed = false;
		fFilled = false;
		fDecoded = at;
		fError.clear();
		return true;
	}

	// A reader that sleeps between blocks finds the decoder's tables and
	// state gone from the caches at each block; decoded many blocks at a time,
	// they are fetched once for all of them. The blocks still go out one by
	// one at their own time.
	int32
	Read(short* samples, int32 frames) override
	{
		int32 done = 0;
		while (done < frames) {
			short* into = samples + (size_t)done * fChannels;
			if (fAheadFrames == 0) {
				if (fAheadFailed) {
					// What was read before the error has played.
					return done > 0 ? done : -1;
				}
				// Near reads go straight into the caller's block. The first
				// block comes as soon as it is decoded: the first title waits
				// for nothing else.
				if (!fFarAhead || !fFilled) {
					int32 got = _Decode(into, frames - done);
					fFilled = true;
					if (got == 0)
						break;
					// After an error, the loop's next turn reports it.
					if (got > 0)
						done += got;
					continue;
				}
				int32 got = _Decode(fAhead, kAheadFrames);
				if (got == 0)
					break;
				if (got < 0)
					continue;
				fAheadFirst = 0;
				fAheadFrames = got;
			}
			int32 count = frames - done < fAheadFrames ? frames - done : fAheadFrames;
			memcpy(into, fAhead + (size_t)fAheadFirst * fChannels,
				(size_t)count * fChannels * sizeof(short));
			fAheadFirst += count;
			fAheadFrames -= count;
			done += count;
		}
		return done;
	}

private:
	static const int32 kScratchSamples = 8192;
	// How far ahead a reader that waits between blocks is served: 128 blocks
	// of the default size, a decode every 3 s at 44.1 kHz. Each decode starts
	// cold after the waits; 128 blocks at once cost a sixth less than 32 did
	// (512 KB here).
	static const int32 kAheadFrames = 131072;

	// Decodes up to frames frames (at most kAheadFrames) into samples;
	// returns how many, 0 at the end of the file, -1 at an error with nothing
	// decoded before it. An error after some frames is kept for the next
	// call, so that what was good plays first.
	int32
	_Decode(short* samples, int32 frames)
	{
		if (frames > kAheadFrames)
			frames = kAheadFrames;
		int32 done;
		if (!fFloat && fFileChannels <= 2)
			done = (int32)sf_readf_short(fFile, samples, frames);
		else
			done = _ReadConverted(samples, frames);
		if (done < 0)
			done = 0;
		fDecoded += done;
		if (done < frames && sf_error(fFile) != SF_ERR_NO_ERROR) {
			// Where it stopped tells how much of the song is still good.
			long long seconds = fDecoded / fSampleRate;
			char at[32];
			snprintf(at, sizeof(at), "%lld:%02lld", seconds / 60, seconds % 60);
			fError = sf_error(fFile) == SF_ERR_SYSTEM
				? std::string("cannot be read past ") + at + " (" + sf_strerror(fFile) + ")"
				: std::string("is damaged and cannot be decoded past ") + at;
			fAheadFailed = true;
			return done > 0 ? done : -1;
		}
		return done;
	}

	// Through the scratch buffers, a piece at a time, so that no block size
	// or channel count makes reading allocate.
	int32
	_ReadConverted(short* samples, int32 frames)
	{
		int32 pieceFrames = kScratchSamples / fFileChannels;
		int32 done = 0;
		while (done < frames) {
			int32 wanted = frames - done < pieceFrames ? frames - done : pieceFrames;
			short* out = fFileChannels <= 2 ? samples + (size_t)done * fFileChannels : fShorts;
			int32 got;
			if (fFloat) {
				got = (int32)sf_readf_float(fFile, fFloats, wanted);
				FloatsToShorts(fFloats, out, got * fFileChannels);
			} else
				got = (int32)sf_readf_short(fFile, out, wanted);
			if (got <= 0)
				break;
			if (fFileChannels > 2) {
				MixDownToStereo(out, got, fFileChannels);
				memcpy(samples + (size_t)done * 2, out, (size_t)got * 2 * sizeof(short));
			}
			done += got;
			if (got < wanted)
				break;
		}
		return done;
	}

	SNDFILE* fFile;
	int64 fDecoded = 0;
	int32 fFileChannels;
	bool fFloat;
	// libsndfile opens files of at most 1024 channels, so a piece holds
	// eight frames or more.
	float fFloats[kScratchSamples];
	short fShorts[kScratchSamples];
	// Decoded frames of at most two channels not handed out yet, from
	// fAheadFirst on.
	short fAhead[kAheadFrames * 2];
	int32 fAheadFirst;
	int32 fAheadFrames;
	bool fAheadFailed;
	// Whether the first read is done; with fFarAhead, the ones after it
	// read far ahead.
	bool fFilled;
	bool fFarAhead = false;
	bool fSeekable = false;
};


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

// libsndfile refuses a WAV file whose format chunk holds no channels or a
// sample rate it cannot take with "SF_INFO struct incomplete": this says
// which value it was, or is empty for anything else.
std::string
WaveFormatProblem(int fd)
{
	unsigned char header[12];
	if (pread(fd, header, sizeof(header), 0) != (ssize_t)sizeof(header)
		|| memcmp(header, "RIFF", 4) != 0 || memcmp(header + 8, "WAVE", 4) != 0) {
		return "";
	}
	off_t at = sizeof(header);
	// A format chunk comes early; a bounded walk is enough to find it.
	for (int chunks = 0; chunks < 64; chunks++) {
		unsigned char chunk[16];
		if (pread(fd, chunk, sizeof(chunk), at) != (ssize_t)sizeof(chunk))
			return "";
		uint32 size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | (uint32)chunk[7] << 24;
		if (memcmp(chunk, "fmt ", 4) == 0) {
			uint32 channels = chunk[10] | chunk[11] << 8;
			uint32 rate = chunk[12] | chunk[13] << 8 | chunk[14] << 16 | (uint32)chunk[15] << 24;
			if (channels == 0)
				return "0 channels are not playable";
			if (rate == 0 || rate > (uint32)INT32_MAX)
				return "sample rate " + std::to_string(rate) + " is not playable";
			return "";
		}
		at += 8 + (off_t)size + (size & 1);
	}
	return "";
}

} // namespace


std::unique_ptr<AudioSource>
OpenSoundFile(const std::string& path, std::string* error)
{
	// Opened without waiting, so that a FIFO with no writer is refused by its
	// type rather than hanging the player; raw PCM from a pipe is "-".
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (fd < 0) {
		*error = strerror(errno);
		return nullptr;
	}
	struct stat status;
	std::string refusal;
	if (fstat(fd, &status) != 0)
		refusal = strerror(errno);
	else if (S_ISDIR(status.st_mode))
		refusal = "is a folder";
	else if (!S_ISREG(status.st_mode))
		refusal = "is not a regular file";
	if (!refusal.empty()) {
		*error = refusal;
		close(fd);
		return nullptr;
	}
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	// libsndfile gets a descriptor of its own: it closes the one it is given
	// when it fails, whatever it is told, and this one is still needed then.
	SF_INFO info = {};
	int given = fcntl(fd, F_DUPFD_CLOEXEC, 0);
	SNDFILE* file = given >= 0 ? sf_open_fd(given, SFM_READ, &info, SF_TRUE) : nullptr;
	if (file == nullptr) {
		*error = given >= 0 ? OpenProblem(sf_error(nullptr), sf_strerror(nullptr))
							: strerror(errno);
		std::string format = WaveFormatProblem(fd);
		if (!format.empty())
			*error = format;
		close(fd);
		return nullptr;
	}
	close(fd);
	if (info.channels < 1 || info.samplerate < 1) {
		sf_close(file);
		*error = "has no channels or no sample rate";
		return nullptr;
	}
	return std::unique_ptr<AudioSource>(new SoundFileSource(file, info, path));
}


std::unique_ptr<AudioSource>
OpenRawPcm(int fd, const std::string& songName, int32 rate, int32 channels)
{
	return std::unique_ptr<AudioSource>(new RawPcmSource(fd, songName, rate, channels));
}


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
