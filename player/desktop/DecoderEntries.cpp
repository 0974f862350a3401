/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The decoder library's side: its entries, the only symbol it exports.
 */
#include "desktop/DecoderLibrary.h"
#include "input/FfmpegDecoder.h"
#include "input/NetworkText.h"


extern "C" __attribute__((visibility("default"))) const DecoderEntries*
tunerider_ffmpeg_entries()
{
	static const DecoderEntries entries = {
		sizeof(DecoderEntries),
		OpenFfmpegStream,
		FetchFfmpegText,
	};
	return &entries;
}
