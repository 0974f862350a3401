/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/StreamDecoder.h"


namespace {

stream_open_function sOpen = nullptr;

} // namespace


void
SetStreamOpener(stream_open_function open)
{
	sOpen = open;
}


std::unique_ptr<StreamDecoder>
StreamDecoder::Open(const std::string& url, const StreamOpenOptions& options, std::string* error)
{
	if (sOpen == nullptr) {
		*error = "no decoder for it in this program";
		return nullptr;
	}
	return sOpen(url, options, error);
}
