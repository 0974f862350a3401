/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The spectrum a player answers its add-ons with, and how the bargraph folds
 * it into bands: the add-on's renderer draws the bands, and the player's feed
 * for status bars works out their levels again from the same magnitudes, so
 * both take the geometry from here.
 */
#ifndef SPECTRUM_BANDS_H
#define SPECTRUM_BANDS_H

#include <SupportDefs.h>


// The analysis TuneRiderController::SpectrumForBuffer() answers with a
// spectrum; the only one players answer.
static const int32 kSpectrumMode = 3;

// The magnitudes the bands fold, from the lowest frequency on; a player
// answers at least this many.
static const int32 kSpectrumMagnitudesRead = 250;

// Bands of the bargraph, lowest first, and the level at which a band is full.
static const int32 kBandCount = 20;
static const uint32 kBandFullLevel = 110;


// Band b covers the b + 3 magnitudes from b(b + 5)/2 on, and its level is
// their sum divided by 2048 - 90b, up to the full level.
constexpr int32
BandStart(int32 band)
{
	return band * (band + 5) / 2;
}


constexpr int32
BandWidth(int32 band)
{
	return band + 3;
}


constexpr uint32
BandDivisor(int32 band)
{
	return 2048 - 90 * band;
}


constexpr uint32
BandLevelOfSum(uint32 sum, int32 band)
{
	return sum / BandDivisor(band) > kBandFullLevel ? kBandFullLevel : sum / BandDivisor(band);
}


static_assert(BandStart(kBandCount - 1) + BandWidth(kBandCount - 1) == kSpectrumMagnitudesRead,
	"the bands cover exactly the magnitudes read");
static_assert(BandDivisor(kBandCount - 1) > 0, "every band has a divisor");

#endif // SPECTRUM_BANDS_H
