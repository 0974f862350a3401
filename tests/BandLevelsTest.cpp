/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The renderer's band levels: the vector path (where the target has one) and
 * the plain path against the quotient worked out here, for every sum a band
 * can reach below its full level and a sweep past it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BandLevels.h"


namespace {

// The magnitudes a player must answer, and not one more, so that a read past
// them is a read past the allocation.
class Spectrum {
public:
	Spectrum()
		:
		fMagnitudes(kSpectrumMagnitudesRead, 0)
	{
	}

	// Sets every band whose bins can hold sum to it, the others to their most.
	void
	SetEveryBand(uint32 sum)
	{
		for (int32 band = 0; band < kBandCount; band++) {
			uint32 left = sum;
			for (int32 i = 0; i < BandWidth(band); i++) {
				uint16 bin = left > 65535 ? 65535 : left;
				fMagnitudes[BandStart(band) + i] = bin;
				left -= bin;
			}
		}
	}

	const uint16* Data() const { return fMagnitudes.data(); }
	uint16& operator[](int32 i) { return fMagnitudes[i]; }

private:
	std::vector<uint16> fMagnitudes;
};


uint32
ExpectedLevel(const uint16* magnitudes, int32 band)
{
	uint32 sum = 0;
	for (int32 i = 0; i < BandWidth(band); i++)
		sum += magnitudes[BandStart(band) + i];
	uint32 level = sum / BandDivisor(band);
	return level > kBandFullLevel ? kBandFullLevel : level;
}


// Both paths against the quotient; false (with the first band that differs
// reported) when one disagrees.
::testing::AssertionResult
LevelsAreExact(const Spectrum& spectrum)
{
	BandLevels levels;
	BandLevels plain;
	ComputeBandLevels(spectrum.Data(), &levels);
	ComputeBandLevelsPlain(spectrum.Data(), &plain);
	for (int32 band = 0; band < kBandCount; band++) {
		uint32 expected = ExpectedLevel(spectrum.Data(), band);
		if (static_cast<uint32>(levels.level[band]) != expected
			|| static_cast<uint32>(plain.level[band]) != expected) {
			return ::testing::AssertionFailure()
				<< "band " << band << ": level " << levels.level[band] << ", plain "
				<< plain.level[band] << ", expected " << expected;
		}
	}
	if (!SameBandLevels(levels, plain) || !SameBandLevelsPlain(levels, plain))
		return ::testing::AssertionFailure() << "equal levels compare unequal";
	return ::testing::AssertionSuccess();
}


TEST(BandLevels, EverySumUpToPastTheFullLevelIsExact)
{
	// Every whole quotient of every band, and each sum one short of it, lies
	// below 111 × 2048; past it, every seventh sum up to the most a band holds.
	const uint32 kExhaustive = (kBandFullLevel + 1) * BandDivisor(0);
	const uint32 kMost = BandWidth(kBandCount - 1) * 65535;
	Spectrum spectrum;
	for (uint32 sum = 0; sum <= kMost; sum += sum < kExhaustive ? 1 : 7) {
		spectrum.SetEveryBand(sum);
		ASSERT_TRUE(LevelsAreExact(spectrum)) << "every band at sum " << sum;
	}
}


TEST(BandLevels, UnevenSpectraAreExact)
{
	Spectrum spectrum;
	uint32 noise = 2463534242u;
	for (int round = 0; round < 20000; round++) {
		for (int32 i = 0; i < kSpectrumMagnitudesRead; i++) {
			noise ^= noise << 13;
			noise ^= noise >> 17;
			noise ^= noise << 5;
			// A third of the rounds at full scale, the rest lower, so that
			// bands sit on either side of full.
			spectrum[i] = round % 3 == 0 ? noise : noise % (2048 + round);
		}
		ASSERT_TRUE(LevelsAreExact(spectrum)) << "round " << round;
	}
}


TEST(BandLevels, OneBinMovesOnlyItsBand)
{
	// A bin at a band's edge counts for that band and no neighbour: the
	// vector path's chunks end where each band does.
	for (int32 band = 0; band < kBandCount; band++) {
		for (int32 edge : {BandStart(band), BandStart(band) + BandWidth(band) - 1}) {
			Spectrum spectrum;
			spectrum[edge] = 65535;
			BandLevels levels;
			ComputeBandLevels(spectrum.Data(), &levels);
			for (int32 other = 0; other < kBandCount; other++) {
				EXPECT_EQ(static_cast<uint32>(levels.level[other]),
					other == band ? BandLevelOfSum(65535, band) : 0)
					<< "bin " << edge << " of band " << band << ", band " << other;
			}
		}
	}
}


TEST(BandLevels, ComparisonSeesEveryBand)
{
	BandLevels a = {};
	for (int32 band = 0; band < kBandCount; band++) {
		BandLevels b = a;
		b.level[band] = 1;
		EXPECT_FALSE(SameBandLevels(a, b)) << "band " << band;
		EXPECT_FALSE(SameBandLevelsPlain(a, b)) << "band " << band;
	}
	EXPECT_TRUE(SameBandLevels(a, a));
}

} // namespace
