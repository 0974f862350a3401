/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/AudioSource.h"

#include <errno.h>
#include <math.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <sndfile.h>

#include "input/DecodingThread.h"
#include "input/SampleConversion.h"
#include "input/SongTags.h"
#include "input/StreamDecoder.h"


namespace {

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


// libsndfile's own texts speak of its internals ("Unspecified internal
// error.", "Error : flac decoder lost sync.", or a pipe for a regular file
// too short to be an MP3): only the system's reason is one a user can act on,
// so only that one is kept, and FFmpeg has a look at the rest.
std::string
OpenProblem(int code, const char* text)
{
	if (code == SF_ERR_SYSTEM)
		return std::string("cannot be read (") + text + ")";
	return "";
}


std::unique_ptr<StreamDecoder>
OpenDecoder(const std::string& path, std::string* error)
{
	// "file:" keeps a name with a colon from reading as a protocol.
	return StreamDecoder::Open("file:" + path, StreamOpenOptions(), error);
}


// What ReplayGain's tags of mode scale a song by: 1 without them, and no
// more than keeps its peak from clipping.
float
ReplayGainScale(double trackGain, double trackPeak, double albumGain, double albumPeak,
	replay_gain_mode mode)
{
	double gain = trackGain;
	double peak = trackPeak;
	if (mode == REPLAY_GAIN_ALBUM && !isnan(albumGain)) {
		gain = albumGain;
		peak = albumPeak;
	}
	if (mode == REPLAY_GAIN_OFF || isnan(gain))
		return 1;
	double scale = pow(10, gain / 20);
	if (!isnan(peak) && peak > 0 && scale * peak > 1)
		scale = 1 / peak;
	return (float)scale;
}


// A song file, whichever library decodes it: its tags are TagLib's, for
// every format it takes, and the decoder's own where it takes none.
class FileSource : public AudioSource {
public:
	// False when TagLib does not take the file.
	bool
	TakeTags(const std::string& path, replay_gain_mode mode)
	{
		SongTags tags;
		if (!ReadSongTags(path, &tags))
			return false;
		if (!tags.title.empty())
			fSongName = tags.title;
		if (!tags.artist.empty())
			fArtist = tags.artist;
		if (!tags.album.empty())
			fAlbum = tags.album;
		fTrack = tags.track;
		fPicture = std::move(tags.picture);
		fPictureType = tags.pictureType;
		fGain = ReplayGainScale(tags.trackGain, tags.trackPeak, tags.albumGain, tags.albumPeak,
			mode);
		return true;
	}

protected:
	void
	_Scale(short* samples, int32 frames) const
	{
		if (fGain != 1 && frames > 0)
			ScaleSamples(samples, frames, fChannels, fGain);
	}
};


// A file libsndfile does not take, decoded through FFmpeg on a thread of its
// own.
class DecodedFileSource : public FileSource {
public:
	DecodedFileSource(std::unique_ptr<StreamDecoder> decoder, const std::string& path,
		replay_gain_mode mode)
	{
		std::string title = decoder->Tag("title");
		fSongName = !title.empty() ? title : BaseName(path);
		fArtist = decoder->Tag("artist");
		fAlbum = decoder->Tag("album");
		fPath = path;
		fSampleRate = decoder->SampleRate();
		fChannels = decoder->Channels();
		fTotalFrames = decoder->TotalFrames();
		fSeekable = decoder->CanSeek();
		if (!TakeTags(path, mode)) {
			// A container TagLib does not read (Matroska, an elementary AC-3
			// stream): FFmpeg's names for the same tags.
			decoder->Picture(&fPicture, &fPictureType);
			fTrack = atoi(decoder->Tag("track").c_str());
			fGain = ReplayGainScale(ReplayGainValue(decoder->Tag("REPLAYGAIN_TRACK_GAIN")),
				ReplayGainValue(decoder->Tag("REPLAYGAIN_TRACK_PEAK")),
				ReplayGainValue(decoder->Tag("REPLAYGAIN_ALBUM_GAIN")),
				ReplayGainValue(decoder->Tag("REPLAYGAIN_ALBUM_PEAK")), mode);
		} else if (fPicture.empty())
			decoder->Picture(&fPicture, &fPictureType);
		fThread.reset(new DecodingThread(std::move(decoder)));
	}

	bool CanSeek() const override { return fSeekable; }

	bool
	Seek(int64 frame) override
	{
		if (!fSeekable || !fThread->Seek(frame))
			return false;
		fError.clear();
		return true;
	}

	int32
	Read(short* samples, int32 frames) override
	{
		int32 got = fThread->Read(samples, frames);
		if (got < 0)
			fError = fThread->Error();
		_Scale(samples, got);
		return got;
	}

private:
	std::unique_ptr<DecodingThread> fThread;
	bool fSeekable;
};


class SoundFileSource : public FileSource {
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
		// Every file is played at its own loudness, or as its ReplayGain
		// tag sets it, so that a quiet song shows a lower bargraph than a
		// loud one: no peak normalisation, which would also make libsndfile
		// decode the whole file once before the first block.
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

	int32
	Read(short* samples, int32 frames) override
	{
		int32 got = _ReadAhead(samples, frames);
		_Scale(samples, got);
		return got;
	}

private:
	// A reader that sleeps between blocks finds the decoder's tables and
	// state gone from the caches at each block; decoded many blocks at a time,
	// they are fetched once for all of them. The blocks still go out one by
	// one at their own time.
	int32
	_ReadAhead(short* samples, int32 frames)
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
OpenSoundFile(const std::string& path, std::string* error, replay_gain_mode mode)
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
		close(fd);
		if (!format.empty())
			*error = format;
		if (!error->empty())
			return nullptr;
		// FFmpeg takes what libsndfile does not. It decodes Vorbis and Opus
		// in half libsndfile's time and MP3 in seven eighths, but loading it
		// costs a run 25 ms and a hundred libraries, and it allocates for
		// every packet, on a thread of its own then: libsndfile keeps what it
		// takes (docs/performance.md).
		std::unique_ptr<StreamDecoder> decoder = OpenDecoder(path, error);
		if (!decoder)
			return nullptr;
		return std::unique_ptr<AudioSource>(
			new DecodedFileSource(std::move(decoder), path, mode));
	}
	close(fd);
	if (info.channels < 1 || info.samplerate < 1) {
		sf_close(file);
		*error = "has no channels or no sample rate";
		return nullptr;
	}
	std::unique_ptr<SoundFileSource> source(new SoundFileSource(file, info, path));
	source->TakeTags(path, mode);
	return source;
}
