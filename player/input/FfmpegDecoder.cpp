/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/FfmpegDecoder.h"

#include <stdio.h>
#include <string.h>


extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "input/NetworkText.h"


namespace {

// Frames a block of output holds before the first frame says how large
// frames come; a larger one grows it, once.
const int32 kFirstOutputFrames = 8192;
// Packets in a row that do not decode before the stream counts as lost.
const int32 kMostBadPackets = 64;
// Decoded before a sought frame, for the codecs whose first frame after a
// jump only overlaps into the next (AAC, MP3, Vorbis).
const int64 kSeekPreroll = 4096;


const char*
CodecName(AVCodecID codec)
{
	switch (codec) {
		case AV_CODEC_ID_AAC:
		case AV_CODEC_ID_AAC_LATM:
			return "AAC";
		case AV_CODEC_ID_ALAC:
			return "ALAC";
		case AV_CODEC_ID_WMAV1:
		case AV_CODEC_ID_WMAV2:
			return "WMA";
		case AV_CODEC_ID_WMAPRO:
			return "WMA Pro";
		case AV_CODEC_ID_WMALOSSLESS:
			return "WMA Lossless";
		case AV_CODEC_ID_WMAVOICE:
			return "WMA Voice";
		case AV_CODEC_ID_WAVPACK:
			return "WavPack";
		case AV_CODEC_ID_APE:
			return "Monkey's Audio";
		case AV_CODEC_ID_AC3:
			return "AC-3";
		case AV_CODEC_ID_EAC3:
			return "E-AC-3";
		case AV_CODEC_ID_DTS:
			return "DTS";
		case AV_CODEC_ID_TRUEHD:
			return "TrueHD";
		case AV_CODEC_ID_MP1:
			return "MP1";
		case AV_CODEC_ID_MP2:
			return "MP2";
		case AV_CODEC_ID_MP3:
			return "MP3";
		case AV_CODEC_ID_FLAC:
			return "FLAC";
		case AV_CODEC_ID_VORBIS:
			return "Vorbis";
		case AV_CODEC_ID_OPUS:
			return "Opus";
		case AV_CODEC_ID_TTA:
			return "TTA";
		case AV_CODEC_ID_MPEGH_3D_AUDIO:
			return "MPEG-H 3D Audio";
		default:
			return nullptr;
	}
}


// The containers a user knows by a name of their own; an elementary stream
// (an .ac3, a .wv) is named by its codec alone.
const char*
ContainerName(const char* format)
{
	static const struct {
		const char* format;
		const char* name;
	} kContainers[] = {
		{"mov", "MP4"},
		{"asf", "ASF"},
		{"matroska", "Matroska"},
		{"ogg", "Ogg"},
		{"wav", "WAV"},
		{"w64", "Wave64"},
		{"avi", "AVI"},
		{"aiff", "AIFF"},
		{"caf", "CAF"},
		{"flv", "FLV"},
		{"mpegts", "MPEG-TS"},
		{"mpeg", "MPEG-PS"},
		{"rm", "RealMedia"},
		{"nut", "NUT"},
	};
	size_t length = strcspn(format, ",");
	for (const auto& container : kContainers) {
		if (strlen(container.format) == length && strncmp(container.format, format, length) == 0)
			return container.name;
	}
	return nullptr;
}


std::string
Describe(const AVFormatContext* format, const AVCodecParameters* codec)
{
	std::string what;
	const char* name = CodecName(codec->codec_id);
	if (name != nullptr)
		what = name;
	else if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->codec_id))
		what = descriptor->long_name != nullptr ? descriptor->long_name : descriptor->name;
	else {
		// Known to the container by its tag alone.
		char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
		av_fourcc_make_string(tag, codec->codec_tag);
		what = std::string("sound coded ") + tag;
	}
	const char* container = ContainerName(format->iformat->name);
	if (container != nullptr)
		what += std::string(" in ") + container;
	return what;
}


// libavformat's error codes are the system's where it met one.
std::string
Reason(int code)
{
	if (code < 0 && code > -4096)
		return strerror(-code);
	char text[AV_ERROR_MAX_STRING_SIZE] = {};
	av_strerror(code, text, sizeof(text));
	return text;
}


std::string
Minutes(int64 frames, int32 rate)
{
	long long seconds = rate > 0 ? frames / rate : 0;
	char at[32];
	snprintf(at, sizeof(at), "%lld:%02lld", seconds / 60, seconds % 60);
	return at;
}


int
Interrupted(void* stop)
{
	return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}


class FfmpegDecoder : public StreamDecoder {
public:
	FfmpegDecoder(const StreamOpenOptions& options) :
		fStop(options.stop)
	{
		av_channel_layout_default(&fInLayout, 0);
	}

	~FfmpegDecoder() override
	{
		swr_free(&fResampler);
		av_channel_layout_uninit(&fInLayout);
		av_frame_free(&fFrame);
		av_packet_free(&fPacket);
		avcodec_free_context(&fCodec);
		// A caller's reader stays the caller's.
		avformat_close_input(&fFormat);
	}

	bool Open(const std::string& url, const StreamOpenOptions& options, std::string* error);

	int32 SampleRate() const override { return fRate; }
	int32 Channels() const override { return fChannels; }
	int64 TotalFrames() const override { return fTotal; }
	bool CanSeek() const override { return fSeekable; }
	const std::string& What() const override { return fWhat; }
	const std::string& Error() const override { return fError; }

	std::string Tag(const char* key) const override
	{
		if (strcasecmp(key, "StreamTitle") == 0)
			return fStreamTitle;
		const AVDictionaryEntry* entry = av_dict_get(fFormat->metadata, key, nullptr, 0);
		if (entry == nullptr)
			entry = av_dict_get(fFormat->streams[fStream]->metadata, key, nullptr, 0);
		return entry != nullptr && entry->value != nullptr ? entry->value : "";
	}

	bool TakeTagChange() override
	{
		bool changed = fTagsChanged;
		fTagsChanged = false;
		return changed;
	}

	bool Picture(std::string* bytes, std::string* type) const override
	{
		for (unsigned int i = 0; i < fFormat->nb_streams; i++) {
			const AVStream* stream = fFormat->streams[i];
			if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0
				|| stream->attached_pic.size <= 0) {
				continue;
			}
			const AVCodecDescriptor* descriptor =
				avcodec_descriptor_get(stream->codecpar->codec_id);
			*type = descriptor != nullptr && descriptor->mime_types != nullptr
				? descriptor->mime_types[0]
				: "image/jpeg";
			bytes->assign(reinterpret_cast<const char*>(stream->attached_pic.data),
				stream->attached_pic.size);
			return true;
		}
		return false;
	}

	int32 Read(short* samples, int32 frames) override
	{
		if (fTagsAhead) {
			fTagsAhead = false;
			fTagsChanged = true;
		}
		int32 done = 0;
		while (done < frames) {
			if (fOutFrames == 0) {
				bool noted = fTagsChanged;
				int got = _Decode();
				if (got < 0)
					return done > 0 ? done : -1;
				if (got == 0)
					break;
				// The frames after a change of the tags are the next read's,
				// so that a change is taken at the first frame it names.
				if (fTagsChanged && !noted && done > 0) {
					fTagsChanged = false;
					fTagsAhead = true;
					break;
				}
				continue;
			}
			int32 count = frames - done < fOutFrames ? frames - done : fOutFrames;
			if (fEndAt >= 0 && fHandedOut + done + count > fEndAt) {
				count = (int32)(fEndAt - fHandedOut - done);
				if (count <= 0) {
					fOutFrames = 0;
					break;
				}
			}
			memcpy(samples + (size_t)done * fChannels, fOut.data() + (size_t)fOutFirst * fChannels,
				(size_t)count * fChannels * sizeof(short));
			fOutFirst += count;
			fOutFrames -= count;
			done += count;
		}
		fHandedOut += done;
		return done;
	}

	bool Seek(int64 frame) override
	{
		if (!fSeekable)
			return false;
		if (frame < 0)
			frame = 0;
		if (fTotal >= 0 && frame > fTotal)
			frame = fTotal;
		// A demuxer that times the first packets after the jump by where
		// their page ends (Ogg's last page) places them past the frame
		// sought: from further back, they are timed by the page before.
		// Ogg times a page's packets back from where it ends, by durations
		// that Vorbis knows only from the packet before: the first page after
		// a jump is timed wrong, the next ones right. Each frame's time is
		// taken there, from a second ahead.
		int64 first = fRetimed ? fRate : kSeekPreroll;
		const int64 kPrerolls[] = {first, fRate, (int64)fRate * 8};
		for (int64 preroll : kPrerolls) {
			if (!_SeekFrom(frame, preroll))
				return false;
			fLandedPast = false;
			if (_Decode() < 0)
				return false;
			if (!fLandedPast || frame <= preroll)
				break;
		}
		fHandedOut = frame;
		fError.clear();
		return true;
	}

private:
	bool _SeekFrom(int64 frame, int64 preroll)
	{
		AVStream* stream = fFormat->streams[fStream];
		int64 from = frame > preroll ? frame - preroll : 0;
		int64 at = av_rescale_q(from, AVRational{1, fRate}, stream->time_base) + _Start();
		if (avformat_seek_file(fFormat, fStream, INT64_MIN, at, at, 0) < 0
			&& av_seek_frame(fFormat, fStream, at, AVSEEK_FLAG_BACKWARD) < 0) {
			return false;
		}
		avcodec_flush_buffers(fCodec);
		// A resampler's delay belongs to the place left.
		if (fResampler != nullptr)
			swr_init(fResampler);
		fOutFirst = 0;
		fOutFrames = 0;
		fSkipTo = frame;
		fCursor = -1;
		fUntimed = 0;
		fHandedOut = frame;
		fDraining = false;
		fBadPackets = 0;
		fReadError = 0;
		return true;
	}

	int64 _Start() const
	{
		int64 start = fFormat->streams[fStream]->start_time;
		return start != AV_NOPTS_VALUE ? start : 0;
	}

	bool _Stopped() const { return fStop != nullptr && fStop->load(); }

	// A file whose kind is plain from its first bytes, an MP4 whose index
	// was cut off, is named as what it is.
	std::string _Unreadable(const std::string& url, const StreamOpenOptions& options)
	{
		std::string problem = "not a sound file";
		AVIOContext* io = nullptr;
		if (options.io != nullptr
			|| avio_open2(&io, url.c_str(), AVIO_FLAG_READ, nullptr, nullptr) < 0) {
			return problem;
		}
		const AVInputFormat* format = nullptr;
		int score = av_probe_input_buffer2(io, &format, url.c_str(), nullptr, 0, 0);
		if (score > AVPROBE_SCORE_RETRY && format != nullptr) {
			const char* name = ContainerName(format->name);
			problem = std::string(name != nullptr ? name : format->long_name)
				+ ": damaged, cannot be decoded";
		}
		avio_closep(&io);
		return problem;
	}

	// Decodes the next frame into fOut: 1 when there are frames there, 0 at
	// the end, -1 on an error.
	int _Decode()
	{
		for (;;) {
			int result = avcodec_receive_frame(fCodec, fFrame);
			if (result == 0) {
				int32 got = _Convert();
				av_frame_unref(fFrame);
				if (got < 0)
					return -1;
				if (got > 0)
					return 1;
				continue;
			}
			if (result == AVERROR_EOF)
				return fReadError != 0 ? _Fail(fReadError) : 0;
			if (result != AVERROR(EAGAIN)) {
				// A frame that does not decode is passed over, as a player
				// does; many in a row are a stream lost.
				if (++fBadPackets > kMostBadPackets)
					return _Fail(result);
				continue;
			}
			if (fDraining)
				return 0;
			result = av_read_frame(fFormat, fPacket);
			if (result < 0) {
				if (result == AVERROR_EXIT || _Stopped())
					return 0;
				// What the decoder holds still plays; the error comes after
				// it.
				if (result != AVERROR_EOF)
					fReadError = result;
				fDraining = true;
				avcodec_send_packet(fCodec, nullptr);
				continue;
			}
			_NoteTagChanges();
			if (fPacket->stream_index != fStream) {
				av_packet_unref(fPacket);
				continue;
			}
			result = avcodec_send_packet(fCodec, fPacket);
			av_packet_unref(fPacket);
			if (result < 0 && result != AVERROR(EAGAIN)) {
				if (++fBadPackets > kMostBadPackets)
					return _Fail(result);
			} else
				fBadPackets = 0;
		}
	}

	int _Fail(int code)
	{
		std::string at = Minutes(fHandedOut, fRate);
		// A demuxer that meets the end of a file cut short calls it an I/O
		// error (WavPack's): the file ends there, the disk is fine.
		bool cut = fFormat->pb != nullptr && avio_feof(fFormat->pb);
		fError = code == AVERROR_INVALIDDATA || code == AVERROR_BUG || code == AVERROR_EOF || cut
			? "is damaged and cannot be decoded past " + at
			: "cannot be read past " + at + " (" + Reason(code) + ")";
		return -1;
	}

	// The frame just decoded into fOut, at the stream's first rate and at
	// most two channels; returns how many frames are there, 0 for none.
	int32 _Convert()
	{
		int samples = fFrame->nb_samples;
		if (samples <= 0)
			return 0;
		if (fResampler == nullptr || fFrame->sample_rate != fInRate || fFrame->format != fInFormat
			|| av_channel_layout_compare(&fFrame->ch_layout, &fInLayout) != 0) {
			if (!_MakeResampler())
				return 0;
		}
		int capacity = swr_get_out_samples(fResampler, samples);
		if ((size_t)capacity * fChannels > fOut.size())
			fOut.resize((size_t)capacity * fChannels);
		uint8_t* out = reinterpret_cast<uint8_t*>(fOut.data());
		int got = swr_convert(fResampler, &out, capacity,
			const_cast<const uint8_t**>(fFrame->extended_data), samples);
		if (got <= 0)
			return 0;
		fOutFirst = 0;
		fOutFrames = got;
		if (fSkipTo >= 0) {
			// Only the first frame after the seek is placed by its time: the
			// frames of one packet may all carry the packet's, or none.
			if (fCursor >= 0 && fRetimed && fFrame->best_effort_timestamp != AV_NOPTS_VALUE) {
				fCursor = av_rescale_q(fFrame->best_effort_timestamp - _Start(),
					fFormat->streams[fStream]->time_base, AVRational{1, fRate});
			}
			if (fCursor < 0) {
				// An Ogg page's packets are timed by its end: those before
				// the first timed one lie before the sought frame, which the
				// seek went well ahead of. A stream never timed plays on from
				// where the seek put it.
				int64 pts = fFrame->best_effort_timestamp;
				if (pts == AV_NOPTS_VALUE) {
					fUntimed += got;
					if (fUntimed > (int64)fRate * 2)
						fSkipTo = -1;
					else
						fOutFrames = 0;
					return fOutFrames;
				}
				fCursor = av_rescale_q(
					pts - _Start(), fFormat->streams[fStream]->time_base, AVRational{1, fRate});
				fLandedPast = fCursor > fSkipTo;
			}
			int64 drop = fSkipTo - fCursor;
			fCursor += got;
			if (drop >= got) {
				fOutFrames = 0;
				return 0;
			}
			if (drop > 0) {
				fOutFirst = (int32)drop;
				fOutFrames -= (int32)drop;
			}
			fSkipTo = -1;
		}
		return fOutFrames;
	}

	// For the frames' format, which a stream may change as it plays (a
	// station's next song at another rate): out at the first one's rate.
	bool _MakeResampler()
	{
		swr_free(&fResampler);
		AVChannelLayout in;
		if (fFrame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
			av_channel_layout_default(&in, fFrame->ch_layout.nb_channels);
		else if (av_channel_layout_copy(&in, &fFrame->ch_layout) < 0)
			return false;
		if (fRate == 0) {
			fRate = fFrame->sample_rate;
			fChannels = in.nb_channels > 1 ? 2 : 1;
		}
		AVChannelLayout out;
		av_channel_layout_default(&out, fChannels);
		int result = swr_alloc_set_opts2(&fResampler, &out, AV_SAMPLE_FMT_S16, fRate, &in,
			(AVSampleFormat)fFrame->format, fFrame->sample_rate, 0, nullptr);
		av_channel_layout_uninit(&out);
		av_channel_layout_uninit(&in);
		if (result < 0 || swr_init(fResampler) < 0) {
			swr_free(&fResampler);
			return false;
		}
		fInRate = fFrame->sample_rate;
		fInFormat = fFrame->format;
		av_channel_layout_uninit(&fInLayout);
		av_channel_layout_copy(&fInLayout, &fFrame->ch_layout);
		return true;
	}

	void _NoteTagChanges()
	{
		AVStream* stream = fFormat->streams[fStream];
		if ((fFormat->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED) != 0
			|| (stream->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED) != 0) {
			fFormat->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
			stream->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
			fTagsChanged = true;
		}
		// A station's title comes in its HTTP stream between the bytes of
		// sound, and is looked at with each packet, the sound after it
		// being the next the demuxer reads.
		if (!fIcy)
			return;
		uint8_t* packet = nullptr;
		if (av_opt_get(fFormat->pb, "icy_metadata_packet", AV_OPT_SEARCH_CHILDREN, &packet) < 0)
			return;
		const char* said = packet != nullptr ? reinterpret_cast<char*>(packet) : "";
		if (fIcyPacket == said) {
			av_free(packet);
			return;
		}
		std::string text = said;
		av_free(packet);
		fIcyPacket = text;
		const std::string kKey = "StreamTitle='";
		size_t start = text.find(kKey);
		if (start == std::string::npos)
			return;
		start += kKey.size();
		size_t end = text.find("';", start);
		std::string title = text.substr(start, end == std::string::npos ? end : end - start);
		if (title != fStreamTitle) {
			fStreamTitle = title;
			fTagsChanged = true;
		}
	}

	AVFormatContext* fFormat = nullptr;
	AVCodecContext* fCodec = nullptr;
	SwrContext* fResampler = nullptr;
	AVPacket* fPacket = nullptr;
	AVFrame* fFrame = nullptr;
	int fStream = -1;
	const std::atomic<bool>* fStop;

	int32 fRate = 0;
	int32 fChannels = 0;
	int64 fTotal = -1;
	bool fSeekable = false;
	std::string fWhat;
	std::string fError;

	// What the resampler was made for.
	int fInRate = 0;
	int fInFormat = -1;
	AVChannelLayout fInLayout;

	// The decoded frame's samples not handed out yet, from fOutFirst on.
	std::vector<short> fOut;
	int32 fOutFirst = 0;
	int32 fOutFrames = 0;
	// After a seek, the frame reading resumes at; -1 once it did.
	int64 fSkipTo = -1;
	// Until then, the frame the next decoded frame starts at, -1 until one
	// is placed; and the frames passed over before that, having no time.
	int64 fCursor = -1;
	int64 fUntimed = 0;
	bool fLandedPast = false;
	// Whether each frame after a seek is placed by its own time rather than
	// by the first's and the frames between.
	bool fRetimed = false;
	int64 fHandedOut = 0;
	// Where the song ends when its container says so to the frame, as an
	// MP4's edit list does: the codec's last frame pads past it.
	int64 fEndAt = -1;
	bool fDraining = false;
	int32 fBadPackets = 0;
	int fReadError = 0;

	bool fTagsChanged = false;
	// A change met while a read had frames already, for the next read.
	bool fTagsAhead = false;
	bool fIcy = false;
	std::string fIcyPacket;
	std::string fStreamTitle;
};


bool
FfmpegDecoder::Open(const std::string& url, const StreamOpenOptions& options, std::string* error)
{
	fFormat = avformat_alloc_context();
	if (fFormat == nullptr) {
		*error = strerror(ENOMEM);
		return false;
	}
	if (options.io != nullptr) {
		fFormat->pb = options.io;
		fFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
	}
	if (fStop != nullptr) {
		fFormat->interrupt_callback.callback = Interrupted;
		fFormat->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(fStop);
	}
	AVDictionary* settings = nullptr;
	for (const auto& option : options.options)
		av_dict_set(&settings, option.first.c_str(), option.second.c_str(), 0);
	if (options.io == nullptr)
		CheckCertificates(url, &settings);
	ForgetCertificateProblem();
	int result = avformat_open_input(&fFormat, url.c_str(), nullptr, &settings);
	av_dict_free(&settings);
	if (result < 0) {
		// avformat_open_input frees what it was given on failure.
		fFormat = nullptr;
		if (CertificateProblem() != nullptr) {
			*error = CertificateProblem();
			return false;
		}
		// A demuxer that finds none of what it looks for says so either way.
		*error = result == AVERROR_INVALIDDATA || result == AVERROR(EINVAL) || result == AVERROR_EOF
			? _Unreadable(url, options)
			: Reason(result);
		return false;
	}
	// Every stream is looked at for what it is, but only the sound is read.
	avformat_find_stream_info(fFormat, nullptr);
	const AVCodec* decoder = nullptr;
	fStream = av_find_best_stream(fFormat, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
	if (fStream == AVERROR_DECODER_NOT_FOUND) {
		for (unsigned int i = 0; i < fFormat->nb_streams; i++) {
			if (fFormat->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
				*error = Describe(fFormat, fFormat->streams[i]->codecpar)
					+ ": no decoder for it in this build";
				return false;
			}
		}
	}
	if (fStream < 0) {
		bool video = false;
		for (unsigned int i = 0; i < fFormat->nb_streams; i++) {
			video = video
				|| (fFormat->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
					&& (fFormat->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0);
		}
		*error = video ? "holds no sound, only pictures" : "not a sound file";
		return false;
	}
	for (unsigned int i = 0; i < fFormat->nb_streams; i++) {
		if ((int)i != fStream)
			fFormat->streams[i]->discard = AVDISCARD_ALL;
	}
	AVStream* stream = fFormat->streams[fStream];
	fWhat = Describe(fFormat, stream->codecpar);
	fCodec = avcodec_alloc_context3(decoder);
	fPacket = av_packet_alloc();
	fFrame = av_frame_alloc();
	if (fCodec == nullptr || fPacket == nullptr || fFrame == nullptr) {
		*error = strerror(ENOMEM);
		return false;
	}
	fCodec->thread_count = 1;
	fCodec->pkt_timebase = stream->time_base;
	if (avcodec_parameters_to_context(fCodec, stream->codecpar) < 0
		|| avcodec_open2(fCodec, decoder, nullptr) < 0) {
		*error = fWhat + ": damaged, cannot be decoded";
		return false;
	}
	// Only an HTTP stream has the option.
	if (options.io == nullptr && fFormat->pb != nullptr) {
		uint8_t* packet = nullptr;
		fIcy = av_opt_get(fFormat->pb, "icy_metadata_packet", AV_OPT_SEARCH_CHILDREN, &packet) >= 0;
		av_free(packet);
	}
	fOut.resize((size_t)kFirstOutputFrames * 2);

	// The first frame says the rate and channels the song plays at; a
	// stream none of whose frames decodes is no song. A weak guess at what
	// a file is, with nothing decoded, was a guess at a file of something
	// else.
	int got = _Decode();
	if (got <= 0 || fRate <= 0) {
		if (fFormat->probe_score <= AVPROBE_SCORE_RETRY)
			*error = "not a sound file";
		else if (fReadError != 0 && fReadError != AVERROR_INVALIDDATA && fReadError != AVERROR_EOF)
			*error = Reason(fReadError);
		else
			*error = fWhat + ": damaged, cannot be decoded";
		return false;
	}
	if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
		fTotal = av_rescale_q(stream->duration, stream->time_base, AVRational{1, fRate});
	else if (fFormat->duration != AV_NOPTS_VALUE && fFormat->duration > 0)
		fTotal = av_rescale_q(fFormat->duration, AV_TIME_BASE_Q, AVRational{1, fRate});
	fRetimed = strcmp(fFormat->iformat->name, "ogg") == 0;
	if (fTotal >= 0 && strncmp(fFormat->iformat->name, "mov,", 4) == 0)
		fEndAt = fTotal;
	fSeekable = fTotal >= 0 && fFormat->pb != nullptr
		&& (fFormat->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
	fTagsChanged = false;
	return true;
}

} // namespace


std::unique_ptr<StreamDecoder>
OpenFfmpegStream(const std::string& url, const StreamOpenOptions& options, std::string* error)
{
	QuietFfmpeg();
	std::unique_ptr<FfmpegDecoder> decoder(new FfmpegDecoder(options));
	if (!decoder->Open(url, options, error))
		return nullptr;
	return decoder;
}
