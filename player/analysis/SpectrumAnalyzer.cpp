/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "analysis/SpectrumAnalyzer.h"

#include <math.h>
#include <string.h>

#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif


namespace {

// The bits of sqrt(1/2).
const uint32 kHalfRootTwoBits = 0x3f3504f3;
// The bits of FLT_MIN.
const uint32 kSmallestNormalBits = 0x00800000;


// log2 of a positive normal float, to a few parts in 10^8: the exponent, and
// the mantissa's natural logarithm as 2 atanh((m - 1) / (m + 1)), whose series
// converges fast once the mantissa is brought between sqrt(1/2) and sqrt(2).
// Branch-free, so that the compiler can run a whole block of bins through it
// in vector registers; log10f costs some 70 instructions a call.
inline float
FastLog2(float value)
{
	uint32 bits;
	memcpy(&bits, &value, sizeof(bits));
	// Offsetting by sqrt(1/2) moves mantissas of sqrt(2) and above into the
	// next exponent.
	int32 exponent = (int32)(bits - kHalfRootTwoBits) >> 23;
	uint32 mantissaBits = bits - ((uint32)exponent << 23);
	float mantissa;
	memcpy(&mantissa, &mantissaBits, sizeof(mantissa));
	float t = (mantissa - 1.0f) / (mantissa + 1.0f);
	float t2 = t * t;
	float logarithm = t * (2.0f + t2 * (2.0f / 3 + t2 * (2.0f / 5 + t2 * (2.0f / 7))));
	return (float)exponent + logarithm * (float)M_LOG2E;
}


// The clamping is done on integers: float comparisons could trap, so the
// compiler would keep them as branches and not vectorise the loop.
inline uint16
Level(float power, float slope, float offset, int32 top)
{
	// FastLog2 takes normal numbers only. Powers are never negative, so their
	// bits order as their values do; those below the smallest normal float lie
	// hundreds of dB below the floor, as it does.
	uint32 bits;
	memcpy(&bits, &power, sizeof(bits));
	bits = bits < kSmallestNormalBits ? kSmallestNormalBits : bits;
	memcpy(&power, &bits, sizeof(power));
	int32 level = (int32)(slope * FastLog2(power) + offset + 0.5f);
	level = level < 0 ? 0 : level;
	return (uint16)(level > top ? top : level);
}


// Level() over count bins, count a multiple of four. With SSE2, four bins at
// a time by the same operations in the same order, so that each level is the
// one Level() gives: the compiler's own vectorising of Level() has no
// unsigned or 32-bit minimum and no narrowing store there, and was much of
// the analysis's time (docs/performance.md). The clamps move to floats, where they give what truncating
// first and clamping the integer gave: the level lies well inside 32 bits.
void
Levels(const float* powers, const float* slope, const float* offset, const int32* top,
	uint16* levels, int32 count)
{
	int32 bin = 0;
#ifdef __SSE2__
	const __m128 smallestNormal = _mm_castsi128_ps(_mm_set1_epi32((int)kSmallestNormalBits));
	const __m128i halfRootTwo = _mm_set1_epi32((int)kHalfRootTwoBits);
	const __m128 one = _mm_set1_ps(1.0f);
	const __m128 zero = _mm_setzero_ps();
	const __m128i bias = _mm_set1_epi32(32768);
	const __m128i signOfShort = _mm_set1_epi16((short)0x8000);
	for (; bin + 8 <= count; bin += 8) {
		__m128i part[2];
		for (int32 half = 0; half < 2; half++) {
			int32 at = bin + 4 * half;
			// Powers are never negative; the maximum with the smallest
			// normal float is the bits' maximum.
			__m128 power = _mm_max_ps(_mm_loadu_ps(powers + at), smallestNormal);
			__m128i bits = _mm_castps_si128(power);
			__m128i exponent = _mm_srai_epi32(_mm_sub_epi32(bits, halfRootTwo), 23);
			__m128 mantissa
				= _mm_castsi128_ps(_mm_sub_epi32(bits, _mm_slli_epi32(exponent, 23)));
			__m128 t = _mm_div_ps(_mm_sub_ps(mantissa, one), _mm_add_ps(mantissa, one));
			__m128 t2 = _mm_mul_ps(t, t);
			__m128 series = _mm_mul_ps(t2, _mm_set1_ps(2.0f / 7));
			series = _mm_mul_ps(t2, _mm_add_ps(_mm_set1_ps(2.0f / 5), series));
			series = _mm_mul_ps(t2, _mm_add_ps(_mm_set1_ps(2.0f / 3), series));
			series = _mm_mul_ps(t, _mm_add_ps(_mm_set1_ps(2.0f), series));
			__m128 logarithm = _mm_add_ps(_mm_cvtepi32_ps(exponent),
				_mm_mul_ps(series, _mm_set1_ps((float)M_LOG2E)));
			__m128 level = _mm_add_ps(
				_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(slope + at), logarithm),
					_mm_loadu_ps(offset + at)),
				_mm_set1_ps(0.5f));
			__m128 ceiling
				= _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + at)));
			level = _mm_min_ps(_mm_max_ps(level, zero), ceiling);
			// Shifted into the signed range, so that the saturating pack
			// only narrows, and shifted back after it.
			part[half] = _mm_sub_epi32(_mm_cvttps_epi32(level), bias);
		}
		_mm_storeu_si128(reinterpret_cast<__m128i*>(levels + bin),
			_mm_xor_si128(_mm_packs_epi32(part[0], part[1]), signOfShort));
	}
#endif
	for (; bin < count; bin++)
		levels[bin] = Level(powers[bin], slope[bin], offset[bin], top[bin]);
}

} // namespace


SpectrumAnalyzer::SpectrumAnalyzer()
	:
	fInput(fftwf_alloc_real(kFftSize)),
	fOutput(fftwf_alloc_complex(kHalfSize)),
	fPlan(nullptr),
	fWindowLength(0),
	fReference(1),
	fScaleRate(0)
{
	if (fInput == nullptr || fOutput == nullptr)
		throw std::bad_alloc();
	// FFTW's planner is not thread-safe and may allocate, so the one plan is
	// made here and reused for every block. The real input goes through a
	// complex transform of half the size, its even samples as real parts and
	// its odd ones as imaginary parts, and the two halves are told apart
	// afterwards: FFTW's estimated plan for that runs faster than its
	// real-input plan, and is made faster too, at every start
	// (docs/performance.md).
	fPlan = fftwf_plan_dft_1d(kHalfSize, reinterpret_cast<fftwf_complex*>(fInput), fOutput,
		FFTW_FORWARD, FFTW_ESTIMATE);
	if (fPlan == nullptr)
		throw std::bad_alloc();
	for (int32 bin = 0; bin < kHalfSize; bin++) {
		double angle = -2.0 * M_PI * bin / kFftSize;
		fTwiddleReal[bin] = (float)cos(angle);
		fTwiddleImaginary[bin] = (float)sin(angle);
	}
	memset(fMagnitudes, 0, sizeof(fMagnitudes));
	_MakeWindow(kFftSize);
	_MakeScale(44100);
}


SpectrumAnalyzer::~SpectrumAnalyzer()
{
	fftwf_destroy_plan(fPlan);
	fftwf_free(fOutput);
	fftwf_free(fInput);
}


float
SpectrumAnalyzer::Ceiling(int32 bin)
{
	float position = sqrtf(7.0f + 2.0f * bin);
	// Past the last band the formula would head for zero and below; the
	// bins there keep the last band's ceiling.
	if (position > 22.0f)
		position = 22.0f;
	float ceiling = kSpectrumCeilingGain * (2318.0f - 90.0f * position) / position;
	return ceiling > 65535.0f ? 65535.0f : ceiling;
}


void
SpectrumAnalyzer::_MakeWindow(int32 length)
{
	float sum = 0;
	for (int32 i = 0; i < length; i++) {
		fWindow[i] = length > 1 ? 0.5f - 0.5f * cosf(2.0f * (float)M_PI * i / (length - 1)) : 1;
		sum += fWindow[i];
	}
	fWindowLength = length;
	// A full-scale sine centred on a bin peaks there at amplitude times half
	// the window's sum.
	fReference = 32767.0f * sum / 2.0f;
}


void
SpectrumAnalyzer::_MakeScale(int32 rate)
{
	double referenceDecibels = 10.0 * log10((double)fReference * fReference);
	double decibelsPerOctave = 10.0 * log10(2.0);
	for (int32 bin = 0; bin < kMagnitudeCount; bin++) {
		// DC has no octave; it takes the tilt of the first bin.
		double frequency = (bin > 0 ? bin : 1) * (double)rate / kFftSize;
		double tilt = kSpectrumSlope * log2(frequency / 1000.0);
		float ceiling = Ceiling(bin);
		double perDecibel = ceiling / kSpectrumRange;
		fSlope[bin] = (float)(perDecibel * decibelsPerOctave);
		fOffset[bin] = (float)(perDecibel * (tilt - referenceDecibels - kSpectrumFloor));
		fTop[bin] = (uint16)ceiling;
	}
	fScaleRate = rate;
}


const uint16*
SpectrumAnalyzer::Analyze(const short* samples, int32 frames, int32 channels, int32 rate)
{
	if (channels < 1 || frames < 1 || samples == nullptr) {
		memset(fMagnitudes, 0, sizeof(fMagnitudes));
		return fMagnitudes;
	}
	int32 length = frames < kFftSize ? frames : kFftSize;
	bool rescale = false;
	if (length != fWindowLength) {
		_MakeWindow(length);
		rescale = true;
	}
	if (rate > 0 && rate != fScaleRate)
		rescale = true;
	if (rescale)
		_MakeScale(rate > 0 ? rate : fScaleRate);

	const short* first = samples + (int64)(frames - length) * channels;
	float scale = 1.0f / channels;
	// Mono and stereo get loops of their own, which the compiler vectorises.
	if (channels == 2) {
		int32 i = 0;
#ifdef __SSE2__
		// The compiler unpicks the channels with shuffles; a multiply-add
		// of each pair of 16-bit samples by one sums a frame in one step.
		const __m128i ones = _mm_set1_epi16(1);
		const __m128 scales = _mm_set1_ps(scale);
		for (; i + 4 <= length; i += 4) {
			__m128i frames = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 2 * i));
			__m128 sums = _mm_cvtepi32_ps(_mm_madd_epi16(frames, ones));
			__m128 window = _mm_loadu_ps(fWindow + i);
			_mm_storeu_ps(fInput + i, _mm_mul_ps(_mm_mul_ps(sums, scales), window));
		}
#endif
		for (; i < length; i++) {
			int32 sum = first[2 * i] + first[2 * i + 1];
			fInput[i] = sum * scale * fWindow[i];
		}
	} else if (channels == 1) {
		for (int32 i = 0; i < length; i++)
			fInput[i] = first[i] * scale * fWindow[i];
	} else {
		for (int32 i = 0; i < length; i++) {
			int32 sum = 0;
			for (int32 channel = 0; channel < channels; channel++)
				sum += first[i * channels + channel];
			fInput[i] = sum * scale * fWindow[i];
		}
	}
	for (int32 i = length; i < kFftSize; i++)
		fInput[i] = 0;

	fftwf_execute(fPlan);

	// With Z the half-size transform and W = e^(-2 pi i / kFftSize), bin k
	// of the real transform is (Z[k] + conj Z[M - k]) / 2 for the even
	// samples plus W^k (Z[k] - conj Z[M - k]) / 2i for the odd ones, Z[M]
	// being Z[0]. Z's real and imaginary parts are first split into arrays of
	// their own, so that the loop below reads plain arrays, forwards and
	// backwards, and the compiler vectorises it.
	const float* transform = reinterpret_cast<const float*>(fOutput);
	static_assert(kHalfSize % 4 == 0, "the parts are split four bins at a time");
#ifdef __SSE2__
	for (int32 bin = 0; bin < kHalfSize; bin += 4) {
		__m128 low = _mm_load_ps(transform + 2 * bin);
		__m128 high = _mm_load_ps(transform + 2 * bin + 4);
		_mm_store_ps(fReal + bin, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
		_mm_store_ps(fImaginary + bin, _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
	}
#else
	for (int32 bin = 0; bin < kHalfSize; bin++) {
		fReal[bin] = transform[2 * bin];
		fImaginary[bin] = transform[2 * bin + 1];
	}
#endif
	fReal[kHalfSize] = fReal[0];
	fImaginary[kHalfSize] = fImaginary[0];
	for (int32 bin = 0; bin < kMagnitudeCount; bin++) {
		float real = fReal[bin];
		float imaginary = fImaginary[bin];
		float mirrorReal = fReal[kHalfSize - bin];
		float mirrorImaginary = -fImaginary[kHalfSize - bin];
		float sumReal = real + mirrorReal;
		float sumImaginary = imaginary + mirrorImaginary;
		float differenceReal = real - mirrorReal;
		float differenceImaginary = imaginary - mirrorImaginary;
		// Twice the bin: the sum, plus W^k times the difference over i.
		float twiceReal = sumReal + fTwiddleReal[bin] * differenceImaginary
			+ fTwiddleImaginary[bin] * differenceReal;
		float twiceImaginary = sumImaginary - fTwiddleReal[bin] * differenceReal
			+ fTwiddleImaginary[bin] * differenceImaginary;
		fPowers[bin] = 0.25f * (twiceReal * twiceReal + twiceImaginary * twiceImaginary);
	}
	Levels(fPowers, fSlope, fOffset, fTop, fMagnitudes, kMagnitudeCount);
	return fMagnitudes;
}


const uint16*
SpectrumAnalyzer::ScalePowers(const float* powers)
{
	Levels(powers, fSlope, fOffset, fTop, fMagnitudes, kMagnitudeCount);
	return fMagnitudes;
}
