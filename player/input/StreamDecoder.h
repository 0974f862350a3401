/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A song or a stream decoded through FFmpeg (libavformat, libavcodec,
 * libswresample): whatever libavformat opens, a path as "file:PATH", a
 * network address, or bytes through an AVIOContext of the caller's, comes
 * out as interleaved signed 16-bit frames of one or two channels at the
 * rate of its first block. Nothing of FFmpeg shows through this header.
 */
#ifndef STREAM_DECODER_H
#define STREAM_DECODER_H

#include <SupportDefs.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>


struct AVIOContext;


struct StreamOpenOptions {
	// Reads go through io when it is set; the caller keeps it, and frees it
	// after the decoder. The url then only names the stream.
	AVIOContext* io = nullptr;
	// libavformat's options for the open and its protocol, as name and value
	// ("icy", "1"; "reconnect", "1"; "timeout", "5000000").
	std::vector<std::pair<std::string, std::string>> options;
	// When it becomes true, an open or a read that waits gives up, and Read()
	// returns 0 as at the end.
	const std::atomic<bool>* stop = nullptr;
};


class StreamDecoder {
public:
	// Null with a line for the user in error: "not a sound file", "AAC in MP4:
	// no decoder for it in this build", the system's reason for a file that
	// cannot be read...
	static std::unique_ptr<StreamDecoder> Open(
		const std::string& url, const StreamOpenOptions& options, std::string* error);

	virtual ~StreamDecoder() {}

	virtual int32 SampleRate() const = 0;
	// 1 or 2; more are mixed down to 2 as their layout says.
	virtual int32 Channels() const = 0;
	// -1 when not known, as for a live stream.
	virtual int64 TotalFrames() const = 0;
	virtual bool CanSeek() const = 0;

	// What the stream is, as a user calls it: "AAC in MP4",
	// "WavPack", "MP3".
	virtual const std::string& What() const = 0;

	// A tag of the container or of the sound's stream, as libavformat
	// names it ("title", "artist", "album", "track",
	// "REPLAYGAIN_TRACK_GAIN", "StreamTitle" for ICY); matched without
	// regard to case, empty when there is none.
	virtual std::string Tag(const char* key) const = 0;
	// Whether the tags changed since the last call while the stream
	// played: the next song of a chained Ogg stream, a station's
	// StreamTitle. A read ends short of the frames after a change, so
	// that a change taken after a read is at that read's first frame, to
	// the packet. Allocates only when they did.
	virtual bool TakeTagChange() = 0;
	// The picture the file carries for its cover, with its MIME type;
	// false for none.
	virtual bool Picture(std::string* bytes, std::string* type) const = 0;

	// Reads up to frames frames into samples; returns the frames read,
	// 0 at the end (or once stopped), -1 on an error (see Error()).
	// Allocates nothing once the first blocks are decoded, but for
	// what FFmpeg itself allocates per packet.
	virtual int32 Read(short* samples, int32 frames) = 0;
	// Moves reading to a frame of the song, sample-exact where the
	// stream's timestamps allow. Not on the audio path: may allocate.
	virtual bool Seek(int64 frame) = 0;

	virtual const std::string& Error() const = 0;
};

typedef std::unique_ptr<StreamDecoder> (*stream_open_function)(const std::string& url,
	const StreamOpenOptions& options, std::string* error);

// What StreamDecoder::Open() calls: the program sets it before the first
// song opens (DecoderLibrary::OpenStream, which loads FFmpeg then).
void SetStreamOpener(stream_open_function open);

#endif // STREAM_DECODER_H
