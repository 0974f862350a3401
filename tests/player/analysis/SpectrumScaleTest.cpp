/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's spectrum against its definition: a double-precision transform
 * and the decibel scale worked out with the library's logarithms. The analyser
 * takes shortcuts for speed; every magnitude must stay within one step of the
 * definition's.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <complex>
#include <string>
#include <vector>

#include "analysis/SpectrumAnalyzer.h"
#include "SyntheticMusic.h"


namespace {

const int kBins = SpectrumAnalyzer::kMagnitudeCount;


struct Config {
	int frames;
	int rate;
};


double
WindowValue(int i, int length)
{
	return length > 1 ? 0.5 - 0.5 * cos(2.0 * M_PI * i / (length - 1)) : 1;
}


// What a full-scale sine centred on a bin peaks at, squared.
double
ReferencePower(int length)
{
	double sum = 0;
	for (int i = 0; i < length; i++)
		sum += WindowValue(i, length);
	double amplitude = 32767.0 * sum / 2.0;
	return amplitude * amplitude;
}


// The scale as its header states it, with the library's logarithms.
int
ExactMagnitude(double power, int bin, int rate, double referencePower)
{
	double ceiling = SpectrumAnalyzer::Ceiling(bin);
	if (!(power > 0))
		return 0;
	double frequency = (bin > 0 ? bin : 1) * (double)rate / SpectrumAnalyzer::kFftSize;
	double decibels = 10.0 * log10(power / referencePower)
		+ kSpectrumSlope * log2(frequency / 1000.0);
	double position = (decibels - kSpectrumFloor) / kSpectrumRange;
	if (position <= 0)
		return 0;
	if (position >= 1)
		return (int)(uint16)ceiling;
	return (int)(position * ceiling + 0.5);
}


// Sets the analyser to config's rate and block length.
void
Configure(SpectrumAnalyzer& analyzer, const Config& config)
{
	std::vector<short> silence(config.frames * 2, 0);
	analyzer.Analyze(silence.data(), config.frames, 2, config.rate);
}


// Worst difference between the analyser's and the exact magnitudes of a
// block, and where it is.
struct Difference {
	int worst = 0;
	std::string where;

	void
	Note(int got, int exact, int bin, double power)
	{
		if (abs(got - exact) > worst) {
			worst = abs(got - exact);
			where = "bin " + std::to_string(bin) + ", power " + std::to_string(power) + ": "
				+ std::to_string(got) + " against " + std::to_string(exact);
		}
	}
};

} // namespace


// Powers from zero and subnormals through the whole scale and far past its
// top.
TEST(SpectrumScale, EveryMagnitudeStaysWithinOneStepOverASweepOfPowers)
{
	std::vector<float> powers = {0.0f, 1e-45f, 1e-40f, 1.17549435e-38f, 1e-30f, 1e-10f, 1.0f};
	// 1000 steps a decade (0.01 dB) from well below the floor to past the top.
	// Where a bin's steps are finest that is about 11 of them, so over all the
	// bins the sweep falls on every part of a step.
	for (double power = 1e2; power < 1e16; power *= pow(10.0, 1.0 / 1000))
		powers.push_back((float)power);
	for (float power : {1e20f, 1e30f, 3.4e38f})
		powers.push_back(power);

	const Config configs[] = {{1024, 44100}, {512, 48000}, {1024, 8000}, {700, 96000}};
	for (const Config& config : configs) {
		SpectrumAnalyzer analyzer;
		Configure(analyzer, config);
		double reference = ReferencePower(config.frames);
		Difference difference;
		int reachedTop = 0;
		std::vector<float> flat(kBins);
		for (float power : powers) {
			std::fill(flat.begin(), flat.end(), power);
			const uint16* magnitudes = analyzer.ScalePowers(flat.data());
			for (int bin = 0; bin < kBins; bin++) {
				int exact = ExactMagnitude(power, bin, config.rate, reference);
				if (exact == (int)(uint16)SpectrumAnalyzer::Ceiling(bin))
					reachedTop++;
				difference.Note(magnitudes[bin], exact, bin, power);
			}
		}
		EXPECT_LE(difference.worst, 1) << config.frames << " frames at " << config.rate
			<< " Hz, " << difference.where;
		// The sweep went past the top of every bin.
		EXPECT_GE(reachedTop, kBins) << config.rate;
	}
}


// Whole blocks: the mixing to mono for each channel count, the window and the
// transform, against a transform in double precision.
TEST(SpectrumScale, BlocksMatchTheDefinitionWithinOneStep)
{
	const int kRate = 44100;
	std::vector<short> music = SyntheticMusic(2.0, kRate);
	std::vector<short> loud = Sine(3000.0, 0.99, 4096, 1, kRate);
	struct Case {
		const char* name;
		const short* samples;
		int frames;
		int channels;
	} cases[] = {
		{"stereo block", music.data() + 2 * 20000, 1024, 2},
		{"short stereo block", music.data() + 2 * 40000, 512, 2},
		{"long stereo block", music.data() + 2 * 60000, 3000, 2},
		// Stereo music read as mono and as three channels: any signal will do.
		{"mono block", music.data() + 2 * 30000, 1024, 1},
		{"three channels", music.data() + 2 * 50000, 1024, 3},
		{"full-scale sine", loud.data(), 1024, 1},
	};
	for (const Case& test : cases) {
		SpectrumAnalyzer analyzer;
		const uint16* magnitudes
			= analyzer.Analyze(test.samples, test.frames, test.channels, kRate);

		int length = test.frames < SpectrumAnalyzer::kFftSize ? test.frames
			: SpectrumAnalyzer::kFftSize;
		const short* first = test.samples + (test.frames - length) * test.channels;
		std::vector<double> input(length);
		for (int i = 0; i < length; i++) {
			double sum = 0;
			for (int channel = 0; channel < test.channels; channel++)
				sum += first[i * test.channels + channel];
			input[i] = sum / test.channels * WindowValue(i, length);
		}
		double reference = ReferencePower(length);
		Difference difference;
		int lit = 0;
		for (int bin = 0; bin < kBins; bin++) {
			std::complex<double> sum = 0;
			for (int i = 0; i < length; i++)
				sum += input[i] * std::polar(1.0, -2.0 * M_PI * bin * i / SpectrumAnalyzer::kFftSize);
			int exact = ExactMagnitude(std::norm(sum), bin, kRate, reference);
			if (exact > 0)
				lit++;
			difference.Note(magnitudes[bin], exact, bin, std::norm(sum));
		}
		EXPECT_LE(difference.worst, 1) << test.name << ", " << difference.where;
		// A comparison of silence with silence would prove nothing.
		EXPECT_GT(lit, 20) << test.name;
	}
}
