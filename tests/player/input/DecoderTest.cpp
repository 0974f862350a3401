/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The formats FFmpeg decodes for the player, and the MP3 and Opus that
 * libsndfile decodes, in files that FFmpeg's own encoders make here from a
 * synthetic song: each plays through the built player with its bargraph and
 * its title, seeks to the frame, ends where the song ends, and what no
 * decoder takes is named for what it is.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <sndfile.h>

#include <set>

#include "desktop/DecoderLibrary.h"
#include "input/AudioSource.h"
#include "RunTunerider.h"
#include "SyntheticMusic.h"


namespace {

const int kRate = 44100;
const double kSeconds = 3;


struct Format {
	const char* file;
	// What ffmpeg is given before the song, and to code it.
	std::vector<std::string> inputs;
	std::vector<std::string> codec;
	// The rate it decodes at: Opus is always coded at 48 kHz.
	int rate;
	// Whether it decodes to the song's own samples.
	bool lossless;
	// Whether it ends where the song does, to the frame: the codec's padding
	// at either end is taken off.
	bool exactLength;
	// Whether its timestamps place a seek on the frame, rather than within
	// 0.15 s: an elementary AC-3 stream has none of its own, and the times of
	// WMA's packets in ASF are not quite those of its frames.
	bool exactSeek;
};

const Format kFormats[] = {
	{"aac.m4a", {}, {"-c:a", "aac", "-b:a", "192k"}, kRate, false, true, true},
	{"alac.m4a", {}, {"-c:a", "alac"}, kRate, true, true, true},
	{"song.wma", {}, {"-c:a", "wmav2", "-b:a", "192k"}, kRate, false, false, false},
	{"song.wv", {}, {"-c:a", "wavpack"}, kRate, true, true, true},
	{"song.ac3", {}, {"-c:a", "ac3", "-b:a", "256k"}, kRate, false, false, false},
	{"song.mp3", {}, {"-c:a", "libmp3lame", "-b:a", "192k"}, kRate, false, true, true},
	{"song.opus", {}, {"-c:a", "libopus", "-b:a", "160k"}, 48000, false, true, true},
	{"video.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=3"},
		{"-c:v", "mpeg4", "-c:a", "aac", "-b:a", "192k"}, kRate, false, true, true},
};


// The song as a WAV, the source of every fixture.
std::string
WriteSong(const ScratchFolder& files, const std::vector<short>& samples)
{
	std::string path = files / "source.wav";
	WriteSoundFile(path, samples, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	return path;
}


void
Encode(const std::string& source, const Format& format, const std::string& path,
	const std::vector<std::string>& tags = {})
{
	std::vector<std::string> arguments = {"ffmpeg", "-v", "error", "-y"};
	arguments.insert(arguments.end(), format.inputs.begin(), format.inputs.end());
	arguments.insert(arguments.end(), {"-i", source});
	arguments.insert(arguments.end(), format.codec.begin(), format.codec.end());
	for (const std::string& tag : tags)
		arguments.insert(arguments.end(), {"-metadata", tag});
	arguments.push_back(path);
	RunResult made = RunProgram(arguments);
	ASSERT_EQ(0, made.status) << path << ": " << made.err;
}


std::vector<short>
ReadAll(AudioSource& source)
{
	std::vector<short> all;
	std::vector<short> block(1024 * 2);
	int32 got;
	while ((got = source.Read(block.data(), 1024)) > 0)
		all.insert(all.end(), block.begin(), block.begin() + got * source.Channels());
	EXPECT_EQ(0, got) << source.Error();
	return all;
}


// The root mean square of the difference of two runs of samples, against
// that of the first.
double
RelativeDifference(const short* a, const short* b, size_t count)
{
	double difference = 0;
	double energy = 0;
	for (size_t i = 0; i < count; i++) {
		difference += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
		energy += (double)a[i] * a[i];
	}
	return sqrt(difference / (energy > 0 ? energy : 1));
}

} // namespace


// Through the built player, as fast as it decodes: the bargraph moves with
// the music for the whole song, and the title is the file's own tag.
TEST(Decoder, EachFormatPlaysWithMovingBarsAndItsTitle)
{
	ScratchFolder files;
	ScratchFolder settings;
	Tunerider tunerider(settings.Path());
	ASSERT_EQ(
		0, tunerider.Run({"settings", "set", "Pennonscope", "show-title-after", "true"}).status);
	std::string source = WriteSong(files, SyntheticMusic(kSeconds, kRate));
	for (const Format& format : kFormats) {
		std::string title = std::string("Song of ") + format.file;
		Encode(source, format, files / format.file, {"title=" + title, "artist=Someone"});
		// An elementary AC-3 stream has no tags: its name is the file's.
		if (std::string(format.file) == "song.ac3")
			title = "song";

		RunResult run = tunerider.Run({"--fast", "--titles", files / format.file});
		ASSERT_EQ(0, run.status) << format.file << ": " << run.err;
		EXPECT_EQ("", run.err) << format.file;
		std::vector<std::string> lines = Lines(run.out);
		ASSERT_FALSE(lines.empty()) << format.file;
		// The last is the title once the song is over.
		EXPECT_EQ("TuneRider", lines.back().substr(lines.back().find('\t') + 1)) << format.file;
		lines.pop_back();
		ASSERT_FALSE(lines.empty()) << format.file;
		std::set<std::string> bargraphs;
		for (const std::string& line : lines) {
			EXPECT_NE(std::string::npos, line.find(" - " + title)) << format.file << ": " << line;
			size_t tab = line.find('\t');
			bargraphs.insert(line.substr(tab + 1, line.find(" - " + title) - tab - 1));
		}
		EXPECT_GE(bargraphs.size(), 20u) << format.file;
		// The last change comes within the song's last second.
		double blocks = kSeconds * format.rate / 1024;
		EXPECT_GT(atoi(lines.back().c_str()), blocks - format.rate / 1024) << format.file;
	}
}


// Read whole, a song is as long as the one coded (to the frame where its
// container says where it ends), lossless codings give its samples back,
// and a seek lands on the frame sought: what follows it is what the whole
// read had there.
TEST(Decoder, SongsEndWhereTheyEndAndSeekToTheFrame)
{
	ScratchFolder files;
	// Not a whole number of any codec's frames.
	const int kFrames = (int)(kSeconds * kRate) + 123;
	std::vector<short> song = SyntheticMusic(kSeconds + 1, kRate);
	song.resize((size_t)kFrames * 2);
	std::string source = WriteSong(files, song);
	// As the player does: FFmpeg from the library beside it.
	SetStreamOpener(DecoderLibrary::OpenStream);
	for (const Format& format : kFormats) {
		Encode(source, format, files / format.file);
		std::string error;
		std::unique_ptr<AudioSource> decoder = OpenSoundFile(files / format.file, &error);
		ASSERT_TRUE(decoder) << format.file << ": " << error;
		ASSERT_EQ(format.rate, decoder->SampleRate()) << format.file;
		ASSERT_EQ(2, decoder->Channels()) << format.file;
		ASSERT_TRUE(decoder->CanSeek()) << format.file;
		std::vector<short> whole = ReadAll(*decoder);
		int64 frames = (int64)whole.size() / 2;
		int64 coded = (int64)kFrames * format.rate / kRate;
		// Exact to a few frames, where a codec's padding is a frame of 1024
		// or more.
		int64 slack = format.exactLength ? 16 : 2048;
		EXPECT_NEAR(coded, frames, slack) << format.file;
		// The container's own count, which may take in the padding.
		EXPECT_NEAR(coded, decoder->TotalFrames(), 2048) << format.file;
		if (format.lossless) {
			EXPECT_TRUE(whole == song) << format.file;
		}

		const int kPiece = 4096;
		for (int64 to : {(int64)0, (int64)12345, frames / 2, frames - 2 * kPiece, (int64)777}) {
			ASSERT_TRUE(decoder->Seek(to)) << format.file << " to " << to;
			std::vector<short> piece(kPiece * 2);
			ASSERT_EQ(kPiece, decoder->Read(piece.data(), kPiece)) << format.file << " at " << to;
			// Where the piece lies in the whole read, near where it was
			// sought.
			int64 found = -1;
			double nearest = 1e9;
			int64 reach = format.exactSeek ? 0 : format.rate * 3 / 20;
			for (int64 at = to - reach; at <= to + reach; at++) {
				if (at < 0 || at + kPiece > frames)
					continue;
				double difference =
					RelativeDifference(whole.data() + at * 2, piece.data(), piece.size());
				if (difference < nearest) {
					nearest = difference;
					found = at;
				}
			}
			EXPECT_NEAR(to, found, reach) << format.file << " nearest " << nearest;
			// AAC fills some bands with noise of its own, which a seek starts
			// afresh.
			EXPECT_LT(nearest, format.lossless ? 1e-9 : 0.1) << format.file << " at " << to;
		}
	}
}


// What no decoder takes is one line saying what it is, and the run fails; so
// is a file that breaks off.
TEST(Decoder, WhatDoesNotPlayIsNamed)
{
	ScratchFolder files;
	ScratchFolder settings;
	Tunerider tunerider(settings.Path());
	std::string source = WriteSong(files, SyntheticMusic(1, kRate));
	Format mp4 = {
		"whole.m4a", {}, {"-c:a", "aac", "-movflags", "+faststart"}, kRate, false, true, true};
	Encode(source, mp4, files / "whole.m4a");
	std::string whole = ReadFile(files / "whole.m4a");
	// The index at the end, cut off with the second half.
	Format atEnd = {"end.m4a", {}, {"-c:a", "aac"}, kRate, false, true, true};
	Encode(source, atEnd, files / "end.m4a");
	std::string indexAtEnd = ReadFile(files / "end.m4a");
	// A coding this FFmpeg has no decoder for: MPEG-H in MP4, the sample
	// entry renamed and its AAC configuration hidden.
	std::string mpegh = whole;
	size_t entry = mpegh.find("mp4a");
	size_t configuration = mpegh.find("esds");
	ASSERT_NE(std::string::npos, entry);
	ASSERT_NE(std::string::npos, configuration);
	mpegh.replace(entry, 4, "mha1");
	mpegh.replace(configuration, 4, "free");
	RunResult made = RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
		"testsrc=size=64x48:rate=5:duration=1", "-c:v", "mpeg4", files / "pictures.mp4"});
	ASSERT_EQ(0, made.status) << made.err;
	Format wavPack = {"whole.wv", {}, {"-c:a", "wavpack"}, kRate, true, true, true};
	Encode(source, wavPack, files / "whole.wv");
	std::string wv = ReadFile(files / "whole.wv");
	std::string text;
	while (text.size() < 4000)
		text += "This is a text, not a sound file.\n";

	const struct {
		const char* name;
		std::string bytes; // empty: as made above
		const char* err;
	} kCases[] = {
		{"text.m4a", text, "not a sound file"},
		{"text.wma", text, "not a sound file"},
		{"text.wv", text, "not a sound file"},
		{"mpegh.m4a", mpegh, "sound coded mha1 in MP4: no decoder for it in this build"},
		{"cut.m4a", indexAtEnd.substr(0, indexAtEnd.size() / 2), "MP4: damaged, cannot be decoded"},
		{"pictures.mp4", "", "holds no sound, only pictures"},
		// What it holds plays first.
		{"cut.wv", wv.substr(0, wv.size() / 2), "is damaged and cannot be decoded past 0:00"},
	};
	for (const auto& test : kCases) {
		std::string path = files / test.name;
		if (!test.bytes.empty())
			WriteFile(path, test.bytes);
		RunResult result = tunerider.Run({"--fast", "--add-on", "none", path});
		EXPECT_EQ(1, result.status) << test.name << ": " << result.err;
		EXPECT_EQ("tunerider: " + path + ": " + test.err + "\n", result.err) << test.name;
	}
}


// Each song keeps its own rate; more than two channels come out as two, as
// their layout mixes them (a 5.1 song's centre in both), and one stays one.
TEST(Decoder, EachSongKeepsItsRateAndAtMostTwoChannels)
{
	ScratchFolder files;
	SetStreamOpener(DecoderLibrary::OpenStream);
	const struct {
		const char* file;
		const char* source;
		std::vector<std::string> codec;
		int rate;
		int channels;
	} kCases[] = {
		// A tone in the centre alone.
		{"surround.ac3", "aevalsrc=exprs=0|0|0.5*sin(2*PI*440*t)|0|0|0:c=5.1:s=48000:d=2",
			{"-c:a", "ac3"}, 48000, 2},
		// lavfi's sine is at an eighth of full scale.
		{"mono.m4a", "sine=frequency=440:sample_rate=22050:duration=2", {"-c:a", "aac"}, 22050, 1},
	};
	for (const auto& test : kCases) {
		std::vector<std::string> arguments = {
			"ffmpeg", "-v", "error", "-f", "lavfi", "-i", test.source};
		arguments.insert(arguments.end(), test.codec.begin(), test.codec.end());
		arguments.push_back(files / test.file);
		RunResult made = RunProgram(arguments);
		ASSERT_EQ(0, made.status) << made.err;
		std::string error;
		std::unique_ptr<AudioSource> source = OpenSoundFile(files / test.file, &error);
		ASSERT_TRUE(source) << test.file << ": " << error;
		EXPECT_EQ(test.rate, source->SampleRate()) << test.file;
		ASSERT_EQ(test.channels, source->Channels()) << test.file;
		std::vector<short> all = ReadAll(*source);
		EXPECT_NEAR(2 * test.rate, (double)all.size() / test.channels, 2048) << test.file;
		// Every channel out carries the tone.
		for (int channel = 0; channel < test.channels; channel++) {
			double energy = 0;
			for (size_t i = channel; i < all.size(); i += test.channels)
				energy += (double)all[i] * all[i];
			double level = sqrt(energy / (all.size() / test.channels)) / 32767;
			EXPECT_GT(level, 0.05) << test.file << ", channel " << channel;
		}
	}
}
