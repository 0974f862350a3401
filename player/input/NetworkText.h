/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A network address's text fetched through libavformat's own protocols, in
 * the decoder library (desktop/DecoderLibrary.h): the player reaches it as
 * FetchNetworkText() (input/NetworkStream.h).
 */
#ifndef NETWORK_TEXT_H
#define NETWORK_TEXT_H

#include <stdarg.h>

#include <functional>
#include <string>


struct AVDictionary;


bool FetchFfmpegText(const std::string& url, size_t limit, std::string* text,
	std::string* problem, const std::function<bool()>& stopping);

// Has libavformat check the certificate of url's server when it is an
// https:// address, or an http:// one that sends it on to one, as a browser
// does: against the authorities the file that
// SSL_CERT_FILE names holds, as OpenSSL's programs take it, else the
// system's. libavformat by itself takes any.
void CheckCertificates(const std::string& url, AVDictionary** options);

// Before an open of a network address; after it failed, why its server's
// certificate was refused, in a user's words, or null when it was not.
void ForgetCertificateProblem();
const char* CertificateProblem();

// FFmpeg prints its own notes to standard error, outside the player's
// one-line form: from the first call on, it says nothing, and what matters
// reaches the player as an error.
void QuietFfmpeg();

#endif // NETWORK_TEXT_H
