/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * CUE sheets through the built tunerider: an album in one file of a tone per
 * track, and a sheet written by hand.
 */
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>


#include "RunTunerider.h"
#include "SyntheticMusic.h"


namespace {

const int kRate = 44100;
const int kBlock = 1024;

// 1 s, 0.48 s and 1.33 s: tracks of unequal lengths, each a tone of its
// own, in whole frames of the sheet's (588 of the file's).
const int kTrackFrames[] = {75 * 588, 36 * 588, 100 * 588};
const double kTones[] = {440, 1760, 7040};

// The album's file is a FLAC now; the sheet still names the WAV it was made
// from, as sheets often do.
const char* const kSheet = "REM GENRE Test\n"
						   "PERFORMER \"The Band\"\n"
						   "TITLE \"The Album\"\n"
						   "FILE \"album.wav\" WAVE\n"
						   "  TRACK 01 AUDIO\n"
						   "    TITLE \"Opening\"\n"
						   "    INDEX 01 00:00:00\n"
						   "  TRACK 02 AUDIO\n"
						   "    TITLE \"Guest Spot\"\n"
						   "    PERFORMER \"A Guest\"\n"
						   "    INDEX 00 00:00:70\n"
						   "    INDEX 01 00:01:00\n"
						   "  TRACK 03 AUDIO\n"
						   "    INDEX 01 00:01:36\n";


class CueSheetTest : public testing::Test {
protected:
	CueSheetTest() :
		tunerider(settings.Path())
	{
		EXPECT_EQ(0,
			tunerider.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool", "true"})
				.status);
		std::vector<short> album;
		for (int track = 0; track < 3; track++) {
			std::vector<short> tone = Sine(kTones[track], 0.5, kTrackFrames[track], 2, kRate);
			album.insert(album.end(), tone.begin(), tone.end());
		}
		WriteSoundFile(files / "album.flac", album, 2, kRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
		WriteFile(files / "album.cue", kSheet);
	}

	ScratchFolder files;
	ScratchFolder settings;
	Tunerider tunerider;
};


// The song names a run's titles show, each with the block it was first
// shown at.
std::vector<std::pair<std::string, int>>
SongsShown(const std::string& out)
{
	std::vector<std::pair<std::string, int>> songs;
	for (const std::string& line : Lines(out)) {
		size_t tab = line.find('\t');
		const std::string prefix = "TuneRider - ";
		if (tab == std::string::npos || line.compare(tab + 1, prefix.size(), prefix) != 0)
			continue;
		size_t start = tab + 1 + prefix.size();
		size_t end = line.find(" - ", start);
		std::string name = line.substr(start, end - start);
		if (songs.empty() || songs.back().first != name)
			songs.push_back({name, atoi(line.c_str())});
	}
	return songs;
}

} // namespace


// Each track is a song with its own title, from its first index to the next
// track's (the gap before a track ends the one before it), the last to the
// file's end; a track without a title is named by its number. In a folder
// the sheet's tracks stand for the album's file, which plays no second time.
TEST_F(CueSheetTest, TracksAreSongsFromTheirStartToTheNext)
{
	WriteSoundFile(files / "bonus.wav", Sine(220, 0.5, kRate / 2, 2, kRate), 2, kRate,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16, "Bonus");
	int firsts[3];
	int blocks = 0;
	for (int track = 0; track < 3; track++) {
		firsts[track] = blocks + 1;
		blocks += (kTrackFrames[track] + kBlock - 1) / kBlock;
	}
	for (const std::string& named : {files / "album.cue", files.Path()}) {
		SCOPED_TRACE(named);
		RunResult result = tunerider.Run({"--fast", "--titles", named});
		EXPECT_EQ(0, result.status) << result.err;
		EXPECT_EQ("", result.err);
		std::vector<std::pair<std::string, int>> songs = SongsShown(result.out);
		std::vector<std::pair<std::string, int>> expected = {
			{"Opening", firsts[0]}, {"Guest Spot", firsts[1]}, {"Track 03", firsts[2]}};
		if (named == files.Path())
			expected.push_back({"Bonus", blocks + 1});
		EXPECT_EQ(expected, songs) << result.out;
	}
}


// Runs FFmpeg's command-line tool on arguments, quietly; whether it made its
// file.
bool
Ffmpeg(std::vector<std::string> arguments)
{
	arguments.insert(arguments.begin(), {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"});
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(&argument[0]);
	argv.push_back(nullptr);
	pid_t child = fork();
	if (child == 0) {
		execvp(argv[0], argv.data());
		_exit(127);
	}
	int status = 0;
	return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)
		&& WEXITSTATUS(status) == 0;
}


// An album whose file FFmpeg decodes (WavPack here, as such albums often
// are) plays as its sheet's tracks in its folder, the sheet still naming the
// WAV it was made from; a song in AAC beside it plays too.
TEST_F(CueSheetTest, AnAlbumFfmpegDecodesPlaysInItsFolder)
{
	ScratchFolder album;
	WriteSoundFile(files / "album.wav", Sine(440, 0.5, 3 * 44100, 2, kRate), 2, kRate,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	ASSERT_TRUE(Ffmpeg({"-i", files / "album.wav", "-c:a", "wavpack", album / "album.wv"}));
	ASSERT_TRUE(Ffmpeg({"-i", files / "album.wav", "-t", "1", "-c:a", "aac", "-metadata",
		"title=Bonus In AAC", album / "bonus.m4a"}));
	WriteFile(album / "album.cue", kSheet);
	RunResult result = tunerider.Run({"--fast", "--titles", album.Path()});
	EXPECT_EQ(0, result.status) << result.err;
	EXPECT_EQ("", result.err);
	std::vector<std::string> names;
	for (const auto& song : SongsShown(result.out))
		names.push_back(song.first);
	EXPECT_EQ(
		(std::vector<std::string>{"Opening", "Guest Spot", "Track 03", "Bonus In AAC"}), names)
		<< result.out;
}


// A sheet that cannot play is one line, and what comes after it plays.
TEST_F(CueSheetTest, ASheetThatCannotPlayIsOneLine)
{
	WriteSoundFile(files / "after.wav", Sine(440, 0.5, kRate / 4, 2, kRate), 2, kRate,
		SF_FORMAT_WAV | SF_FORMAT_PCM_16, "After");
	const struct {
		const char* text;
		std::string reason;
	} kCases[] = {
		{"FILE \"gone.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
			"names gone.wav, which is not there"},
		{"FILE \"album.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK nonsense\n",
			"is a damaged CUE sheet"},
		{"REM COMMENT \"nothing but this\"\n", "is a CUE sheet with no tracks"},
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.text);
		WriteFile(files / "other.cue", test.text);
		RunResult result =
			tunerider.Run({"--fast", "--titles", files / "other.cue", files / "after.wav"});
		EXPECT_EQ(1, result.status);
		EXPECT_EQ("tunerider: " + files / "other.cue" + ": " + test.reason + "\n", result.err);
		std::vector<std::pair<std::string, int>> songs = SongsShown(result.out);
		ASSERT_EQ(1u, songs.size()) << result.out;
		EXPECT_EQ("After", songs[0].first);
	}
}
