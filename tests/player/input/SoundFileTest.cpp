/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Sound files play at their own loudness: samples come out at the scale the
 * file holds them, and a quiet song shows a lower bargraph than a loud one.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <sndfile.h>

#include <algorithm>
#include <map>

#include "BargraphProbe.h"
#include "input/AudioSource.h"
#include "RunTunerider.h"
#include "SyntheticMusic.h"


namespace {

const int kRate = 44100;
const int kBlockFrames = 1024;


void
WriteFloatFile(const std::string& path, const std::vector<float>& samples, int channels, int format)
{
	SF_INFO info = {};
	info.channels = channels;
	info.samplerate = kRate;
	info.format = format;
	SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
	ASSERT_NE(nullptr, file) << path << ": " << sf_strerror(nullptr);
	// Past full scale stays past it in the file.
	sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
	sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
	EXPECT_EQ((sf_count_t)(samples.size() / channels),
		sf_writef_float(file, samples.data(), samples.size() / channels));
	sf_close(file);
}


short
Expected(float value)
{
	if (isnan(value))
		return 32767;
	double scaled = value * 32767.0;
	if (scaled > 32767)
		return 32767;
	if (scaled < -32767)
		return -32767;
	return (short)lround(scaled);
}


// Each band's glyph level averaged over every block of a --titles log from
// block fromBlock on, each title standing for the blocks from its own count to
// the next one's.
std::vector<double>
MeanLevels(const std::string& log, int blocks, int fromBlock = 0)
{
	std::vector<double> sums(kBands, 0);
	std::vector<int> shown;
	int from = 0;
	size_t start = 0;
	while (start < log.size()) {
		size_t end = log.find('\n', start);
		std::string line = log.substr(start, end - start);
		start = end == std::string::npos ? log.size() : end + 1;
		size_t tab = line.find('\t');
		if (tab == std::string::npos)
			continue;
		int at = atoi(line.c_str());
		int counted = std::max(at, fromBlock) - std::max(from, fromBlock);
		for (int band = 0; band < (int)shown.size(); band++)
			sums[band] += shown[band] * (double)counted;
		const std::string prefix = "TuneRider - ";
		std::string title = line.substr(tab + 1);
		shown = title.compare(0, prefix.size(), prefix) == 0
			? Style0Levels(title.substr(prefix.size()))
			: std::vector<int>();
		from = at;
	}
	for (double& sum : sums)
		sum /= blocks - fromBlock;
	return sums;
}


std::string
Describe(const std::vector<double>& levels)
{
	std::string text;
	char number[16];
	for (double level : levels) {
		snprintf(number, sizeof(number), " %.2f", level);
		text += number;
	}
	return text;
}


// Reads a whole source in blocks of at most block frames, reading far ahead
// or not; what came, and the error that ended it, if any.
std::vector<short>
ReadAll(AudioSource& source, bool far, int block, std::string* error)
{
	source.SetReadAhead(far);
	std::vector<short> got;
	std::vector<short> piece((size_t)block * source.Channels());
	error->clear();
	for (;;) {
		int count = source.Read(piece.data(), block);
		if (count < 0) {
			*error = source.Error();
			break;
		}
		if (count == 0)
			break;
		EXPECT_LE(count, block);
		got.insert(got.end(), piece.begin(), piece.begin() + (size_t)count * source.Channels());
	}
	return got;
}

} // namespace


// Float data, lossy formats included, comes out as the file holds it: no
// normalising to the file's own peak, and past full scale (a NaN too) clipped
// rather than wrapped; more than two channels mixed down. Read far ahead or
// block by block, the samples are the same.
TEST(SoundFile, FloatSamplesKeepTheirScaleAndClip)
{
	const float kValues[] = {0.05f, -0.1f, 0.5f, -0.25f, 1.5f, -1.5f, 0.0f, 0.999f, -1.0f,
		nanf("")};
	const int kCount = sizeof(kValues) / sizeof(kValues[0]);
	for (int channels : {1, 2, 4}) {
		ScratchFolder files;
		// More samples than a read takes at once, and than are decoded ahead
		// at once, in reads that straddle both, so that pieces join.
		const int frames = 140000;
		std::vector<float> samples(frames * channels);
		for (size_t i = 0; i < samples.size(); i++)
			samples[i] = kValues[(i / channels + i % channels) % kCount];
		WriteFloatFile(files / "song.wav", samples, channels, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

		for (bool far : {false, true}) {
			std::string error;
			std::unique_ptr<AudioSource> source = OpenSoundFile(files / "song.wav", &error);
			ASSERT_TRUE(source) << error;
			int out = source->Channels();
			std::vector<short> got = ReadAll(*source, far, 1000, &error);
			ASSERT_EQ("", error);
			ASSERT_EQ((size_t)frames * out, got.size()) << channels << " channels, far " << far;
			for (int frame = 0; frame < frames; frame++) {
				for (int channel = 0; channel < out; channel++) {
					int expected;
					if (channels <= 2)
						expected = Expected(samples[frame * channels + channel]);
					else {
						int sum = 0;
						for (int from = channel; from < channels; from += 2)
							sum += Expected(samples[frame * channels + from]);
						expected = sum / ((channels + 1 - channel) / 2);
					}
					ASSERT_EQ(expected, got[frame * out + channel]) << channels
						<< " channels, far " << far << ", frame " << frame << ", channel "
						<< channel;
				}
			}
		}
	}
}


// A file that breaks off gives what decodes before the break, then the error,
// whether it is read far ahead or block by block.
TEST(SoundFile, ADamagedFileGivesItsGoodPartThenTheError)
{
	ScratchFolder files;
	WriteSoundFile(files / "whole.flac", SyntheticMusic(8, kRate), 2, kRate,
		SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
	std::string flac = ReadFile(files / "whole.flac");
	WriteFile(files / "half.flac", flac.substr(0, flac.size() / 2));

	std::string error[2];
	std::vector<short> got[2];
	for (bool far : {false, true}) {
		std::string problem;
		std::unique_ptr<AudioSource> source = OpenSoundFile(files / "half.flac", &problem);
		ASSERT_TRUE(source) << problem;
		got[far] = ReadAll(*source, far, kBlockFrames, &error[far]);
	}
	EXPECT_NE(std::string::npos, error[0].find("is damaged and cannot be decoded past 0:0"))
		<< error[0];
	EXPECT_EQ(error[0], error[1]);
	// More than the first read ahead, and less than the whole song.
	EXPECT_GT(got[0].size(), 2u * 131072);
	EXPECT_LT(got[0].size(), 2u * 8 * kRate);
	EXPECT_TRUE(got[0] == got[1]) << got[0].size() << " and " << got[1].size() << " samples";
}


// The same music at a tenth of its volume, -20 dB, lies about two glyphs lower
// on the scale's 60 dB; at full volume the file shows what the music shows
// handed straight to the add-on.
TEST(SoundFile, QuieterMusicShowsALowerBargraph)
{
	const double kSeconds = 6.0;
	std::vector<short> loud = SyntheticMusic(kSeconds, kRate);
	std::vector<short> quiet(loud.size());
	for (size_t i = 0; i < loud.size(); i++)
		quiet[i] = (short)lround(loud[i] * 0.1);
	int blocks = (int)(loud.size() / 2 / kBlockFrames);

	BargraphProbe probe;
	std::vector<double> direct(kBands, 0);
	for (int block = 0; block < blocks; block++) {
		probe.Filter(loud.data() + block * kBlockFrames * 2, kBlockFrames, 2);
		std::vector<int> levels = probe.Levels();
		ASSERT_EQ(kBands, (int)levels.size()) << probe.Title();
		for (int band = 0; band < kBands; band++)
			direct[band] += levels[band] / (double)blocks;
	}

	const struct {
		const char* name;
		int format;
	} kFormats[] = {
		{"song.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
		{"song.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
		{"song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
	};
	for (const auto& format : kFormats) {
		ScratchFolder files;
		ScratchFolder settings;
		Tunerider tunerider(settings.Path());
		WriteSoundFile(files / format.name, loud, 2, kRate, format.format);
		WriteSoundFile(
			files / ("quiet-" + std::string(format.name)), quiet, 2, kRate, format.format);

		RunResult loudRun = tunerider.Run({"--fast", "--titles", files / format.name});
		ASSERT_EQ(0, loudRun.status) << loudRun.err;
		RunResult quietRun =
			tunerider.Run({"--fast", "--titles", files / ("quiet-" + std::string(format.name))});
		ASSERT_EQ(0, quietRun.status) << quietRun.err;

		std::vector<double> loudLevels = MeanLevels(loudRun.out, blocks);
		std::vector<double> quietLevels = MeanLevels(quietRun.out, blocks);
		std::string report = std::string(format.name) + "\n direct:" + Describe(direct)
			+ "\n   loud:" + Describe(loudLevels) + "\n  quiet:" + Describe(quietLevels);
		double loudSum = 0;
		double quietSum = 0;
		for (int band = 0; band < kBands; band++) {
			EXPECT_NEAR(direct[band], loudLevels[band], 0.35) << "band " << band << report;
			if (loudLevels[band] >= 1) {
				EXPECT_LT(quietLevels[band], loudLevels[band] - 0.8) << "band " << band << report;
			}
			loudSum += loudLevels[band];
			quietSum += quietLevels[band];
		}
		EXPECT_LT(quietSum, loudSum - 1.5 * kBands) << report;
	}
}


double
Sum(const std::vector<double>& levels)
{
	double sum = 0;
	for (double level : levels)
		sum += level;
	return sum;
}


// The sensitivity is the user's: a gain raises the same music, and the
// automatic gain brings a quiet copy up to the loud one within seconds, where
// without it the quiet one stays lower. Measured over the last half of the
// song, once the automatic gain had seconds to settle.
TEST(SoundFile, TheGainRaisesTheBargraphAndAutoMakesUpForAQuietSong)
{
	const double kSeconds = 8.0;
	std::vector<short> loud = SyntheticMusic(kSeconds, kRate);
	std::vector<short> quiet(loud.size());
	for (size_t i = 0; i < loud.size(); i++)
		quiet[i] = (short)lround(loud[i] * 0.1);
	int blocks = (int)(loud.size() / 2 / kBlockFrames);
	int settled = blocks / 2;
	ScratchFolder files;
	WriteSoundFile(files / "loud.wav", loud, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	WriteSoundFile(files / "quiet.wav", quiet, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

	struct Run {
		const char* name;
		const char* file;
		std::vector<std::string> options;
		bool autoGain;
	};
	const Run kRuns[] = {
		{"loud", "loud.wav", {}, false},
		{"quiet", "quiet.wav", {}, false},
		{"loud +12 dB", "loud.wav", {"--gain", "12"}, false},
		{"loud, auto", "loud.wav", {}, true},
		{"quiet, auto", "quiet.wav", {}, true},
	};
	std::map<std::string, double> level;
	std::string report;
	for (const Run& run : kRuns) {
		ScratchFolder settings;
		Tunerider tunerider(settings.Path());
		if (run.autoGain) {
			ASSERT_EQ(0, tunerider.Run({"settings", "set", "tunerider", "auto", "true"}).status);
		}
		std::vector<std::string> arguments = run.options;
		arguments.insert(arguments.end(), {"--fast", "--titles", files / run.file});
		RunResult result = tunerider.Run(arguments);
		ASSERT_EQ(0, result.status) << run.name << ": " << result.err;
		std::vector<double> levels = MeanLevels(result.out, blocks, settled);
		level[run.name] = Sum(levels);
		report += std::string("\n") + run.name + ":" + Describe(levels);
	}
	EXPECT_GT(level["loud +12 dB"], level["loud"] + 0.8 * kBands) << report;
	EXPECT_LT(level["quiet"], level["loud"] - 1.5 * kBands) << report;
	EXPECT_NEAR(level["quiet, auto"], level["loud, auto"], 0.5 * kBands) << report;
	EXPECT_GT(level["quiet, auto"], level["quiet"] + 1.0 * kBands) << report;
}


double
RootMeanSquare(const std::vector<short>& samples)
{
	double sum = 0;
	for (short sample : samples)
		sum += (double)sample * sample;
	return sqrt(sum / (samples.empty() ? 1 : samples.size()));
}


// A song's ReplayGain tags, written by FFmpeg as a user's tagger would, set
// what is heard and what the bargraph shows alike: the track's by default
// and the album's when asked, by the option or the stored setting, never
// louder than the peak allows, and none at all with off.
TEST(SoundFile, ReplayGainSetsTheLoudnessHeardAndShown)
{
	const double kSeconds = 6.0;
	std::vector<short> loud = SyntheticMusic(kSeconds, kRate);
	std::vector<short> quiet(loud.size());
	for (size_t i = 0; i < loud.size(); i++)
		quiet[i] = (short)lround(loud[i] * 0.1);
	int blocks = (int)(loud.size() / 2 / kBlockFrames);
	ScratchFolder files;
	WriteSoundFile(files / "loud.wav", loud, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	WriteSoundFile(files / "quiet.wav", quiet, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	auto encode = [&](const char* from, const char* to, const std::vector<std::string>& tags) {
		std::vector<std::string> arguments = {"ffmpeg", "-v", "error", "-i", files / from};
		for (const std::string& tag : tags)
			arguments.insert(arguments.end(), {"-metadata", tag});
		arguments.push_back(files / to);
		RunResult made = RunProgram(arguments);
		ASSERT_EQ(0, made.status) << made.err;
	};
	encode("loud.wav", "untagged.flac", {});
	encode("loud.wav", "tagged.flac",
		{"REPLAYGAIN_TRACK_GAIN=-12.00 dB", "REPLAYGAIN_TRACK_PEAK=1.000000",
			"REPLAYGAIN_ALBUM_GAIN=-6.00 dB", "REPLAYGAIN_ALBUM_PEAK=1.000000"});
	// +12 dB would take its peak of 0.5 past full scale: 2 times is all.
	encode("quiet.wav", "raised.flac",
		{"REPLAYGAIN_TRACK_GAIN=+12.00 dB", "REPLAYGAIN_TRACK_PEAK=0.500000"});

	// What is heard: the samples the song hands out.
	const struct {
		const char* file;
		replay_gain_mode mode;
		double scale;	// against the music as made
	} kScales[] = {
		{"untagged.flac", REPLAY_GAIN_TRACK, 1},
		{"tagged.flac", REPLAY_GAIN_TRACK, pow(10, -12 / 20.0)},
		{"tagged.flac", REPLAY_GAIN_ALBUM, pow(10, -6 / 20.0)},
		{"tagged.flac", REPLAY_GAIN_OFF, 1},
		{"raised.flac", REPLAY_GAIN_TRACK, 0.1 * 2},
	};
	for (const auto& test : kScales) {
		std::string error;
		std::unique_ptr<AudioSource> source = OpenSoundFile(files / test.file, &error, test.mode);
		ASSERT_TRUE(source) << error;
		std::vector<short> heard = ReadAll(*source, false, kBlockFrames, &error);
		ASSERT_EQ("", error);
		EXPECT_NEAR(test.scale, RootMeanSquare(heard) / RootMeanSquare(loud), 0.01 * test.scale)
			<< test.file << ", mode " << test.mode;
	}

	// What is shown: the bargraph of the built player.
	ScratchFolder settings;
	Tunerider tunerider(settings.Path());
	auto play = [&](const std::vector<std::string>& options, const char* file) {
		std::vector<std::string> arguments = options;
		arguments.insert(arguments.end(), {"--fast", "--titles", files / file});
		RunResult result = tunerider.Run(arguments);
		EXPECT_EQ(0, result.status) << result.err;
		return result.out;
	};
	std::string untagged = play({}, "untagged.flac");
	std::string track = play({}, "tagged.flac");
	double untaggedSum = Sum(MeanLevels(untagged, blocks));
	double trackSum = Sum(MeanLevels(track, blocks));
	EXPECT_LT(trackSum, untaggedSum - 0.4 * kBands);
	EXPECT_EQ(untagged, play({"--replaygain", "off"}, "tagged.flac"));
	ASSERT_EQ(0, tunerider.Run({"settings", "set", "tunerider", "replaygain", "album"}).status);
	std::string album = play({}, "tagged.flac");
	double albumSum = Sum(MeanLevels(album, blocks));
	EXPECT_GT(albumSum, trackSum + 0.2 * kBands);
	EXPECT_LT(albumSum, untaggedSum - 0.2 * kBands);
	// The option over the stored setting.
	EXPECT_EQ(track, play({"--replaygain", "track"}, "tagged.flac"));
}
