/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * tunerider's media player server on a private session bus, as the desktop's
 * remotes use it: playerctl, dbus-send and dbus-monitor, against the server
 * of the built desktop library with a playback of the test's own behind it
 * (mpris_player_stub), which records what was asked of it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <memory>
#include <sstream>

#include "base/Clock.h"
#include "MprisPlayerStub.h"
#include "PulseServer.h"
#include "RunTunerider.h"
#include "SessionBus.h"
#include "SyntheticMusic.h"
#include "TestStation.h"


namespace {

// Generous: a loaded machine under the sanitizers is slow.
const double kPatienceSeconds = 20;
const char* const kBusName = "org.mpris.MediaPlayer2.tunerider";
const char* const kPath = "/org/mpris/MediaPlayer2";
const char* const kTrack = "/org/pennonscope/tunerider/track/1";
// U+FFFD, for a byte that starts no character.
const std::string kUnreadable = "\xEF\xBF\xBD";


// A program of the machine's, its output to files; stopped by its pid when it
// has not ended.
class Program {
public:
	Program(const std::vector<std::string>& arguments) :
		fOut(fFiles / "out"),
		fErr(fFiles / "err")
	{
		std::vector<std::string> copy = arguments;
		std::vector<char*> argv;
		for (std::string& argument : copy)
			argv.push_back(&argument[0]);
		argv.push_back(nullptr);
		fPid = fork();
		if (fPid == 0) {
			int nothing = open("/dev/null", O_RDONLY);
			dup2(nothing, 0);
			int out = open(fOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			int err = open(fErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			dup2(out, 1);
			dup2(err, 2);
			execvp(argv[0], argv.data());
			_exit(127);
		}
	}

	~Program()
	{
		if (fPid <= 0)
			return;
		kill(fPid, SIGTERM);
		waitpid(fPid, nullptr, 0);
	}

	std::string OutputSoFar() const { return ReadFile(fOut); }

	// Waits for it to end, at most a minute; what it wrote and its status.
	RunResult Finish()
	{
		RunResult result;
		int status = 0;
		for (int waited = 0; waited < 6000 && waitpid(fPid, &status, WNOHANG) == 0; waited++)
			usleep(10000);
		if (waitpid(fPid, &status, WNOHANG) == 0) {
			kill(fPid, SIGKILL);
			waitpid(fPid, &status, 0);
		}
		fPid = -1;
		result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
		result.out = ReadFile(fOut);
		result.err = ReadFile(fErr);
		return result;
	}

private:
	ScratchFolder fFiles;
	std::string fOut;
	std::string fErr;
	pid_t fPid;
};


RunResult
Playerctl(const std::vector<std::string>& arguments)
{
	std::vector<std::string> all = {"playerctl", "--player=tunerider"};
	all.insert(all.end(), arguments.begin(), arguments.end());
	return RunProgram(all);
}


// A property of the root or player interface, as dbus-send prints its value.
std::string
Property(const std::string& interface, const std::string& name,
	const std::string& busName = kBusName)
{
	RunResult got = RunProgram({"dbus-send", "--session", "--print-reply=literal",
		"--dest=" + busName, kPath, "org.freedesktop.DBus.Properties.Get",
		"string:org.mpris.MediaPlayer2" + interface, "string:" + name});
	return got.status == 0 ? got.out : "failed: " + got.err;
}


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


// A song of three, with tags, playing.
const char* const kSong[] = {
	"set status playing",
	"set count 3",
	"set index 1",
	"set length 180000000",
	"set title Second Song",
	"set artist The Band",
	"set album The Album",
	"set url file:///music/second.flac",
	"set volume 0.5",
	"set canNext true",
	"set canPrevious true",
	"set canSeek true",
	"position 12000000",
	"changed",
};


class MediaPlayer : public testing::Test {
protected:
	MediaPlayer() { bus.Export(); }

	~MediaPlayer() override { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

	// The stub, once its name is on the bus, playing kSong.
	std::unique_ptr<MprisPlayerStub> StartPlaying()
	{
		std::unique_ptr<MprisPlayerStub> player(new MprisPlayerStub);
		EXPECT_TRUE(player->OnBus());
		for (const char* command : kSong)
			player->Send(command);
		EXPECT_TRUE(WaitFor([]() { return Playerctl({"status"}).out == "Playing\n"; }))
			<< RunProgram({"playerctl", "--list-all"}).out;
		return player;
	}

	SessionBus bus;
};

} // namespace


// What a remote reads is what the playback says, in the types MPRIS gives
// each property.
TEST_F(MediaPlayer, RemotesReadWhatIsPlaying)
{
	std::unique_ptr<MprisPlayerStub> player = StartPlaying();
	struct {
		std::vector<std::string> playerctl;
		const char* expected;
	} reads[] = {
		{{"status"}, "Playing\n"},
		{{"metadata", "xesam:title"}, "Second Song\n"},
		{{"metadata", "xesam:artist"}, "The Band\n"},
		{{"metadata", "xesam:album"}, "The Album\n"},
		{{"metadata", "xesam:url"}, "file:///music/second.flac\n"},
		{{"metadata", "mpris:length"}, "180000000\n"},
		{{"metadata", "mpris:trackid"}, "'/org/pennonscope/tunerider/track/1'\n"},
		{{"metadata", "--format", "{{duration(position)}} of {{duration(mpris:length)}}"},
			"0:12 of 3:00\n"},
		{{"volume"}, "0.500000\n"},
		{{"loop"}, "None\n"},
		{{"shuffle"}, "Off\n"},
	};
	for (const auto& read : reads) {
		RunResult got = Playerctl(read.playerctl);
		EXPECT_EQ(0, got.status) << read.playerctl[0] << ": " << got.err;
		EXPECT_EQ(read.expected, got.out) << read.playerctl.back();
	}

	struct {
		const char* interface;
		const char* name;
		const char* expected;
	} properties[] = {
		{"", "Identity", "TuneRider"},
		{"", "CanQuit", "true"},
		{"", "CanRaise", "false"},
		{"", "HasTrackList", "false"},
		{".Player", "Rate", "double 1"},
		{".Player", "MinimumRate", "double 1"},
		{".Player", "MaximumRate", "double 1"},
		{".Player", "CanGoNext", "true"},
		{".Player", "CanGoPrevious", "true"},
		{".Player", "CanPlay", "true"},
		{".Player", "CanPause", "true"},
		{".Player", "CanSeek", "true"},
		{".Player", "CanControl", "true"},
		{".Player", "Position", "int64 12000000"},
	};
	for (const auto& property : properties) {
		std::string got = Property(property.interface, property.name);
		EXPECT_TRUE(Contains(got, property.expected)) << property.name << ": " << got;
	}

	// The schemes it opens, as a word each.
	std::istringstream schemes(Property("", "SupportedUriSchemes"));
	std::vector<std::string> words{
		std::istream_iterator<std::string>(schemes), std::istream_iterator<std::string>()};
	EXPECT_EQ(
		std::vector<std::string>({"variant", "array", "[", "file", "http", "https", "]"}), words);

	// The artist is a list, as MPRIS has it.
	RunResult metadata = RunProgram({"dbus-send", "--session", "--print-reply", "--dest=" + std::string(kBusName),
		kPath, "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
		"string:Metadata"});
	size_t artist = metadata.out.find("\"xesam:artist\"");
	ASSERT_NE(std::string::npos, artist) << metadata.out;
	std::string entry = metadata.out.substr(artist, metadata.out.find("dict entry", artist) - artist);
	EXPECT_TRUE(Contains(entry, "array [") && Contains(entry, "string \"The Band\"")) << entry;
	EXPECT_TRUE(Contains(metadata.out, "object path \"/org/pennonscope/tunerider/track/1\""))
		<< metadata.out;

	// Muted is silent to a remote; with nothing to play there is no track.
	player->Send("set muted true");
	player->Send("set count 0");
	player->Send("set status stopped");
	player->Send("set canSeek false");
	EXPECT_EQ("0.000000\n", Playerctl({"volume"}).out);
	EXPECT_EQ("Stopped\n", Playerctl({"status"}).out);
	std::string none = Property(".Player", "Metadata");
	EXPECT_TRUE(Contains(none, "/org/mpris/MediaPlayer2/TrackList/NoTrack")) << none;
	EXPECT_FALSE(Contains(none, "xesam:")) << none;
	EXPECT_EQ("", Playerctl({"metadata", "xesam:title"}).out);
	EXPECT_TRUE(Contains(Property(".Player", "CanPlay"), "false"));

	std::string errors;
	EXPECT_EQ(0, player->Quit(&errors));
	EXPECT_EQ("", errors);
}


// Each remote's request reaches the playback as the one call it means, and
// only when the playback can do it.
TEST_F(MediaPlayer, RemotesAskThePlaybackForWhatTheyMean)
{
	std::unique_ptr<MprisPlayerStub> player = StartPlaying();
	// playerctl asks for nothing it sees the player cannot do; a remote
	// that asks all the same is ignored.
	auto call = [](const std::string& method, const std::vector<std::string>& arguments = {}) {
		std::vector<std::string> command = {"dbus-send", "--session", "--print-reply",
			"--dest=" + std::string(kBusName), kPath, "org.mpris.MediaPlayer2.Player." + method};
		command.insert(command.end(), arguments.begin(), arguments.end());
		return command;
	};
	std::vector<std::string> quit = {"dbus-send", "--session", "--print-reply",
		"--dest=" + std::string(kBusName), kPath, "org.mpris.MediaPlayer2.Quit"};
	struct {
		std::vector<std::string> command;
		std::vector<std::string> requests;
		// A state for this case alone, and the one to go back to after it.
		const char* before = nullptr;
		const char* after = nullptr;
	} cases[] = {
		{{"playerctl", "play-pause"}, {"TogglePause"}},
		{{"playerctl", "play"}, {"SetPaused false"}},
		{{"playerctl", "pause"}, {"SetPaused true"}},
		{{"playerctl", "stop"}, {"SetPaused true", "SeekTo 0"}},
		{{"playerctl", "next"}, {"Next"}},
		{{"playerctl", "previous"}, {"Previous"}},
		{{"playerctl", "position", "30"}, {"SeekTo 30000000"}},
		{{"playerctl", "position", "5+"}, {"SeekBy 5000000"}},
		{{"playerctl", "position", "5-"}, {"SeekBy -5000000"}},
		// Past the end is the next song.
		{{"playerctl", "position", "200+"}, {"Next"}},
		{{"playerctl", "volume", "0.3"}, {"SetVolume 0.300"}},
		{{"playerctl", "volume", "1.5"}, {"SetVolume 1.000"}},
		{{"playerctl", "loop", "Playlist"}, {"SetLoop true"}},
		{{"playerctl", "loop", "None"}, {"SetLoop false"}},
		{{"playerctl", "shuffle", "On"}, {"SetShuffle true"}},
		{{"playerctl", "shuffle", "Off"}, {"SetShuffle false"}},
		// About another song than the one playing: out of date.
		{call("SetPosition", {"objpath:/org/pennonscope/tunerider/track/0", "int64:30000000"}),
			{}},
		{call("SetPosition", {"objpath:" + std::string(kTrack), "int64:30000000"}),
			{"SeekTo 30000000"}},
		{{"playerctl", "position", "400"}, {}},
		{call("Next"), {}, "set canNext false", "set canNext true"},
		{call("Seek", {"int64:5000000"}), {}, "set canSeek false", "set canSeek true"},
		{call("SetPosition", {"objpath:" + std::string(kTrack), "int64:5000000"}), {},
			"set canSeek false", "set canSeek true"},
		{quit, {"Quit"}},
	};
	for (const auto& item : cases) {
		if (item.before != nullptr)
			player->Send(item.before);
		std::vector<std::string> command = item.command;
		if (command[0] == "playerctl")
			command.insert(command.begin() + 1, "--player=tunerider");
		RunResult result = RunProgram(command);
		EXPECT_EQ(0, result.status) << command.back() << ": " << result.err;
		// Each call is answered once the playback was asked.
		EXPECT_EQ(item.requests, player->Requests()) << command.back();
		if (item.after != nullptr)
			player->Send(item.after);
	}

	// A remote opens a station, or a file of this machine by its path; any
	// other address is refused, and asks the playback nothing.
	struct {
		const char* uri;
		std::vector<std::string> requests;
	} opens[] = {
		{"http://127.0.0.1:8000/stream", {"Open http://127.0.0.1:8000/stream"}},
		{"HTTPS://radio.example/listen.pls", {"Open HTTPS://radio.example/listen.pls"}},
		{"file:///music/other%20song%c3%a9.flac", {"Open /music/other song\xc3\xa9.flac"}},
		{"file://localhost/music/a%2fb.flac", {"Open /music/a/b.flac"}},
		{"file://otherhost/music/other.flac", {}},
		{"file:///music/cut%0", {}},
		{"file:///music/nul%00.flac", {}},
		{"ftp://127.0.0.1/song.flac", {}},
		{"/music/other.flac", {}},
	};
	for (const auto& item : opens) {
		RunResult open = Playerctl({"open", item.uri});
		EXPECT_EQ(item.requests.empty(), open.status != 0) << item.uri << ": " << open.err;
		if (item.requests.empty()) {
			EXPECT_TRUE(Contains(open.err, "NotSupported")) << item.uri << ": " << open.err;
		}
		EXPECT_EQ(item.requests, player->Requests()) << item.uri;
	}
	EXPECT_TRUE(Contains(RunProgram({"dbus-send", "--session", "--print-reply",
							  "--dest=" + std::string(kBusName), kPath,
							  "org.mpris.MediaPlayer2.Player.LoopStatus"})
							 .err,
		"UnknownMethod"));
	RunResult track = Playerctl({"loop", "Track"});
	EXPECT_NE(0, track.status);
	EXPECT_EQ(std::vector<std::string>(), player->Requests());

	std::string errors;
	EXPECT_EQ(0, player->Quit(&errors));
	EXPECT_EQ("", errors);
}


// Offsets and places as large as an int64 holds, either way: past the end
// is the next song (the end when there is none), before the start is the
// start, and a place outside the song is ignored.
TEST_F(MediaPlayer, SeeksOfAnySizeStopAtTheSongsEnds)
{
	std::unique_ptr<MprisPlayerStub> player = StartPlaying();
	const std::string kMost = "9223372036854775807";
	const std::string kLeast = "-9223372036854775808";
	auto seek = [](const std::string& offset) {
		return std::vector<std::string>{"dbus-send", "--session", "--print-reply",
			"--dest=" + std::string(kBusName), kPath, "org.mpris.MediaPlayer2.Player.Seek",
			"int64:" + offset};
	};
	auto place = [](const std::string& position) {
		return std::vector<std::string>{"dbus-send", "--session", "--print-reply",
			"--dest=" + std::string(kBusName), kPath, "org.mpris.MediaPlayer2.Player.SetPosition",
			"objpath:" + std::string(kTrack), "int64:" + position};
	};
	// At 12 s of 180 s.
	struct {
		std::vector<std::string> command;
		std::vector<std::string> requests;
		const char* before = nullptr;
		const char* after = nullptr;
	} cases[] = {
		{seek(kMost), {"Next"}},
		{seek("168000000"), {"Next"}},
		{seek("167999999"), {"SeekBy 167999999"}},
		{seek(kMost), {"SeekTo 180000000"}, "set canNext false", "set canNext true"},
		{seek(kLeast), {"SeekTo 0"}},
		{seek("-12000000"), {"SeekTo 0"}},
		{seek("-11999999"), {"SeekBy -11999999"}},
		// A song of no known length is sought in by the player, which stops
		// at its ends.
		{seek(kMost), {"SeekBy " + kMost}, "set length -1", "set length 180000000"},
		{place(kMost), {}},
		{place(kLeast), {}},
		{place("-1"), {}},
		{place("180000001"), {}},
		{place("180000000"), {"SeekTo 180000000"}},
		{place("0"), {"SeekTo 0"}},
	};
	for (const auto& item : cases) {
		if (item.before != nullptr)
			player->Send(item.before);
		RunResult result = RunProgram(item.command);
		EXPECT_EQ(0, result.status) << item.command.back() << ": " << result.err;
		EXPECT_EQ(item.requests, player->Requests())
			<< item.command.back() << (item.before != nullptr ? item.before : "");
		if (item.after != nullptr)
			player->Send(item.after);
	}

	std::string errors;
	EXPECT_EQ(0, player->Quit(&errors));
	EXPECT_EQ("", errors);
}


// A remote that follows the player hears of every change as it happens,
// and of a seek.
TEST_F(MediaPlayer, AFollowingRemoteSeesEveryChange)
{
	std::unique_ptr<MprisPlayerStub> player = StartPlaying();
	Program follow({"playerctl", "--player=tunerider", "--follow", "metadata", "--format",
		"{{status}}|{{title}}|{{artist}}|{{volume}}|{{loop}}|{{shuffle}}"});
	Program monitor({"dbus-monitor", "--session",
		"type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'"});
	ASSERT_TRUE(WaitFor([&]() {
		return Contains(follow.OutputSoFar(), "Playing|Second Song|The Band|0.5");
	})) << follow.OutputSoFar();

	struct {
		std::vector<const char*> commands;
		const char* seen;
	} steps[] = {
		{{"set status paused"}, "Paused|Second Song|The Band|0.5"},
		{{"set status playing"}, "Playing|Second Song|The Band|0.5"},
		{{"set index 2", "set title Third Song", "set artist Another Band"},
			"Playing|Third Song|Another Band|0.5"},
		{{"set volume 0.25"}, "Playing|Third Song|Another Band|0.25"},
		{{"set muted true"}, "Playing|Third Song|Another Band|0.0|"},
		{{"set loop true"}, "Playing|Third Song|Another Band|0.0|Playlist"},
		{{"set shuffle true"}, "Playing|Third Song|Another Band|0.0|Playlist|true"},
	};
	for (const auto& step : steps) {
		for (const char* command : step.commands)
			player->Send(command);
		player->Send("changed");
		EXPECT_TRUE(WaitFor([&]() { return Contains(follow.OutputSoFar(), step.seen); }))
			<< step.seen << "\n"
			<< follow.OutputSoFar();
	}

	ASSERT_TRUE(WaitFor([&]() { return Contains(monitor.OutputSoFar(), "NameAcquired"); }))
		<< monitor.OutputSoFar();
	player->Send("seeked 42000000");
	EXPECT_TRUE(WaitFor([&]() { return Contains(monitor.OutputSoFar(), "int64 42000000"); }))
		<< monitor.OutputSoFar();
	// playerctl reckons on from the position read while playing.
	EXPECT_NEAR(42, atof(Playerctl({"position"}).out.c_str()), 1);

	std::string errors;
	EXPECT_EQ(0, player->Quit(&errors));
	EXPECT_EQ("", errors);
}


// A second player beside the first takes the name of an instance of its
// own, and the first's name goes when the first does.
TEST_F(MediaPlayer, ASecondPlayerTakesAnInstanceName)
{
	std::unique_ptr<MprisPlayerStub> first = StartPlaying();
	MprisPlayerStub second;
	ASSERT_TRUE(second.OnBus());
	second.Send("set count 1");
	second.Send("set title Other Song");
	second.Send("changed");
	std::string instance = "tunerider.instance" + std::to_string(second.Pid());
	EXPECT_TRUE(WaitFor([&]() {
		return Lines(RunProgram({"playerctl", "--list-all"}).out)
			== std::vector<std::string>({"tunerider", instance});
	})) << RunProgram({"playerctl", "--list-all"}).out;
	EXPECT_EQ("Other Song\n", RunProgram({"playerctl", "--player=" + instance, "metadata", "title"}).out);
	EXPECT_TRUE(Contains(Property("", "Identity", "org.mpris.MediaPlayer2." + instance),
		"TuneRider"));

	std::string errors;
	EXPECT_EQ(0, first->Quit(&errors));
	EXPECT_EQ("", errors);
	EXPECT_TRUE(WaitFor([&]() {
		return Lines(RunProgram({"playerctl", "--list-all"}).out) == std::vector<std::string>({instance});
	})) << RunProgram({"playerctl", "--list-all"}).out;
	EXPECT_EQ(0, second.Quit(&errors));
	EXPECT_EQ("", errors);
}


// tunerider --capture beside a playing tunerider names the song it plays,
// and follows it to the next.
TEST_F(MediaPlayer, ACaptureBesideItNamesItsSong)
{
	PulseServer server;
	setenv("PULSE_SERVER", server.ServerAddress().c_str(), 1);
	std::unique_ptr<MprisPlayerStub> player = StartPlaying();
	ScratchFolder settings;
	Tunerider capture(settings.Path());
	ASSERT_EQ(0,
		capture.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool", "true"}).status);
	capture.Start({"--capture", "--titles"});
	EXPECT_TRUE(WaitFor([&]() {
		return Contains(capture.OutputSoFar(), "\tTuneRider - The Band - Second Song - ");
	})) << capture.OutputSoFar();
	player->Send("set index 2");
	player->Send("set title Third Song");
	player->Send("changed");
	EXPECT_TRUE(WaitFor([&]() {
		return Contains(capture.OutputSoFar(), "\tTuneRider - The Band - Third Song - ");
	})) << capture.OutputSoFar();
	player->Send("set status paused");
	player->Send("changed");
	std::string paused = capture.OutputSoFar();
	EXPECT_TRUE(WaitFor([&]() {
		return Contains(capture.OutputSoFar().substr(paused.size()), "\tTuneRider - desktop audio - ");
	})) << capture.OutputSoFar();

	kill(capture.Pid(), SIGINT);
	RunResult result = capture.Finish();
	EXPECT_EQ(130, result.status);
	EXPECT_EQ("", result.err);
	std::string errors;
	EXPECT_EQ(0, player->Quit(&errors));
	EXPECT_EQ("", errors);
	unsetenv("PULSE_SERVER");
}


// Without a session bus there is no server, nothing is said, and the
// playback's calls to its listener go nowhere.
TEST(MediaPlayerWithoutBus, IsNoneAndSaysNothing)
{
	ScratchFolder runtime;
	setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (runtime / "no-bus")).c_str(), 1);
	// Nor the bus sd-bus would look for when no address is given.
	std::string savedRuntime = getenv("XDG_RUNTIME_DIR") != nullptr ? getenv("XDG_RUNTIME_DIR") : "";
	setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
	for (bool addressGiven : {true, false}) {
		if (!addressGiven)
			unsetenv("DBUS_SESSION_BUS_ADDRESS");
		MprisPlayerStub player;
		EXPECT_FALSE(player.OnBus()) << addressGiven;
		for (const char* command : kSong)
			player.Send(command);
		player.Send("seeked 1000000");
		std::string errors;
		EXPECT_EQ(0, player.Quit(&errors));
		EXPECT_EQ("", errors);
	}
	if (savedRuntime.empty())
		unsetenv("XDG_RUNTIME_DIR");
	else
		setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}


// The built player on the bus, as the desktop's media keys and playerctl
// drive it: what it plays, the next and the earlier song, a place in the
// song, the volume, pause, and a remote that follows it seeing each change.
TEST_F(MediaPlayer, TheBuiltPlayerIsDrivenByRemotes)
{
	ScratchFolder files;
	std::vector<std::string> songs;
	for (const char* title : {"First Song", "Second Song", "Third Song"}) {
		std::string path = files / (std::string(title) + ".wav");
		WriteSoundFile(path, std::vector<short>(44100 * 2 * 20, 1000), 2, 44100,
			SF_FORMAT_WAV | SF_FORMAT_PCM_16, title);
		songs.push_back(path);
	}
	Tunerider tunerider(files / "settings");
	tunerider.Start({"--realtime", "--sound", "none", "--titles", songs[0], songs[1], songs[2]});
	auto title = []() { return Playerctl({"metadata", "xesam:title"}).out; };
	ASSERT_TRUE(WaitFor([&]() { return title() == "First Song\n"; }))
		<< RunProgram({"playerctl", "--list-all"}).out << tunerider.OutputSoFar();
	EXPECT_EQ("Playing\n", Playerctl({"status"}).out);
	EXPECT_EQ("20000000\n", Playerctl({"metadata", "mpris:length"}).out);
	EXPECT_EQ("file://" + files.Path() + "/First%20Song.wav\n",
		Playerctl({"metadata", "xesam:url"}).out);

	Program follower({"playerctl", "--player=tunerider", "--follow", "metadata", "xesam:title"});
	ASSERT_TRUE(WaitFor([&]() { return Contains(follower.OutputSoFar(), "First Song"); }));

	ASSERT_EQ(0, Playerctl({"next"}).status);
	EXPECT_TRUE(WaitFor([&]() { return title() == "Second Song\n"; })) << title();
	// Within its first 3 s, the earlier song.
	ASSERT_EQ(0, Playerctl({"previous"}).status);
	EXPECT_TRUE(WaitFor([&]() { return title() == "First Song\n"; })) << title();

	ASSERT_EQ(0, Playerctl({"position", "12"}).status);
	EXPECT_TRUE(WaitFor([]() { return atof(Playerctl({"position"}).out.c_str()) >= 12; }))
		<< Playerctl({"position"}).out;
	ASSERT_EQ(0, Playerctl({"volume", "0.4"}).status);
	EXPECT_TRUE(WaitFor([]() { return Playerctl({"volume"}).out == "0.400000\n"; }))
		<< Playerctl({"volume"}).out;

	ASSERT_EQ(0, Playerctl({"play-pause"}).status);
	EXPECT_TRUE(WaitFor([]() { return Playerctl({"status"}).out == "Paused\n"; }));
	std::string paused = tunerider.OutputSoFar();
	usleep(300000);
	EXPECT_EQ(paused, tunerider.OutputSoFar()) << "titles while paused";
	ASSERT_EQ(0, Playerctl({"play-pause"}).status);
	EXPECT_TRUE(WaitFor([]() { return Playerctl({"status"}).out == "Playing\n"; }));

	// The follower saw the songs come and go, in order.
	std::string followed = follower.OutputSoFar();
	size_t second = followed.find("Second Song");
	EXPECT_NE(std::string::npos, second) << followed;
	EXPECT_NE(std::string::npos, followed.find("First Song", second)) << followed;

	ASSERT_EQ(0, Playerctl({"stop"}).status);
	ASSERT_EQ(0, RunProgram({"dbus-send", "--session", "--type=method_call", "--dest=" + std::string(kBusName),
					 kPath, "org.mpris.MediaPlayer2.Quit"})
					 .status);
	RunResult result = tunerider.Finish();
	EXPECT_EQ(0, result.status) << result.err;
}


// The desktop's media widgets show each song's cover: the picture its file
// carries, as a file of the player's own under $XDG_RUNTIME_DIR that goes
// with the player, else the cover picture in the song's folder, else none.
TEST_F(MediaPlayer, RemotesSeeEachSongsCover)
{
	ScratchFolder files;
	ScratchFolder runtime;
	ASSERT_EQ(0, mkdir((files / "album").c_str(), 0755));
	ASSERT_EQ(0, mkdir((files / "plain").c_str(), 0755));
	std::vector<short> song(44100 * 2 * 20, 1000);
	WriteSoundFile(files / "song.wav", song, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	WriteSoundFile(files / "album/second.wav", song, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	WriteSoundFile(files / "plain/third.wav", song, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	const std::vector<std::vector<std::string>> kMade = {
		{"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:size=16x16", "-frames:v", "1",
			files / "picture.png"},
		{"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=blue:size=16x16", "-frames:v", "1",
			files / "album/Cover.JPG"},
		{"ffmpeg", "-v", "error", "-i", files / "song.wav", "-i", files / "picture.png", "-map",
			"0:a", "-map", "1:v", "-c:a", "flac", "-c:v", "copy", "-disposition:v", "attached_pic",
			files / "first.flac"},
	};
	for (const std::vector<std::string>& command : kMade) {
		RunResult made = RunProgram(command);
		ASSERT_EQ(0, made.status) << made.err;
	}
	const char* before = getenv("XDG_RUNTIME_DIR");
	std::string savedRuntime = before != nullptr ? before : "";
	setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
	Tunerider tunerider(files / "settings");
	tunerider.Start({"--realtime", "--sound", "none", "--titles", files / "first.flac",
		files / "album/second.wav", files / "plain/third.wav"});
	auto title = []() { return Playerctl({"metadata", "xesam:title"}).out; };
	auto art = []() { return Playerctl({"metadata", "mpris:artUrl"}).out; };

	ASSERT_TRUE(WaitFor([&]() { return title() == "first\n"; })) << tunerider.OutputSoFar();
	std::string embedded = art();
	std::string prefix = "file://" + runtime.Path() + "/tunerider-";
	ASSERT_EQ(0u, embedded.find(prefix)) << embedded;
	std::string written =
		embedded.substr(strlen("file://"), embedded.size() - 1 - strlen("file://"));
	EXPECT_EQ(ReadFile(files / "picture.png"), ReadFile(written));

	ASSERT_EQ(0, Playerctl({"next"}).status);
	ASSERT_TRUE(WaitFor([&]() { return title() == "second\n"; })) << title();
	EXPECT_EQ("file://" + files.Path() + "/album/Cover.JPG\n", art());

	ASSERT_EQ(0, Playerctl({"next"}).status);
	ASSERT_TRUE(WaitFor([&]() { return title() == "third\n"; })) << title();
	EXPECT_EQ("", art());

	ASSERT_EQ(0,
		RunProgram({"dbus-send", "--session", "--type=method_call",
					   "--dest=" + std::string(kBusName), kPath, "org.mpris.MediaPlayer2.Quit"})
			.status);
	RunResult result = tunerider.Finish();
	EXPECT_EQ(0, result.status) << result.err;
	EXPECT_FALSE(FileExists(written));
	EXPECT_FALSE(FileExists(written.substr(0, written.find_last_of('/'))));
	if (savedRuntime.empty())
		unsetenv("XDG_RUNTIME_DIR");
	else
		setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}


// The built player, sought by the most and the least an offset can be: the
// next song, the start, and at the last song its end, which ends the run.
TEST_F(MediaPlayer, TheBuiltPlayerTakesSeeksOfAnySize)
{
	ScratchFolder files;
	std::vector<std::string> songs;
	for (const char* title : {"First Song", "Second Song"}) {
		std::string path = files / (std::string(title) + ".wav");
		WriteSoundFile(path, std::vector<short>(44100 * 2 * 20, 1000), 2, 44100,
			SF_FORMAT_WAV | SF_FORMAT_PCM_16, title);
		songs.push_back(path);
	}
	Tunerider tunerider(files / "settings");
	tunerider.Start({"--realtime", "--sound", "none", "--titles", songs[0], songs[1]});
	auto title = []() { return Playerctl({"metadata", "xesam:title"}).out; };
	auto position = []() { return atof(Playerctl({"position"}).out.c_str()); };
	auto call = [](const std::string& method, const std::vector<std::string>& arguments) {
		std::vector<std::string> command = {"dbus-send", "--session", "--print-reply",
			"--dest=" + std::string(kBusName), kPath, "org.mpris.MediaPlayer2.Player." + method};
		command.insert(command.end(), arguments.begin(), arguments.end());
		return RunProgram(command).status;
	};
	ASSERT_TRUE(WaitFor([&]() { return title() == "First Song\n"; })) << tunerider.OutputSoFar();

	ASSERT_EQ(0, call("Seek", {"int64:9223372036854775807"}));
	EXPECT_TRUE(WaitFor([&]() { return title() == "Second Song\n"; })) << title();
	ASSERT_EQ(0, Playerctl({"position", "10"}).status);
	EXPECT_TRUE(WaitFor([&]() { return position() >= 10; })) << position();
	ASSERT_EQ(0, call("Seek", {"int64:-9223372036854775808"}));
	EXPECT_TRUE(WaitFor([&]() { return position() < 5; })) << position();
	EXPECT_EQ("Second Song\n", title());
	ASSERT_EQ(0,
		call("SetPosition",
			{"objpath:/org/pennonscope/tunerider/track/1", "int64:9223372036854775807"}));
	EXPECT_LT(position(), 5);

	ASSERT_EQ(0, call("Seek", {"int64:9223372036854775807"}));
	RunResult result = tunerider.Finish();
	EXPECT_EQ(0, result.status) << result.err;
}


// A capture beside the built player, both on the private servers, names the
// song the player plays, as it names any media player's.
TEST_F(MediaPlayer, ACaptureBesideTheBuiltPlayerNamesItsSong)
{
	PulseServer server;
	setenv("PULSE_SERVER", server.ServerAddress().c_str(), 1);
	ScratchFolder files;
	std::vector<short> tone(44100 * 2 * 20);
	for (size_t i = 0; i < tone.size(); i++)
		tone[i] = (short)(i / 2 % 100 < 50 ? 6000 : -6000);
	WriteSoundFile(files / "song.wav", tone, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
		"Song For The Bar");
	Tunerider player(files / "player-settings");
	player.Start({"--realtime", "--sound", "pulse", "--titles", files / "song.wav"});
	ASSERT_TRUE(WaitFor([]() { return Playerctl({"status"}).out == "Playing\n"; }))
		<< player.OutputSoFar();

	Tunerider capture(files / "capture-settings");
	ASSERT_EQ(0,
		capture.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool", "true"}).status);
	capture.Start({"--capture", "--titles"});
	EXPECT_TRUE(WaitFor([&]() {
		return Contains(capture.OutputSoFar(), "\tTuneRider - Song For The Bar - ");
	})) << capture.OutputSoFar();

	kill(capture.Pid(), SIGINT);
	EXPECT_EQ(130, capture.Finish().status);
	kill(player.Pid(), SIGINT);
	EXPECT_EQ(130, player.Finish().status);
	unsetenv("PULSE_SERVER");
}


// Names from an old collection, in Latin-1, and tags with control characters:
// a remote reads every string as UTF-8 with U+FFFD for each byte that is not,
// without the control characters, and the song's address with its real bytes.
TEST_F(MediaPlayer, NamesThatAreNotUtf8ReachRemotesReadable)
{
	ScratchFolder files;
	std::string untagged = files / "caf\xE9.wav";
	std::string tagged = files / "tagged.wav";
	WriteSoundFile(untagged, std::vector<short>(44100 * 2 * 20, 1000), 2, 44100,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	WriteSoundFile(tagged, std::vector<short>(44100 * 2 * 20, 1000), 2, 44100,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16, "Caf\xE9\tdel\x1B[1m Mar\n", "Jos\xE9\x7F");
	Tunerider tunerider(files / "settings");
	tunerider.Start({"--realtime", "--sound", "none", "--titles", untagged, tagged});
	auto title = []() { return Playerctl({"metadata", "xesam:title"}).out; };
	ASSERT_TRUE(WaitFor([&]() { return title() == "caf\xEF\xBF\xBD\n"; }))
		<< title() << RunProgram({"playerctl", "--list-all"}).out << tunerider.OutputSoFar();
	EXPECT_EQ("file://" + files.Path() + "/caf%E9.wav\n", Playerctl({"metadata", "xesam:url"}).out);
	RunResult all = RunProgram(
		{"dbus-send", "--session", "--print-reply", "--dest=" + std::string(kBusName), kPath,
			"org.freedesktop.DBus.Properties.GetAll", "string:org.mpris.MediaPlayer2.Player"});
	EXPECT_EQ(0, all.status) << all.err;
	EXPECT_TRUE(Contains(all.out, "string \"caf\xEF\xBF\xBD\"")) << all.out;

	ASSERT_EQ(0, Playerctl({"next"}).status);
	EXPECT_TRUE(WaitFor([&]() { return title() == "Caf" + kUnreadable + "del[1m Mar\n"; }))
		<< title();
	EXPECT_EQ("Jos\xEF\xBF\xBD\n", Playerctl({"metadata", "xesam:artist"}).out);
	EXPECT_EQ("file://" + files.Path() + "/tagged.wav\n", Playerctl({"metadata", "xesam:url"}).out);

	ASSERT_EQ(0, Playerctl({"stop"}).status);
	ASSERT_EQ(0,
		RunProgram({"dbus-send", "--session", "--type=method_call",
					   "--dest=" + std::string(kBusName), kPath, "org.mpris.MediaPlayer2.Quit"})
			.status);
	EXPECT_EQ(0, tunerider.Finish().status);

	// A bar's tooltip names each song as the title bar shows it: valid
	// UTF-8, the control characters as their pictures.
	RunResult feed = tunerider.Run({"--fast", "--print=waybar", untagged, tagged});
	EXPECT_EQ(0, feed.status) << feed.err;
	EXPECT_TRUE(Contains(feed.out, "\"tooltip\":\"caf\xEF\xBF\xBD\\n")) << feed.out;
	EXPECT_TRUE(Contains(
		feed.out, "\"tooltip\":\"Caf" + kUnreadable + "\xE2\x90\x89" + "del\xE2\x90\x9B[1m"))
		<< feed.out;
	EXPECT_FALSE(Contains(feed.out, "\xE9")) << feed.out;
}


// A station to remotes: each of its titles a song, the time counted from
// the change; no length, no seeking, its address for its URL.
TEST_F(MediaPlayer, AStationsTitlesAreItsSongs)
{
	ScratchFolder files;
	WriteSoundFile(files / "music.wav", SyntheticMusic(4, 44100), 2, 44100,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	ASSERT_TRUE(EncodeStationMp3(files / "music.wav", files / "music.mp3"));
	// A title every three seconds, the first second sent at once.
	TestStation station({"--file", files / "music.mp3", "--rate", "16000", "--metaint", "8000",
		"--burst", "16000", "--titles", "Early Bird - Morning|Night Owl - Evening",
		"--title-bytes", "48000"});
	Tunerider tunerider(files / "settings");
	double started = MonotonicSeconds();
	tunerider.Start({"--realtime", "--sound", "none", "--titles", station.Url("/stream")});
	auto title = []() { return Playerctl({"metadata", "xesam:title"}).out; };
	ASSERT_TRUE(WaitFor([&]() { return title() == "Early Bird - Morning\n"; }))
		<< title() << tunerider.OutputSoFar();
	EXPECT_EQ(station.Url("/stream") + "\n", Playerctl({"metadata", "xesam:url"}).out);
	EXPECT_EQ("Test Station\n", Playerctl({"metadata", "xesam:album"}).out);
	EXPECT_EQ("", Playerctl({"metadata", "mpris:length"}).out);
	EXPECT_TRUE(Contains(Property(".Player", "CanSeek"), "false"));

	ASSERT_TRUE(WaitFor([&]() { return title() == "Night Owl - Evening\n"; })) << title();
	// Three seconds of the stream or more have played, not of the song.
	double position = atof(Playerctl({"position"}).out.c_str());
	EXPECT_GE(MonotonicSeconds() - started, 3);
	EXPECT_LT(position, 2.5);

	// A seek asked all the same goes nowhere.
	ASSERT_EQ(0,
		RunProgram({"dbus-send", "--session", "--type=method_call",
					   "--dest=" + std::string(kBusName), kPath,
					   "org.mpris.MediaPlayer2.Player.Seek", "int64:10000000"})
			.status);
	usleep(200000);
	EXPECT_LT(atof(Playerctl({"position"}).out.c_str()), 3);
	kill(tunerider.Pid(), SIGINT);
	RunResult result = tunerider.Finish();
	EXPECT_EQ(130, result.status) << result.err;
}


// A station a remote opens plays in place of the list, as its address
// would on the command line.
TEST_F(MediaPlayer, TheBuiltPlayerOpensAStationForARemote)
{
	ScratchFolder files;
	WriteSoundFile(
		files / "music.wav", SyntheticMusic(4, 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	ASSERT_TRUE(EncodeStationMp3(files / "music.wav", files / "music.mp3"));
	WriteSoundFile(files / "long.wav", SyntheticMusic(60, 22050), 2, 22050,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16, "Long Song");
	TestStation station({"--file", files / "music.mp3", "--rate", "16000", "--metaint", "8000",
		"--burst", "16000", "--titles", "Early Bird - Morning"});
	Tunerider tunerider(files / "settings");
	EXPECT_EQ(0,
		tunerider.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool", "true"}).status);
	tunerider.Start({"--realtime", "--sound", "none", "--titles", files / "long.wav"});
	auto title = []() { return Playerctl({"metadata", "xesam:title"}).out; };
	ASSERT_TRUE(WaitFor([&]() { return title() == "Long Song\n"; }))
		<< title() << tunerider.OutputSoFar();
	// Paused, it plays what was opened all the same.
	ASSERT_EQ(0, Playerctl({"pause"}).status);
	RunResult open = Playerctl({"open", station.Url("/stream")});
	EXPECT_EQ(0, open.status) << open.err;
	ASSERT_TRUE(WaitFor([&]() { return title() == "Early Bird - Morning\n"; }))
		<< title() << tunerider.OutputSoFar();
	EXPECT_EQ(station.Url("/stream") + "\n", Playerctl({"metadata", "xesam:url"}).out);
	EXPECT_TRUE(WaitFor([]() { return Playerctl({"status"}).out == "Playing\n"; }));
	EXPECT_TRUE(WaitFor([&]() {
		return Contains(tunerider.OutputSoFar(), "\tTuneRider - Early Bird - Morning - ");
	})) << tunerider.OutputSoFar();
	kill(tunerider.Pid(), SIGINT);
	RunResult result = tunerider.Finish();
	EXPECT_EQ(130, result.status) << result.err;
	EXPECT_EQ("", result.err);
}


// The tracks of a CUE sheet to remotes: songs of their own, with their
// titles, performers and lengths; next, a seek in a track and previous work
// on them.
TEST_F(MediaPlayer, TheTracksOfACueSheetAreSongs)
{
	ScratchFolder files;
	std::vector<short> album;
	for (double tone : {440.0, 880.0, 1760.0}) {
		std::vector<short> track = Sine(tone, 0.5, 44100 * 6, 2, 44100);
		album.insert(album.end(), track.begin(), track.end());
	}
	WriteSoundFile(files / "album.flac", album, 2, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
	WriteFile(files / "album.cue",
		"PERFORMER \"The Band\"\nTITLE \"The Album\"\nFILE \"album.flac\" WAVE\n"
		"  TRACK 01 AUDIO\n    TITLE \"Opening\"\n    INDEX 01 00:00:00\n"
		"  TRACK 02 AUDIO\n    TITLE \"Guest Spot\"\n    PERFORMER \"A Guest\"\n"
		"    INDEX 01 00:06:00\n"
		"  TRACK 03 AUDIO\n    TITLE \"Closing\"\n    INDEX 01 00:12:00\n");
	Tunerider tunerider(files / "settings");
	tunerider.Start({"--realtime", "--sound", "none", "--titles", files / "album.cue"});
	auto read = [](const char* key) { return Playerctl({"metadata", key}).out; };
	ASSERT_TRUE(WaitFor([&]() { return read("xesam:title") == "Opening\n"; }))
		<< tunerider.OutputSoFar();
	EXPECT_EQ("The Band\n", read("xesam:artist"));
	EXPECT_EQ("The Album\n", read("xesam:album"));
	EXPECT_EQ("6000000\n", read("mpris:length"));

	ASSERT_EQ(0, Playerctl({"next"}).status);
	EXPECT_TRUE(WaitFor([&]() { return read("xesam:title") == "Guest Spot\n"; }));
	EXPECT_EQ("A Guest\n", read("xesam:artist"));
	ASSERT_EQ(0, Playerctl({"position", "4"}).status);
	EXPECT_TRUE(WaitFor([]() { return atof(Playerctl({"position"}).out.c_str()) >= 4; }));
	EXPECT_EQ("Guest Spot\n", read("xesam:title"));
	// Past its first 3 s, previous starts the track again.
	ASSERT_EQ(0, Playerctl({"previous"}).status);
	EXPECT_TRUE(WaitFor([]() { return atof(Playerctl({"position"}).out.c_str()) < 2; }));
	EXPECT_EQ("Guest Spot\n", read("xesam:title"));
	ASSERT_EQ(0, Playerctl({"previous"}).status);
	EXPECT_TRUE(WaitFor([&]() { return read("xesam:title") == "Opening\n"; }));

	kill(tunerider.Pid(), SIGINT);
	RunResult result = tunerider.Finish();
	EXPECT_EQ(130, result.status) << result.err;
}
