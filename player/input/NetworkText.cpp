/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/NetworkText.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}


namespace {

// As long as a stream's read waits for its server.
const char* const kTimeoutMicroseconds = "10000000";


int
Stopping(void* stopping)
{
	return (*static_cast<const std::function<bool()>*>(stopping))() ? 1 : 0;
}

} // namespace


bool
FetchFfmpegText(const std::string& url, size_t limit, std::string* text, std::string* problem,
	const std::function<bool()>& stopping)
{
	AVIOInterruptCB interrupt = {Stopping, const_cast<std::function<bool()>*>(&stopping)};
	AVDictionary* options = nullptr;
	av_dict_set(&options, "timeout", kTimeoutMicroseconds, 0);
	AVIOContext* io = nullptr;
	int result = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, &interrupt, &options);
	av_dict_free(&options);
	unsigned char piece[16384];
	text->clear();
	while (result >= 0) {
		result = avio_read(io, piece, sizeof(piece));
		if (result == AVERROR_EOF) {
			result = 0;
			break;
		}
		if (result > 0)
			text->append(reinterpret_cast<char*>(piece), (size_t)result);
		if (text->size() > limit) {
			avio_closep(&io);
			*problem = "is longer than " + std::to_string(limit >> 10) + " KB, too long for a list";
			return false;
		}
	}
	if (io != nullptr)
		avio_closep(&io);
	if (result < 0) {
		char reason[AV_ERROR_MAX_STRING_SIZE] = "";
		av_strerror(result, reason, sizeof(reason));
		*problem = reason;
		return false;
	}
	return true;
}
