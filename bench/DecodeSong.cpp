/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * decode_song [--ffmpeg] FILE: decodes FILE with one library alone and throws
 * the samples away: the floor of what playing FILE can cost. libsndfile reads
 * it a block of 1024 frames at a time as floats; with --ffmpeg, libavformat
 * and libavcodec decode each packet as the codec gives it, the sound's stream
 * only. Prints the frames decoded.
 *
 * Built twice: decode_song links libsndfile alone, since loading FFmpeg's
 * libraries costs some 28 ms of CPU, more than a short song's decode, and
 * would stand in every floor; given --ffmpeg it runs decode_song_ffmpeg,
 * built beside it with FFmpeg, which a floor of FFmpeg's decoding runs
 * itself.
 */
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <sndfile.h>

#if DECODE_WITH_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#endif


namespace {

int
DecodeWithSndfile(const char* path)
{
	SF_INFO info = {};
	SNDFILE* file = sf_open(path, SFM_READ, &info);
	if (file == nullptr) {
		fprintf(stderr, "decode_song: %s: %s\n", path, sf_strerror(nullptr));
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
		fprintf(stderr, "decode_song: %s: %s\n", path, sf_error_number(error));
		return 1;
	}
	printf("frames=%lld\n", (long long)frames);
	return 0;
}


#if DECODE_WITH_FFMPEG
int
DecodeWithFfmpeg(const char* path)
{
	av_log_set_level(AV_LOG_QUIET);
	AVFormatContext* format = nullptr;
	if (avformat_open_input(&format, path, nullptr, nullptr) < 0
		|| avformat_find_stream_info(format, nullptr) < 0) {
		fprintf(stderr, "decode_song: %s: libavformat does not open it\n", path);
		return 1;
	}
	const AVCodec* decoder = nullptr;
	int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
	if (stream < 0) {
		fprintf(stderr, "decode_song: %s: no sound it decodes\n", path);
		return 1;
	}
	for (unsigned int i = 0; i < format->nb_streams; i++) {
		if ((int)i != stream)
			format->streams[i]->discard = AVDISCARD_ALL;
	}
	AVCodecContext* codec = avcodec_alloc_context3(decoder);
	avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
	codec->thread_count = 1;
	codec->pkt_timebase = format->streams[stream]->time_base;
	if (avcodec_open2(codec, decoder, nullptr) < 0) {
		fprintf(stderr, "decode_song: %s: the decoder does not open\n", path);
		return 1;
	}
	AVPacket* packet = av_packet_alloc();
	AVFrame* frame = av_frame_alloc();
	long long frames = 0;
	bool draining = false;
	for (;;) {
		int result = avcodec_receive_frame(codec, frame);
		if (result == 0) {
			frames += frame->nb_samples;
			av_frame_unref(frame);
			continue;
		}
		if (result == AVERROR_EOF || (result != AVERROR(EAGAIN) && draining))
			break;
		if (av_read_frame(format, packet) < 0) {
			draining = true;
			avcodec_send_packet(codec, nullptr);
			continue;
		}
		if (packet->stream_index == stream)
			avcodec_send_packet(codec, packet);
		av_packet_unref(packet);
	}
	av_frame_free(&frame);
	av_packet_free(&packet);
	avcodec_free_context(&codec);
	avformat_close_input(&format);
	printf("frames=%lld\n", frames);
	return 0;
}
#else
int
DecodeWithFfmpeg(const char* path)
{
	char self[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	if (length <= 0) {
		perror("decode_song: /proc/self/exe");
		return 1;
	}
	self[length] = '\0';
	std::string program = self;
	program = program.substr(0, program.rfind('/') + 1) + "decode_song_ffmpeg";
	execl(program.c_str(), program.c_str(), "--ffmpeg", path, (char*)nullptr);
	perror(program.c_str());
	return 1;
}
#endif

} // namespace


int
main(int argc, char** argv)
{
	if (argc == 3 && strcmp(argv[1], "--ffmpeg") == 0)
		return DecodeWithFfmpeg(argv[2]);
	if (argc != 2) {
		fprintf(stderr, "usage: decode_song [--ffmpeg] FILE\n");
		return 2;
	}
	return DecodeWithSndfile(argv[1]);
}
