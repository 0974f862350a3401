/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's spectrum, seen the way a user sees it: through the built add-on
 * into the title bargraph.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <map>
#include <set>

#include "AllocationCounter.h"
#include "BargraphProbe.h"
#include "SyntheticMusic.h"


namespace {

const int kRate = 44100;
const int kFrames = 1024;


std::string
Describe(const std::vector<int>& levels)
{
	std::string text;
	for (int level : levels)
		text += std::to_string(level);
	return text;
}

} // namespace


TEST(Analysis, SilenceShowsTheLowestGlyphInEveryBand)
{
	BargraphProbe probe;
	std::vector<short> silence(kFrames * 2, 0);
	for (int block = 0; block < 3; block++)
		probe.Filter(silence.data(), kFrames, 2);
	EXPECT_EQ(std::vector<int>(kBands, 0), probe.Levels()) << probe.Title();
}


// Band b covers bins b(b + 5)/2 to b(b + 5)/2 + b + 2; a loud sine at their
// middle must light its band above every other.
TEST(Analysis, ASineLightsItsOwnBandMost)
{
	for (int band = 0; band < kBands; band++) {
		BargraphProbe probe;
		int first = band * (band + 5) / 2;
		double bin = first + (band + 2) / 2.0;
		std::vector<short> sine = Sine(bin * kRate / kFrames, 0.9, kFrames * 4, 2, kRate);
		for (int block = 0; block < 4; block++)
			probe.Filter(sine.data() + block * kFrames * 2, kFrames, 2);

		std::vector<int> levels = probe.Levels();
		ASSERT_EQ(kBands, (int)levels.size()) << probe.Title();
		for (int other = 0; other < kBands; other++) {
			if (other != band) {
				EXPECT_LT(levels[other], levels[band])
					<< "band " << band << " vs " << other << ": " << Describe(levels);
			}
		}
	}
}


TEST(Analysis, OnlyMode3AndTheBlockBeingFilteredHaveASpectrum)
{
	SettingsKeeper settings(nullptr, ProblemReporter());
	PlayerController controller(settings);
	std::vector<short> block(kFrames * 2, 1000);
	controller.SetBlock(block.data(), kFrames, 2, 44100);
	EXPECT_NE(nullptr, controller.SpectrumForBuffer(block.data(), 3));
	for (int32 mode : {0, 1, 2, 4, -3})
		EXPECT_EQ(nullptr, controller.SpectrumForBuffer(block.data(), mode)) << mode;
	std::vector<short> other(block);
	EXPECT_EQ(nullptr, controller.SpectrumForBuffer(other.data(), 3));
	controller.SetBlock(nullptr, 0, 0, 0);
	EXPECT_EQ(nullptr, controller.SpectrumForBuffer(block.data(), 3));
}


TEST(Analysis, SpectrumOfABlockAllocatesNothing)
{
	SettingsKeeper settings(nullptr, ProblemReporter());
	PlayerController controller(settings);
	std::vector<short> music = SyntheticMusic(1.0, kRate);
	// Blocks shorter and longer than the transform, and a mono one.
	const int shapes[][2] = {{1024, 2}, {512, 2}, {4096, 1}, {1024, 1}};
	for (const auto& shape : shapes) {
		controller.SetBlock(music.data(), shape[0], shape[1], 44100);
		controller.SpectrumForBuffer(music.data(), 3);
		long before = AllocationCount();
		controller.SetBlock(music.data(), shape[0], shape[1], 44100);
		const uint16* magnitudes = controller.SpectrumForBuffer(music.data(), 3);
		EXPECT_EQ(before, AllocationCount()) << shape[0] << " frames, " << shape[1] << " channels";
		ASSERT_NE(nullptr, magnitudes);
	}
}


// Over a minute of music every band should move: most bands show at least
// three glyphs (each for at least 1% of blocks) and no band sits on one glyph
// for more than 90% of them.
TEST(Analysis, MusicSpreadsOverTheGlyphsOfEveryBand)
{
	std::vector<short> music = SyntheticMusic(60.0, kRate);
	BargraphProbe probe;
	std::vector<std::map<int, int>> counts(kBands);
	int blocks = 0;
	for (size_t at = 0; at + kFrames * 2 <= music.size(); at += kFrames * 2) {
		probe.Filter(music.data() + at, kFrames, 2);
		std::vector<int> levels = probe.Levels();
		ASSERT_EQ(kBands, (int)levels.size()) << probe.Title();
		for (int band = 0; band < kBands; band++)
			counts[band][levels[band]]++;
		blocks++;
	}

	int spread = 0;
	std::string report;
	for (int band = 0; band < kBands; band++) {
		int shown = 0;
		int most = 0;
		report += "band " + std::to_string(band) + ":";
		for (const auto& [level, count] : counts[band]) {
			if (count * 100 >= blocks)
				shown++;
			most = std::max(most, count);
			report += " " + std::to_string(level) + "=" + std::to_string(count * 100 / blocks)
				+ "%";
		}
		report += "\n";
		if (shown >= 3)
			spread++;
		EXPECT_LE(most * 10, blocks * 9) << "band " << band << " stuck on one glyph";
	}
	EXPECT_GE(spread, 16) << report;
}
