/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/SampleConversion.h"

#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif


namespace {

// The bits of 1.0f and of 0.5f.
const uint32 kFullScaleBits = 0x3f800000u;
const uint32 kHalfBits = 0x3f000000u;


// Full scale is 1, as libsndfile gives it; louder samples, a NaN too, clip to
// it. Done on the float's bits, as float comparisons may trap and would keep
// the compiler from vectorising the loop.
inline short
FloatToShort(float value)
{
	uint32 bits;
	memcpy(&bits, &value, sizeof(bits));
	uint32 sign = bits & 0x80000000u;
	uint32 magnitude = bits & 0x7fffffffu;
	magnitude = magnitude < kFullScaleBits ? magnitude : kFullScaleBits;
	uint32 clippedBits = magnitude | sign;
	// Rounds half away from zero: a half of the sample's sign, then the
	// conversion truncates.
	uint32 halfBits = kHalfBits | sign;
	float clipped;
	float half;
	memcpy(&clipped, &clippedBits, sizeof(clipped));
	memcpy(&half, &halfBits, sizeof(half));
	return (short)(int32)(clipped * 32767.0f + half);
}


// FloatToShort over count samples. With SSE2, four at a time by the same
// steps, which the compiler does not find on its own: it has no unsigned
// minimum and no narrowing store there, and the scalar loop was a share of a
// file's decoding worth having back (docs/performance.md). The minimum of the magnitude and 1 is taken on floats,
// where a NaN gives the second operand, 1, as its bits' minimum did.
} // namespace


void
FloatsToShorts(const float* floats, short* shorts, int32 count)
{
	int32 i = 0;
#ifdef __SSE2__
	const __m128 signBit = _mm_castsi128_ps(_mm_set1_epi32((int)0x80000000u));
	const __m128 one = _mm_set1_ps(1.0f);
	const __m128 half = _mm_set1_ps(0.5f);
	const __m128 fullScale = _mm_set1_ps(32767.0f);
	for (; i + 8 <= count; i += 8) {
		__m128i rounded[2];
		for (int32 part = 0; part < 2; part++) {
			__m128 value = _mm_loadu_ps(floats + i + 4 * part);
			__m128 sign = _mm_and_ps(value, signBit);
			__m128 magnitude = _mm_min_ps(_mm_andnot_ps(signBit, value), one);
			__m128 scaled = _mm_mul_ps(_mm_or_ps(magnitude, sign), fullScale);
			rounded[part] = _mm_cvttps_epi32(_mm_add_ps(scaled, _mm_or_ps(half, sign)));
		}
		// Within +-32767 already: the saturating pack only narrows.
		_mm_storeu_si128(reinterpret_cast<__m128i*>(shorts + i),
			_mm_packs_epi32(rounded[0], rounded[1]));
	}
#endif
	for (; i < count; i++)
		shorts[i] = FloatToShort(floats[i]);
}
