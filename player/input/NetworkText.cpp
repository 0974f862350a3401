/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/NetworkText.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <mutex>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}


namespace {

// As long as a stream's read waits for its server.
const char* const kTimeoutMicroseconds = "10000000";

// What libavformat's TLS (GnuTLS's, as Debian builds it) says when it refuses
// a server's certificate, and what the user is told of it.
const struct {
	const char* said;
	const char* problem;
} kCertificateProblems[] = {
	{"Peer certificate failed verification",
		"the server's certificate is not signed by an authority this machine trusts"},
	{"Unable to verify peer certificate", "the server's certificate cannot be verified"},
	{"The certificate's owner does not match hostname",
		"the server's certificate is for another name"},
};

// An open and what its TLS says are on the one thread.
thread_local const char* sCertificateProblem = nullptr;


void
KeepCertificateProblems(void*, int level, const char* format, va_list)
{
	if (level > AV_LOG_ERROR || format == nullptr)
		return;
	for (const auto& known : kCertificateProblems) {
		if (strstr(format, known.said) != nullptr)
			sCertificateProblem = known.problem;
	}
}


int
Stopping(void* stopping)
{
	return (*static_cast<const std::function<bool()>*>(stopping))() ? 1 : 0;
}

} // namespace


void
QuietFfmpeg()
{
	static std::once_flag once;
	std::call_once(once, []() { av_log_set_callback(KeepCertificateProblems); });
}


void
CheckCertificates(const std::string& url, AVDictionary** options)
{
	// An http:// station may send the player on to an https:// one.
	if (strncasecmp(url.c_str(), "http://", 7) != 0 && strncasecmp(url.c_str(), "https://", 8) != 0)
		return;
	av_dict_set(options, "tls_verify", "1", 0);
	const char* authorities = getenv("SSL_CERT_FILE");
	if (authorities != nullptr && authorities[0] != '\0')
		av_dict_set(options, "ca_file", authorities, 0);
}


void
ForgetCertificateProblem()
{
	sCertificateProblem = nullptr;
}


const char*
CertificateProblem()
{
	return sCertificateProblem;
}


bool
FetchFfmpegText(const std::string& url, size_t limit, std::string* text, std::string* problem,
	const std::function<bool()>& stopping)
{
	QuietFfmpeg();
	AVIOInterruptCB interrupt = {Stopping, const_cast<std::function<bool()>*>(&stopping)};
	AVDictionary* options = nullptr;
	av_dict_set(&options, "timeout", kTimeoutMicroseconds, 0);
	CheckCertificates(url, &options);
	AVIOContext* io = nullptr;
	ForgetCertificateProblem();
	int result = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, &interrupt, &options);
	av_dict_free(&options);
	if (result < 0 && CertificateProblem() != nullptr) {
		*problem = CertificateProblem();
		return false;
	}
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
