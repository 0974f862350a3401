/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's spectrum analysis, what SpectrumForBuffer(block, 3) answers:
 * the block mixed to mono, a Hann window, a real FFT, and 512 magnitudes on a
 * decibel scale.
 */
#ifndef SPECTRUM_ANALYZER_H
#define SPECTRUM_ANALYZER_H

#include <SupportDefs.h>

#include <fftw3.h>


// The scale: each bin's level in dB relative to a full-scale sine centred on
// one bin, tilted by kSpectrumSlope dB per octave about 1 kHz (music falls off
// towards the treble about as fast, so the tilt keeps the treble bands from
// lying flat), then kSpectrumFloor dB and below giving 0 and kSpectrumFloor +
// kSpectrumRange and above giving the bin's ceiling. In between the value rises
// linearly with the dB level, so every step of a band's glyphs is the same
// number of dB.
//
// The ceiling falls with frequency the way the title bargraph's bands widen
// and gain (a band of b + 3 bins from bin b(b + 5)/2, summed and divided by
// 2048 - 90b), so that a bin at the top of the scale fills its band whichever
// band it is in. With p = sqrt(7 + 2 * bin), the band position plus 3, the
// ceiling is kSpectrumCeilingGain * (2318 - 90p) / p, at most 65535.
static const float kSpectrumSlope = 3.0f;
static const float kSpectrumFloor = -80.0f;
static const float kSpectrumRange = 60.0f;
static const float kSpectrumCeilingGain = 118.0f;


class SpectrumAnalyzer {
public:
	static const int32	kFftSize = 1024;
	static const int32	kMagnitudeCount = 512;
	static const int32	kHalfSize = kFftSize / 2;

								SpectrumAnalyzer();
								~SpectrumAnalyzer();

								SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
			SpectrumAnalyzer&	operator=(const SpectrumAnalyzer&) = delete;

			// Analyses frames frames of interleaved samples of channels channels
			// at rate.
			// Longer blocks are analysed over their last kFftSize frames, shorter
			// ones zero-padded. Allocates nothing. The result stays valid until
			// the next call.
			const uint16*		Analyze(const short* samples, int32 frames, int32 channels,
									int32 rate = 44100);

			const uint16*		Magnitudes() const { return fMagnitudes; }

			// The scale alone: the magnitudes of kMagnitudeCount bin powers (the
			// squared moduli of the transform) at the rate and block length
			// analysed last, 44100 Hz and kFftSize before the first block.
			// Allocates nothing; the result is Magnitudes().
			const uint16*		ScalePowers(const float* powers);

			// The ceiling of bin, as described above.
	static	float				Ceiling(int32 bin);

private:
			void				_MakeWindow(int32 length);
			void				_MakeScale(int32 rate);

			float*				fInput;
			// The half-size complex transform of fInput.
			fftwf_complex*		fOutput;
			fftwf_plan			fPlan;
			float				fTwiddleReal[kHalfSize];
			float				fTwiddleImaginary[kHalfSize];
			// fOutput's parts, Z[M] = Z[0] after the last.
			alignas(16) float	fReal[kHalfSize + 4];
			alignas(16) float	fImaginary[kHalfSize + 4];
			float				fPowers[kMagnitudeCount];
			float				fWindow[kFftSize];
			int32				fWindowLength;
			float				fReference;
			// Each bin's magnitude before rounding is fSlope * log2(power) +
			// fOffset, clamped to 0 and fTop: the scale above, folded into one
			// multiply-add per bin.
			float				fSlope[kMagnitudeCount];
			float				fOffset[kMagnitudeCount];
			int32				fTop[kMagnitudeCount];
			int32				fScaleRate;
			uint16				fMagnitudes[kMagnitudeCount];
};

#endif // SPECTRUM_ANALYZER_H
