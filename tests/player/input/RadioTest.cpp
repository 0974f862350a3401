/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Internet radio through the built tunerider, from a station of the test's
 * own on the loopback address (test_station): an MP3 stream made here from
 * synthetic music, the station's titles interleaved with it.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "base/Clock.h"
#include "RunTunerider.h"
#include "SyntheticMusic.h"
#include "TestStation.h"
#include "Tmux.h"


namespace {

// Generous: a loaded machine under the sanitizers is slow.
const double kPatienceSeconds = 20;
const char* const kFirst = "Early Bird - Morning";
const char* const kSecond = "Night Owl - Evening";


bool
WaitFor(const std::function<bool()>& test)
{
	double until = MonotonicSeconds() + kPatienceSeconds;
	do {
		if (test())
			return true;
		usleep(20000);
	} while (MonotonicSeconds() < until);
	return false;
}


bool
Contains(const std::string& text, const std::string& part)
{
	return text.find(part) != std::string::npos;
}


// A port on the loopback address where nothing listens.
int
ClosedPort()
{
	int probe = socket(AF_INET, SOCK_STREAM, 0);
	struct sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	bind(probe, (struct sockaddr*)&address, sizeof(address));
	getsockname(probe, (struct sockaddr*)&address, &length);
	close(probe);
	return ntohs(address.sin_port);
}


class Radio : public testing::Test {
protected:
	Radio() :
		tunerider(settings.Path())
	{
		EXPECT_EQ(0,
			tunerider.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool", "true"})
				.status);
		WriteSoundFile(files / "music.wav", SyntheticMusic(4, 44100), 2, 44100,
			SF_FORMAT_WAV | SF_FORMAT_PCM_16);
		EXPECT_TRUE(EncodeStationMp3(files / "music.wav", files / "music.mp3"));
	}

	// The station's options: the music at 128 kb/s, a title every so many
	// seconds, the first second at once as stations send it; and more.
	std::vector<std::string> Station(double titleSeconds, const std::vector<std::string>& more = {})
	{
		std::vector<std::string> arguments = {"--file", files / "music.mp3", "--rate", "16000",
			"--metaint", "8000", "--burst", "16000", "--titles",
			std::string(kFirst) + "|" + kSecond, "--title-bytes",
			std::to_string((long)(titleSeconds * 16000))};
		arguments.insert(arguments.end(), more.begin(), more.end());
		return arguments;
	}

	// Plays what is named at pace until the station's first title shows, then
	// ends it as Ctrl-C would, with nothing said.
	void ExpectPlays(const std::string& named)
	{
		tunerider.Start({"--realtime", "--sound", "none", "--titles", named});
		EXPECT_TRUE(WaitFor([&]() {
			return Contains(
				tunerider.OutputSoFar(), std::string("\tTuneRider - ") + kFirst + " - ");
		})) << tunerider.OutputSoFar();
		kill(tunerider.Pid(), SIGINT);
		RunResult result = tunerider.Finish();
		EXPECT_EQ(130, result.status);
		EXPECT_EQ("", result.err);
	}

	ScratchFolder files;
	ScratchFolder settings;
	Tunerider tunerider;
};

} // namespace


// The station's titles are the songs: the first names the stream from its
// first block, and each that follows is a song change mid-stream, the bars
// moving on through it.
TEST_F(Radio, TitlesChangeTheSongMidStream)
{
	TestStation station(Station(1.5));
	tunerider.Start({"--realtime", "--sound", "none", "--titles", station.Url("/stream")});
	std::string first = std::string("\tTuneRider - ") + kFirst + " - ";
	std::string second = std::string("\tTuneRider - ") + kSecond + " - ";
	// Round once: the first title, the second, and the first again.
	EXPECT_TRUE(WaitFor([&]() {
		std::string out = tunerider.OutputSoFar();
		size_t at = out.find(second);
		return at != std::string::npos && out.find(first, at) != std::string::npos;
	})) << tunerider.OutputSoFar();
	kill(tunerider.Pid(), SIGINT);
	RunResult result = tunerider.Finish();
	EXPECT_EQ(130, result.status) << result.err;
	EXPECT_EQ("", result.err);
	std::vector<std::string> lines = Lines(result.out);
	ASSERT_GE(lines.size(), 3u);
	EXPECT_EQ(0u, lines[0].find("1" + first)) << lines[0];
	// The music moves the bars between the changes.
	int shown = 0;
	for (const std::string& line : lines)
		shown += Contains(line, second);
	EXPECT_GE(shown, 3) << result.out;
	// The second title names the sound from the station's 24000th byte on,
	// 1.5 s in at 128 kb/s: the song changes at that block, give or take
	// the demuxer's read of 1024 bytes and the decoder's first frames.
	const double kExpectedBlock = 1.5 * 44100 / 1024;
	for (const std::string& line : lines) {
		if (Contains(line, second)) {
			EXPECT_NEAR(kExpectedBlock, atoi(line.c_str()), 4) << result.out;
			break;
		}
	}
}


// A station whose connection drops is connected to again, said once, and
// plays on with its titles.
TEST_F(Radio, ADroppedConnectionComesBack)
{
	TestStation station(Station(1, {"--drop-after", "40000"}));
	tunerider.Start({"--realtime", "--sound", "none", "--titles", station.Url("/stream")});
	ASSERT_TRUE(station.WaitForLine("dropped", 1, kPatienceSeconds)) << tunerider.OutputSoFar();
	ASSERT_TRUE(station.WaitForLine("connection /stream", 2, kPatienceSeconds))
		<< tunerider.OutputSoFar();
	// Both titles come again over the new connection.
	size_t before = tunerider.OutputSoFar().size();
	EXPECT_TRUE(WaitFor([&]() {
		std::string after = tunerider.OutputSoFar().substr(before);
		return Contains(after, std::string(" - ") + kFirst + " - ")
			&& Contains(after, std::string(" - ") + kSecond + " - ");
	})) << tunerider.OutputSoFar().substr(before);
	kill(tunerider.Pid(), SIGINT);
	RunResult result = tunerider.Finish();
	EXPECT_EQ(130, result.status);
	EXPECT_EQ(
		"tunerider: " + station.Url("/stream") + ": the connection dropped; connecting again\n",
		result.err);
}


// A station that drops and then refuses every new connection is tried
// again a few times, each wait longer, said once, then given up with a line
// of its own; the list goes on to the next song.
TEST_F(Radio, AStationThatDoesNotComeBackIsGivenUp)
{
	TestStation station(Station(30, {"--drop-after", "40000", "--refuse-after-drop", "1"}));
	WriteSoundFile(files / "after.wav", Sine(440, 0.5, 22050, 2, 44100), 2, 44100,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16, "After");
	WriteFile(files / "list.m3u", station.Url("/stream") + "\nafter.wav\n");
	tunerider.Start({"--realtime", "--sound", "none", "--titles", files / "list.m3u"});
	ASSERT_TRUE(station.WaitForLine("dropped", 1, kPatienceSeconds)) << tunerider.OutputSoFar();
	double dropped = MonotonicSeconds();
	RunResult result = tunerider.Finish();
	// The waits between the tries, backing off, add up to seven seconds and
	// a half.
	EXPECT_GE(MonotonicSeconds() - dropped, 7.0);
	std::string url = station.Url("/stream");
	EXPECT_EQ("tunerider: " + url + ": the connection dropped; connecting again\ntunerider: " + url
			+ ": the connection dropped and could not be made again (Connection refused)\n",
		result.err);
	EXPECT_TRUE(Contains(result.out, std::string("\tTuneRider - ") + kFirst + " - ")) << result.out;
	EXPECT_TRUE(Contains(result.out, "\tTuneRider - After - ")) << result.out;
	EXPECT_EQ(1, result.status);
	EXPECT_EQ(std::vector<std::string>({"connection /stream", "dropped"}), station.Lines());
}


// A station over https:// plays when its certificate is signed by an
// authority that SSL_CERT_FILE names, whether named so or reached from an
// http:// address that sends the player on; one this machine does not
// trust, or one for another name, is one line.
TEST_F(Radio, AnHttpsStationPlaysWhenItsCertificateIsTrusted)
{
	ASSERT_TRUE(MakeStationCertificate(files.Path()));
	TestStation station(
		Station(30, {"--cert", files / "server.pem", "--key", files / "server.key"}));
	std::string url = station.Url("/stream", "https");
	// An http:// address that sends the player on to the https:// one.
	TestStation moved(Station(30, {"--moved", url}));
	struct {
		std::string authorities;
		std::string url;
		std::string problem;
	} refused[] = {
		{"", url, "the server's certificate is not signed by an authority this machine trusts"},
		{"", moved.Url("/stream"),
			"the server's certificate is not signed by an authority this machine trusts"},
		{files / "ca.pem", "https://localhost:" + std::to_string(station.Port()) + "/stream",
			"the server's certificate is for another name"},
	};
	for (const auto& item : refused) {
		SCOPED_TRACE(item.url);
		ChangeEnvironment({{"SSL_CERT_FILE", item.authorities}});
		RunResult result = tunerider.Run({"--fast", "--titles", item.url});
		EXPECT_EQ(1, result.status);
		EXPECT_EQ("tunerider: " + item.url + ": " + item.problem + "\n", result.err);
		EXPECT_FALSE(Contains(result.out, kFirst)) << result.out;
	}

	ChangeEnvironment({{"SSL_CERT_FILE", files / "ca.pem"}});
	for (const std::string& trusted : {url, moved.Url("/stream")}) {
		SCOPED_TRACE(trusted);
		ExpectPlays(trusted);
	}
	ChangeEnvironment({{"SSL_CERT_FILE", ""}});
}


// A station as its list names it, as stations give them out: a .pls, or a
// .m3u with its comments, saved or at the station's own address.
TEST_F(Radio, AStationsListPlays)
{
	TestStation station(Station(30, {"--list", "listen.pls"}));
	WriteFile(files / "station.pls",
		"[playlist]\nNumberOfEntries=1\nFile1=" + station.Url("/stream")
			+ "\nTitle1=Test Station\nLength1=-1\nVersion=2\n");
	WriteFile(files / "station.m3u",
		"#EXTM3U\n#EXTINF:-1,Test Station\n" + station.Url("/stream") + "\n");
	for (const std::string& named :
		{files / "station.pls", files / "station.m3u", station.Url("/listen.pls")}) {
		SCOPED_TRACE(named);
		ExpectPlays(named);
	}
}


// A station that sends no title of its own is called by its name.
TEST_F(Radio, AStationWithoutTitlesIsCalledByItsName)
{
	TestStation station(Station(30, {"--titles", ""}));
	tunerider.Start({"--realtime", "--sound", "none", "--titles", station.Url("/stream")});
	EXPECT_TRUE(WaitFor([&]() {
		return Contains(tunerider.OutputSoFar(), "\tTuneRider - Test Station - ");
	})) << tunerider.OutputSoFar();
	kill(tunerider.Pid(), SIGINT);
	EXPECT_EQ(130, tunerider.Finish().status);
}


// An address that is not there, or where nothing answers, is one line, and
// the list goes on.
TEST_F(Radio, AStationThatIsNotThereIsOneLine)
{
	TestStation station(Station(30));
	std::string missing = station.Url("/missing");
	std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/stream";
	WriteSoundFile(files / "after.wav", Sine(440, 0.5, 22050, 2, 44100), 2, 44100,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16, "After");
	WriteFile(files / "list.m3u", missing + "\n" + refused + "\nafter.wav\n");
	RunResult result = tunerider.Run({"--fast", "--titles", files / "list.m3u"});
	EXPECT_EQ(0, result.status);
	EXPECT_EQ("tunerider: " + missing + ": Server returned 404 Not Found\ntunerider: " + refused
			+ ": Connection refused\n",
		result.err);
	EXPECT_TRUE(Contains(result.out, "\tTuneRider - After - ")) << result.out;
}


// On a terminal, the status line says the stream is buffering while it
// fills, then shows the time the song has played, its length unknown; a
// dropped connection is a line above it, and once the stream plays again
// the status line says nothing of it.
TEST_F(Radio, TheStatusLineShowsBufferingThenTheTime)
{
	// No burst: the first second of sound takes a second to come.
	TestStation station(Station(30, {"--burst", "0", "--drop-after", "48000"}));
	TmuxServer tmux;
	ASSERT_EQ(0, tmux.Start({TuneriderPath(), "--settings-dir", settings.Path(), "--sound",
		"none", station.Url("/stream")}));
	EXPECT_TRUE(tmux.WaitForScreen("buffering")) << tmux.Screen();
	EXPECT_TRUE(tmux.WaitForScreen("0:02 / -:--")) << tmux.Screen();
	EXPECT_FALSE(Contains(tmux.Screen(), "buffering")) << tmux.Screen();
	ASSERT_TRUE(station.WaitForLine("connection /stream", 2, kPatienceSeconds));
	EXPECT_TRUE(tmux.WaitForScreen("0:06 / -:--")) << tmux.Screen();
	std::string screen = tmux.Screen();
	EXPECT_TRUE(Contains(screen, "the connection dropped; connecting again")) << screen;
	EXPECT_FALSE(Contains(screen, "buffering")) << screen;
	EXPECT_FALSE(Contains(screen, "  connecting again")) << screen;
	tmux.SendKeys({"q"});
}
