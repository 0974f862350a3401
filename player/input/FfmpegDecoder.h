/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The StreamDecoder of FFmpeg, built into libtunerider-ffmpeg.so alone
 * (desktop/DecoderLibrary.h), as libavcodec brings a hundred libraries with
 * it and a run that plays none of its formats starts without them.
 */
#ifndef FFMPEG_DECODER_H
#define FFMPEG_DECODER_H

#include "input/StreamDecoder.h"


std::unique_ptr<StreamDecoder> OpenFfmpegStream(
	const std::string& url, const StreamOpenOptions& options, std::string* error);

#endif // FFMPEG_DECODER_H
