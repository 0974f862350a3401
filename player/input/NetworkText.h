/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A network address's text fetched through libavformat's own protocols, in
 * the decoder library (desktop/DecoderLibrary.h): the player reaches it as
 * FetchNetworkText() (input/NetworkStream.h).
 */
#ifndef NETWORK_TEXT_H
#define NETWORK_TEXT_H

#include <functional>
#include <string>


bool FetchFfmpegText(const std::string& url, size_t limit, std::string* text,
	std::string* problem, const std::function<bool()>& stopping);

#endif // NETWORK_TEXT_H
