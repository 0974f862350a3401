/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Sound through a real PulseAudio daemon of the test's own, recorded from its
 * null sink's monitor.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <math.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PulseServer.h"
#include "RunTunerider.h"
#include "SyntheticMusic.h"


namespace {

// Where source sits in a recording, and how alike the two are there.
struct Match {
	int64_t offset = -1;	// the recording's frame of the source's first
	double correlation = 0; // over the whole source, every channel
	bool complete = false;	// the recording holds every frame of the source
};


// Lines the loud start of source up with the recording's, then correlates
// the whole source with what was recorded there. A source of fewer channels
// than the recording is compared with each of the recording's channels.
Match
FindInRecording(const std::vector<short>& recording, int recordingChannels,
	const std::vector<short>& source, int sourceChannels)
{
	Match match;
	int64_t sourceStart = FirstLoudFrame(source, sourceChannels, 200);
	int64_t recordingStart = FirstLoudFrame(recording, recordingChannels, 200);
	if (sourceStart < 0 || recordingStart < sourceStart)
		return match;
	match.offset = recordingStart - sourceStart;
	int64_t frames = (int64_t)source.size() / sourceChannels;
	int64_t recorded = (int64_t)recording.size() / recordingChannels;
	match.complete = match.offset + frames <= recorded;
	double both = 0, sourceEnergy = 0, recordingEnergy = 0;
	for (int64_t frame = 0; frame < frames && match.offset + frame < recorded; frame++) {
		for (int channel = 0; channel < recordingChannels; channel++) {
			double a = source[frame * sourceChannels + channel % sourceChannels];
			double b = recording[(match.offset + frame) * recordingChannels + channel];
			both += a * b;
			sourceEnergy += a * a;
			recordingEnergy += b * b;
		}
	}
	if (sourceEnergy > 0 && recordingEnergy > 0)
		match.correlation = both / sqrt(sourceEnergy * recordingEnergy);
	return match;
}


int
RunProgram(const std::vector<std::string>& arguments)
{
	std::vector<char*> argv;
	std::vector<std::string> copy = arguments;
	for (std::string& argument : copy)
		argv.push_back(&argument[0]);
	argv.push_back(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		int quiet = open("/dev/null", O_WRONLY);
		dup2(quiet, 1);
		dup2(quiet, 2);
		execvp(argv[0], argv.data());
		_exit(127);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}


// Music that starts loud and ends loud, so that a lost frame at either end
// shows.
std::vector<short>
LoudMusic(double seconds, int rate)
{
	std::vector<short> samples = SyntheticMusic(seconds, rate);
	std::vector<short> tone = Sine(440, 0.3, (int)(samples.size() / 2), 2, rate);
	for (size_t i = 0; i < samples.size(); i++)
		samples[i] = (short)(samples[i] / 2 + tone[i] / 2);
	return samples;
}

} // namespace


// The fixture itself: a file played into the null sink with the server's own
// client comes back whole from the monitor, and the daemon comes back on the
// same address after being killed.
TEST(PulseServerTest, MonitorRecordsWhatIsPlayedAndServerRestarts)
{
	PulseServer server;
	ScratchFolder files;
	std::vector<short> music = LoudMusic(1.0, 44100);
	WriteSoundFile(files / "music.wav", music, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

	for (int round = 0; round < 2; round++) {
		MonitorRecorder recorder(server);
		ASSERT_EQ(0,
			RunProgram({"paplay", "--server=" + server.ServerAddress(),
				"--device=" + std::string(PulseServer::SinkName()), files / "music.wav"}));
		std::vector<short> recording = recorder.Stop();
		Match match = FindInRecording(recording, 2, music, 2);
		EXPECT_GE(match.offset, 0) << "round " << round;
		EXPECT_TRUE(match.complete) << "round " << round;
		EXPECT_GT(match.correlation, 0.999) << "round " << round;
		EXPECT_GT(recorder.PlayedAt(match.offset), 0) << "round " << round;
		if (round == 0) {
			pid_t first = server.Pid();
			server.Kill();
			EXPECT_NE(0, RunProgram({"pactl", "--server=" + server.ServerAddress(), "info"}));
			server.Restart();
			EXPECT_NE(first, server.Pid());
		}
	}
}
