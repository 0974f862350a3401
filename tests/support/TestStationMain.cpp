/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A small internet radio station on the loopback address, as Icecast and
 * Shoutcast serve one: a sound file sent over and over at its own pace, with
 * the station's titles interleaved every so many bytes for a client that asks
 * for them (Icy-MetaData: 1). Any other path is 404 Not Found.
 *
 *   test_station --file F --type MIME --rate BYTES_PER_SECOND [--metaint N]
 *                [--titles A|B|C --title-bytes N] [--drop-after N] [--burst N]
 *                [--list NAME] [--refuse-after-drop 1] [--cert PEM --key PEM]
 *                [--moved URL]
 *
 * It prints "port N" once it listens, then "connection PATH" for each
 * request and "dropped" when it cut a connection; each line is flushed.
 * --drop-after cuts the first connection after that many bytes of sound,
 * as a station whose network failed; the ones after it play on, or, with
 * --refuse-after-drop, are refused, as a station that went away. --list
 * serves a .pls at /NAME that names the stream. --cert and --key serve it
 * all over TLS (https://) with that certificate. --moved answers /stream
 * with a redirect to URL, as a station that moved to https:// does.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


namespace {

struct Station {
	std::string sound;
	std::string type = "audio/mpeg";
	long rate = 16000;
	long metaint = 0;
	std::vector<std::string> titles;
	long titleBytes = 0;
	long dropAfter = -1;
	long burst = 0;
	std::string list;
	bool refuseAfterDrop = false;
	std::string certificate;
	std::string key;
	std::string moved;
	int port = 0;
};

Station sStation;
std::atomic<bool> sDropped(false);
std::mutex sPrinting;
int sListener = -1;
SSL_CTX* sTls = nullptr;


// A client's connection, in the clear or over TLS.
struct Client {
	int socket = -1;
	SSL* tls = nullptr;

	~Client()
	{
		if (tls != nullptr)
			SSL_free(tls);
		close(socket);
	}

	ssize_t Receive(char* bytes, size_t size)
	{
		if (tls == nullptr)
			return recv(socket, bytes, size, 0);
		int got = SSL_read(tls, bytes, (int)size);
		return got > 0 ? got : -1;
	}
};


void
Say(const std::string& line)
{
	std::lock_guard<std::mutex> lock(sPrinting);
	fprintf(stdout, "%s\n", line.c_str());
	fflush(stdout);
}


bool
SendAll(Client& client, const char* bytes, size_t size)
{
	while (size > 0) {
		ssize_t sent = client.tls != nullptr ? SSL_write(client.tls, bytes, (int)size)
											 : send(client.socket, bytes, size, MSG_NOSIGNAL);
		if (sent <= 0)
			return false;
		bytes += sent;
		size -= sent;
	}
	return true;
}


void
SleepSeconds(double seconds)
{
	struct timespec wait;
	wait.tv_sec = (time_t)seconds;
	wait.tv_nsec = (long)((seconds - (double)wait.tv_sec) * 1e9);
	nanosleep(&wait, nullptr);
}


double
Now()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec + now.tv_nsec / 1e9;
}


// The metadata block that follows each metaint bytes: its length in 16-byte
// units, then the text padded with zeros; a lone zero when nothing changed.
std::string
MetadataBlock(const std::string& title, std::string* lastSent)
{
	if (title == *lastSent)
		return std::string(1, '\0');
	*lastSent = title;
	std::string text = "StreamTitle='" + title + "';StreamUrl='';";
	size_t units = (text.size() + 15) / 16;
	text.resize(units * 16, '\0');
	return std::string(1, (char)units) + text;
}


void
Serve(int socket, std::string sound)
{
	Client client;
	client.socket = socket;
	if (sTls != nullptr) {
		client.tls = SSL_new(sTls);
		// A client that does not trust the certificate gives up here.
		if (client.tls == nullptr || SSL_set_fd(client.tls, socket) != 1
			|| SSL_accept(client.tls) != 1) {
			Say("handshake failed");
			return;
		}
	}
	std::string request;
	char bytes[1024];
	while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
		ssize_t got = client.Receive(bytes, sizeof(bytes));
		if (got <= 0)
			return;
		request.append(bytes, got);
	}
	std::string method;
	std::string path;
	std::istringstream(request) >> method >> path;
	Say("connection " + path);
	bool metadata = false;
	std::istringstream lines(request);
	std::string line;
	while (std::getline(lines, line)) {
		if (strncasecmp(line.c_str(), "icy-metadata:", 13) == 0 && atoi(line.c_str() + 13) == 1)
			metadata = true;
	}

	if (!sStation.list.empty() && path == "/" + sStation.list) {
		std::string body = "[playlist]\nNumberOfEntries=1\nFile1=http://127.0.0.1:"
			+ std::to_string(sStation.port) + "/stream\nTitle1=Test Station\nVersion=2\n";
		std::string head = "HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\nContent-Length: "
			+ std::to_string(body.size()) + "\r\n\r\n";
		SendAll(client, (head + body).data(), head.size() + body.size());
		return;
	}
	if (!sStation.moved.empty() && path == "/stream") {
		std::string moved =
			"HTTP/1.0 302 Found\r\nLocation: " + sStation.moved + "\r\nContent-Length: 0\r\n\r\n";
		SendAll(client, moved.data(), moved.size());
		return;
	}
	if (path != "/stream") {
		const char* missing = "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n"
							  "Content-Length: 10\r\n\r\nnot here\r\n";
		SendAll(client, missing, strlen(missing));
		return;
	}

	std::string head = "HTTP/1.0 200 OK\r\nContent-Type: " + sStation.type
		+ "\r\nicy-name: Test Station\r\nicy-br: 128\r\nCache-Control: no-cache\r\n";
	bool interleave = metadata && sStation.metaint > 0;
	if (interleave)
		head += "icy-metaint: " + std::to_string(sStation.metaint) + "\r\n";
	head += "\r\n";
	if (!SendAll(client, head.data(), head.size()))
		return;

	bool dropping = sStation.dropAfter >= 0 && !sDropped.exchange(true);
	std::string lastSent;
	long sent = 0;
	long untilMetadata = sStation.metaint;
	size_t at = 0;
	double start = Now();
	// A tenth of a second at a time, at the station's pace after the burst.
	long piece = sStation.rate / 10 > 0 ? sStation.rate / 10 : 1;
	for (;;) {
		double due = start + (double)(sent - sStation.burst) / sStation.rate;
		if (sent >= sStation.burst && due > Now())
			SleepSeconds(due - Now());
		std::string out;
		long left = piece;
		while (left > 0) {
			long take = left;
			if (interleave && take > untilMetadata)
				take = untilMetadata;
			if (dropping && sent + take > sStation.dropAfter)
				take = sStation.dropAfter - sent;
			if ((size_t)take > sound.size() - at)
				take = (long)(sound.size() - at);
			if (take <= 0 && dropping && sent >= sStation.dropAfter)
				break;
			out.append(sound, at, take);
			at = (at + take) % sound.size();
			sent += take;
			left -= take;
			if (interleave && (untilMetadata -= take) == 0) {
				untilMetadata = sStation.metaint;
				std::string title;
				if (!sStation.titles.empty()) {
					long turn = sStation.titleBytes > 0 ? sent / sStation.titleBytes : 0;
					title = sStation.titles[turn % sStation.titles.size()];
				}
				out += MetadataBlock(title, &lastSent);
			}
		}
		if (!SendAll(client, out.data(), out.size()))
			break;
		if (dropping && sent >= sStation.dropAfter) {
			// As a network that fails: no goodbye, the connection reset.
			struct linger abrupt = {1, 0};
			setsockopt(client.socket, SOL_SOCKET, SO_LINGER, &abrupt, sizeof(abrupt));
			// Gone for good: what connects from now on is refused.
			if (sStation.refuseAfterDrop)
				shutdown(sListener, SHUT_RDWR);
			Say("dropped");
			break;
		}
	}
}


std::vector<std::string>
Split(const std::string& text, char separator)
{
	std::vector<std::string> parts;
	std::string part;
	std::istringstream in(text);
	while (std::getline(in, part, separator))
		parts.push_back(part);
	return parts;
}

} // namespace


int
main(int argc, char** argv)
{
	for (int i = 1; i + 1 < argc; i += 2) {
		std::string name = argv[i];
		std::string value = argv[i + 1];
		if (name == "--file")
			sStation.sound = value;
		else if (name == "--type")
			sStation.type = value;
		else if (name == "--rate")
			sStation.rate = atol(value.c_str());
		else if (name == "--metaint")
			sStation.metaint = atol(value.c_str());
		else if (name == "--titles")
			sStation.titles = Split(value, '|');
		else if (name == "--title-bytes")
			sStation.titleBytes = atol(value.c_str());
		else if (name == "--drop-after")
			sStation.dropAfter = atol(value.c_str());
		else if (name == "--burst")
			sStation.burst = atol(value.c_str());
		else if (name == "--list")
			sStation.list = value;
		else if (name == "--refuse-after-drop")
			sStation.refuseAfterDrop = value == "1";
		else if (name == "--cert")
			sStation.certificate = value;
		else if (name == "--key")
			sStation.key = value;
		else if (name == "--moved")
			sStation.moved = value;
		else {
			fprintf(stderr, "test_station: unknown option %s\n", name.c_str());
			return 2;
		}
	}
	std::ifstream file(sStation.sound, std::ios::binary);
	std::string sound((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	if (sound.empty() || sStation.rate <= 0) {
		fprintf(stderr, "test_station: no sound to send in '%s'\n", sStation.sound.c_str());
		return 2;
	}

	// A client that goes away is a send that fails, not the station's end.
	signal(SIGPIPE, SIG_IGN);
	if (!sStation.certificate.empty()) {
		sTls = SSL_CTX_new(TLS_server_method());
		if (sTls == nullptr
			|| SSL_CTX_use_certificate_chain_file(sTls, sStation.certificate.c_str()) != 1
			|| SSL_CTX_use_PrivateKey_file(sTls, sStation.key.c_str(), SSL_FILETYPE_PEM) != 1) {
			fprintf(stderr, "test_station: cannot serve TLS with '%s' and '%s'\n",
				sStation.certificate.c_str(), sStation.key.c_str());
			return 2;
		}
	}
	int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sListener = listener;
	int yes = 1;
	setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
	struct sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	address.sin_port = 0;
	socklen_t length = sizeof(address);
	if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof(address)) != 0
		|| listen(listener, 16) != 0
		|| getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
		perror("test_station");
		return 1;
	}
	sStation.port = ntohs(address.sin_port);
	Say("port " + std::to_string(sStation.port));
	for (;;) {
		int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
		if (client < 0 && sStation.refuseAfterDrop && sDropped.load()) {
			// Shut: the connections that play go on.
			for (;;)
				pause();
		}
		if (client < 0)
			continue;
		std::thread(Serve, client, sound).detach();
	}
}
