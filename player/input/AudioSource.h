/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Where the player's blocks come from: sound files through libsndfile, raw
 * PCM from a descriptor, a replayed spectrum file, or the built-in demo. Every
 * source gives interleaved signed 16-bit frames of one or two channels.
 */
#ifndef AUDIO_SOURCE_H
#define AUDIO_SOURCE_H

#include <SupportDefs.h>

#include <memory>
#include <string>
#include <vector>


// Magnitudes per frame of a replayed spectrum file.
static const int32 kReplayMagnitudes = 256;


class AudioSource {
public:
	virtual						~AudioSource() {}

			// The song's name as the add-on is told it: bytes as found, which
			// may be anything.
			const std::string&	SongName() const { return fSongName; }
			int32				SampleRate() const { return fSampleRate; }
			// 1 or 2; sources with more are mixed down to 2.
			int32				Channels() const { return fChannels; }
			// -1 when not known in advance.
			int64				TotalFrames() const { return fTotalFrames; }

			// Reads up to frames frames into samples (frames × Channels() values).
			// Returns the frames read, 0 at the end, -1 on an error (see Error()).
			// Allocates nothing once the first block of a size was read.
	virtual	int32				Read(short* samples, int32 frames) = 0;

			// Whether blocks come only as fast as something else writes them (a
			// pipe, a FIFO, a socket, a terminal), so that reading may wait at
			// playback pace.
	virtual	bool				Live() const { return false; }

			// Whether SongName() changed since the last call, for a live source
			// whose song changes while it plays.
	virtual	bool				TakeSongChange() { return false; }

			// Whether the block read last begins the next song of a stream
			// whose songs follow each other in one source (a radio station's
			// titles): the player makes it a song of its own, told as that
			// block is heard, its time counted from there. SongName() is the
			// new song's by then.
	virtual	bool				TakeNextSong() { return false; }

			// Whether the source is filling its buffer (a network stream
			// starting, or run dry): a Read() now would wait for what is on
			// its way, so the player reads again once it is done, and hands
			// on what it holds meanwhile.
	virtual	bool				Buffering() const { return false; }

			// Whether a live source has its next block ready already, so that
			// the next Read() returns it on this same wake-up: the blocks of one
			// wake-up come as a run, and what shows only the newest of them (a
			// status bar's line) waits for the run's last.
	virtual	bool				MoreNow() const { return false; }

			// Whether reads should decode far ahead of what they ask for. A
			// reader that waits between blocks wants it, as each decode then
			// starts cold; one that reads many blocks together, or at full
			// speed, does not: the decoded samples would only push the
			// decoder's own tables out of the caches. Off at first.
	virtual	void				SetReadAhead(bool far) { (void)far; }

			// Moves reading to a frame of the song; false, reading where it
			// was, for a source that cannot go back or forth (a pipe, a
			// capture). Not on the audio path: may allocate.
	virtual	bool				Seek(int64 frame) { (void)frame; return false; }
	virtual	bool				CanSeek() const { return false; }

			// As the song's tags give them, empty where there are none; and
			// the file the song is read from, empty for no file.
			const std::string&	Artist() const { return fArtist; }
			const std::string&	Album() const { return fAlbum; }
			const std::string&	Path() const { return fPath; }
			// 0 where the tags give none.
			int32				Track() const { return fTrack; }
			// The picture the file carries for its cover, with its MIME
			// type; empty for none.
			const std::string&	Picture() const { return fPicture; }
			const std::string&	PictureType() const { return fPictureType; }
			// The file of the song's cover that remotes are shown, empty for
			// none: the picture written out (input/CoverArt.h), or the
			// folder's.
			const std::string&	ArtPath() const { return fArtPath; }
			void				SetArtPath(const std::string& path) { fArtPath = path; }
			// What ReplayGain scales the samples by, 1 for none.
			float				Gain() const { return fGain; }

			// For replayed spectra: the magnitudes of the block read last.
	virtual	const uint16*		Spectrum() const { return nullptr; }

			const std::string&	Error() const { return fError; }

protected:
								AudioSource()
									:
									fSampleRate(44100),
									fChannels(2),
									fTotalFrames(-1)
								{
								}

			std::string			fSongName;
			std::string			fArtist;
			std::string			fAlbum;
			std::string			fPath;
			int32				fTrack = 0;
			std::string			fPicture;
			std::string			fPictureType;
			std::string			fArtPath;
			float				fGain = 1;
			int32				fSampleRate;
			int32				fChannels;
			int64				fTotalFrames;
			std::string			fError;
};


// The file name of path without folder and extension.
std::string BaseName(const std::string& path);

enum replay_gain_mode {
	REPLAY_GAIN_OFF,
	REPLAY_GAIN_TRACK,
	REPLAY_GAIN_ALBUM
};

// "off", "track", "album"; false for another word.
bool ReplayGainMode(const std::string& word, replay_gain_mode* mode);

// A sound file libsndfile reads, or FFmpeg where libsndfile does not take
// it. The song name is its title tag, else BaseName(path); its samples are
// scaled by its ReplayGain tag of mode, no louder than its peak allows. Null
// with error when it cannot be opened.
std::unique_ptr<AudioSource> OpenSoundFile(const std::string& path, std::string* error,
	replay_gain_mode mode = REPLAY_GAIN_TRACK);

// Scales frames frames of channels channels by gain, clipping to full scale.
void ScaleSamples(short* samples, int32 frames, int32 channels, float gain);

// Raw signed 16-bit little-endian PCM read from fd (not closed), of channels
// channels (more than 2 are mixed down) at rate.
std::unique_ptr<AudioSource> OpenRawPcm(int fd, const std::string& songName, int32 rate,
	int32 channels);

// A spectrum file: frames of kReplayMagnitudes little-endian unsigned 16-bit
// magnitudes, each replayed as one block of blockFrames silent stereo frames.
std::unique_ptr<AudioSource> OpenSpectrumReplay(const std::string& path, int32 blockFrames,
	std::string* error);

// The built-in demo: about ten seconds of sweeping tones, chords and a beat.
std::unique_ptr<AudioSource> MakeDemo(int32 rate);

// Mixes frames frames of from channels (>2) down to stereo in place: even
// channels to the left, odd ones to the right.
void MixDownToStereo(short* samples, int32 frames, int32 channels);

#endif // AUDIO_SOURCE_H
