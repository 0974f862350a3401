/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Runs the test radio station (test_station) on the loopback address and
 * reads what it says; stopped by its pid.
 */
#ifndef TEST_STATION_H
#define TEST_STATION_H

#include <sys/types.h>

#include <string>
#include <vector>


// Encodes the sound file from as an MP3 stream at 128 kb/s (16000 bytes a
// second) into to, with FFmpeg's command-line tool, as a station sends one:
// no tags, no header of its length. False when it could not.
bool EncodeStationMp3(const std::string& from, const std::string& to);

// Makes, with OpenSSL's command-line tool, a throwaway authority
// (folder/ca.pem) and a certificate it signed for 127.0.0.1 (folder/server.pem,
// its key folder/server.key), for test_station's --cert and --key. False when
// it could not.
bool MakeStationCertificate(const std::string& folder);


class TestStation {
public:
	// Starts the station with arguments (test_station's options) and waits
	// until it listens; throws when it cannot.
	explicit TestStation(const std::vector<std::string>& arguments);
	~TestStation();

	TestStation(const TestStation&) = delete;
	TestStation& operator=(const TestStation&) = delete;

	int Port() const { return fPort; }
	// http://127.0.0.1:PORT/path, or https:// for a station started with
	// --cert.
	std::string Url(const std::string& path, const std::string& scheme = "http") const;

	// Whether the station said line (as "connection /stream" or "dropped")
	// count times within seconds.
	bool WaitForLine(const std::string& line, int count, double seconds);
	// The lines said so far.
	std::vector<std::string> Lines();

private:
	void _Read(int milliseconds);

	pid_t fPid;
	int fOutput;
	int fPort;
	std::string fRead;
	std::vector<std::string> fLines;
};

#endif // TEST_STATION_H
