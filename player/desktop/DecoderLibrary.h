/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * FFmpeg's decoders, in a library of their own: libavcodec brings over a
 * hundred libraries with it, which took a run's start from 5 ms to 30, and a
 * run that plays none of its formats loads none of them. The player sets
 * DecoderLibrary::OpenStream as the StreamDecoder opener; its first call
 * loads the library, and a stream fails with the reason when that cannot be
 * loaded.
 */
#ifndef DECODER_LIBRARY_H
#define DECODER_LIBRARY_H

#include <SupportDefs.h>

#include "input/NetworkStream.h"
#include "input/StreamDecoder.h"


// Beside the desktop library, and looked for the same way.
static const char* const kDecoderLibraryName = "libtunerider-ffmpeg.so";
static const char* const kDecoderEntriesSymbol = "tunerider_ffmpeg_entries";

struct DecoderEntries {
	// sizeof(DecoderEntries) as the library was built.
	uint32 size;
	stream_open_function openStream;
	text_fetch_function fetchText;
};

typedef const DecoderEntries* (*decoder_entries_function)();


namespace DecoderLibrary {

std::unique_ptr<StreamDecoder> OpenStream(
	const std::string& url, const StreamOpenOptions& options, std::string* error);
bool FetchText(const std::string& url, size_t limit, std::string* text, std::string* problem,
	const std::function<bool()>& stopping);

} // namespace DecoderLibrary

#endif // DECODER_LIBRARY_H
