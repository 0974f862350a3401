/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The levels of the bargraph's bands from one spectrum. The renderer works
 * them out for every worked block, most of which change nothing, so this is
 * its hot path: on targets with 128-bit vectors the bands are summed eight
 * magnitudes at a time; elsewhere one at a time. Both give the same levels.
 */
#ifndef BAND_LEVELS_H
#define BAND_LEVELS_H

#include <string.h>

#include <utility>

#include <SupportDefs.h>

#include "SpectrumBands.h"


// The twenty levels, four to a 16-byte group so the vector path loads and
// stores them whole.
struct alignas(16) BandLevels {
	int32 level[kBandCount];
};

static_assert(kBandCount % 4 == 0, "the levels come in groups of four");


namespace band_levels {

// Everything about a band is a compile-time constant, so each band is an
// unrolled sum and its division a multiplication.
template<int32 Band>
inline int32
PlainLevel(const uint16* magnitudes)
{
	constexpr int32 kStart = BandStart(Band);
	constexpr int32 kCount = BandWidth(Band);

	uint32 sum = 0;
	for (int32 i = 0; i < kCount; i++)
		sum += magnitudes[kStart + i];
	return static_cast<int32>(BandLevelOfSum(sum, Band));
}


template<size_t... Band>
inline void
PlainLevels(const uint16* magnitudes, BandLevels* levels, std::index_sequence<Band...>)
{
	((levels->level[Band] = PlainLevel<Band>(magnitudes)), ...);
}

} // namespace band_levels


// One magnitude at a time, on every target; the vector path must agree.
inline void
ComputeBandLevelsPlain(const uint16* magnitudes, BandLevels* levels)
{
	band_levels::PlainLevels(magnitudes, levels, std::make_index_sequence<kBandCount>());
}


inline bool
SameBandLevelsPlain(const BandLevels& a, const BandLevels& b)
{
	return memcmp(a.level, b.level, sizeof(a.level)) == 0;
}


// GCC's and clang's vector types, where the target has 128-bit vectors to
// carry them (without, the compiler would split them into scalar code slower
// than the plain path).
#if defined(__GNUC__) && defined(__has_builtin) && !defined(PENNONSCOPE_PLAIN_BAND_LEVELS)
#if __has_builtin(__builtin_shufflevector) && __has_builtin(__builtin_convertvector) \
	&& (defined(__SSE2__) || defined(__ARM_NEON))
#define PENNONSCOPE_VECTOR_BAND_LEVELS 1
#endif
#endif


#ifdef PENNONSCOPE_VECTOR_BAND_LEVELS

namespace band_levels {

typedef uint16 U16x8 __attribute__((vector_size(16)));
typedef uint32 U32x4 __attribute__((vector_size(16)));
typedef int32 I32x4 __attribute__((vector_size(16)));
typedef float F32x4 __attribute__((vector_size(16)));

const int32 kLanes = 8;


constexpr int32
Min(int32 a, int32 b)
{
	return a < b ? a : b;
}


constexpr uint16
LaneBit(int32 lane, int32 first, int32 end)
{
	return lane >= first && lane < end ? 0xFFFF : 0;
}


// Lanes first to end - 1 kept, the others cleared.
template<int32 First, int32 End>
constexpr U16x8 kLaneMask = {LaneBit(0, First, End), LaneBit(1, First, End),
	LaneBit(2, First, End), LaneBit(3, First, End), LaneBit(4, First, End),
	LaneBit(5, First, End), LaneBit(6, First, End), LaneBit(7, First, End)};


// One band's Chunk-th eight magnitudes (those past its end cleared), summed
// in pairs into four 32-bit lanes: a band's sum takes up to 22 × 65535.
template<int32 Band, int32 Chunk>
inline U32x4
ChunkPairSums(const uint16* magnitudes)
{
	constexpr int32 kFirst = BandStart(Band) + kLanes * Chunk;
	constexpr int32 kEnd = Min(BandStart(Band) + BandWidth(Band), kFirst + kLanes);
	// The top band's last chunk would read past the magnitudes a player must
	// answer: it is read from further back, with its leading lanes cleared.
	constexpr int32 kLoad = Min(kFirst, kSpectrumMagnitudesRead - kLanes);

	U16x8 lanes;
	memcpy(&lanes, magnitudes + kLoad, sizeof(lanes));
	if constexpr (kLoad != kFirst || kEnd - kFirst != kLanes)
		lanes &= kLaneMask<kFirst - kLoad, kEnd - kLoad>;
	U32x4 pairs = (U32x4)lanes;
	return (pairs & 0xFFFF) + (pairs >> 16);
}


template<int32 Band, size_t... Chunk>
inline U32x4
BandPartialSums(const uint16* magnitudes, std::index_sequence<Chunk...>)
{
	return (ChunkPairSums<Band, Chunk>(magnitudes) + ...);
}


// A band's sum spread over four lanes.
template<int32 Band>
inline U32x4
BandPartialSums(const uint16* magnitudes)
{
	return BandPartialSums<Band>(magnitudes,
		std::make_index_sequence<(BandWidth(Band) + kLanes - 1) / kLanes>());
}


// The four lanes of a, b, c and d each added up, into one vector of four.
inline U32x4
AddAcross(U32x4 a, U32x4 b, U32x4 c, U32x4 d)
{
	U32x4 ab =
		__builtin_shufflevector(a, b, 0, 4, 1, 5) + __builtin_shufflevector(a, b, 2, 6, 3, 7);
	U32x4 cd =
		__builtin_shufflevector(c, d, 0, 4, 1, 5) + __builtin_shufflevector(c, d, 2, 6, 3, 7);
	return __builtin_shufflevector(ab, cd, 0, 1, 4, 5)
		+ __builtin_shufflevector(ab, cd, 2, 3, 6, 7);
}


// The smallest float at or above 1 / divisor. A sum held at the full level's
// (at most 110 × 2048, exact in a float) times it lands within a 30th of
// 1 / divisor above the true quotient, never below, and so short of the next
// whole number by more than the product's rounding: truncated, it is the
// quotient exactly. BandLevelsTest checks every sum of every band.
constexpr float
Reciprocal(uint32 divisor)
{
	return static_cast<float>(1.0 / divisor * (1.0 + 1.0 / (1 << 22)));
}


template<int32 Band>
constexpr bool
ReciprocalIsAbove()
{
	return static_cast<double>(Reciprocal(BandDivisor(Band))) * BandDivisor(Band) >= 1.0;
}


// Levels of bands First to First + 3: each sum held at the full level's, in
// floats (exact below 2^24), times the reciprocal of its divisor, truncated.
template<int32 First>
inline I32x4
FourLevels(const uint16* magnitudes)
{
	static_assert(ReciprocalIsAbove<First>() && ReciprocalIsAbove<First + 1>()
			&& ReciprocalIsAbove<First + 2>() && ReciprocalIsAbove<First + 3>(),
		"a reciprocal below its quotient would truncate a whole quotient one short");
	constexpr F32x4 kFullSum = {
		static_cast<float>(kBandFullLevel * BandDivisor(First)),
		static_cast<float>(kBandFullLevel * BandDivisor(First + 1)),
		static_cast<float>(kBandFullLevel * BandDivisor(First + 2)),
		static_cast<float>(kBandFullLevel * BandDivisor(First + 3))};
	constexpr F32x4 kReciprocal = {Reciprocal(BandDivisor(First)),
		Reciprocal(BandDivisor(First + 1)), Reciprocal(BandDivisor(First + 2)),
		Reciprocal(BandDivisor(First + 3))};

	U32x4 sums =
		AddAcross(BandPartialSums<First>(magnitudes), BandPartialSums<First + 1>(magnitudes),
			BandPartialSums<First + 2>(magnitudes), BandPartialSums<First + 3>(magnitudes));
	F32x4 held = __builtin_convertvector((I32x4)sums, F32x4);
	held = held < kFullSum ? held : kFullSum;
	return __builtin_convertvector(held * kReciprocal, I32x4);
}


template<int32 Group>
inline void
StoreFourLevels(const uint16* magnitudes, BandLevels* levels)
{
	I32x4 four = FourLevels<4 * Group>(magnitudes);
	memcpy(levels->level + 4 * Group, &four, sizeof(four));
}


template<size_t... Group>
inline void
VectorLevels(const uint16* magnitudes, BandLevels* levels, std::index_sequence<Group...>)
{
	(StoreFourLevels<Group>(magnitudes, levels), ...);
}


template<int32 Group>
inline I32x4
FourLevelsDiffer(const BandLevels& a, const BandLevels& b)
{
	I32x4 four[2];
	memcpy(&four[0], a.level + 4 * Group, sizeof(four[0]));
	memcpy(&four[1], b.level + 4 * Group, sizeof(four[1]));
	return four[0] ^ four[1];
}


template<size_t... Group>
inline bool
SameVectorLevels(const BandLevels& a, const BandLevels& b, std::index_sequence<Group...>)
{
	typedef uint64 U64x2 __attribute__((vector_size(16)));
	U64x2 differ = (U64x2)(FourLevelsDiffer<Group>(a, b) | ...);
	return (differ[0] | differ[1]) == 0;
}

} // namespace band_levels


inline void
ComputeBandLevels(const uint16* magnitudes, BandLevels* levels)
{
	band_levels::VectorLevels(magnitudes, levels, std::make_index_sequence<kBandCount / 4>());
}


inline bool
SameBandLevels(const BandLevels& a, const BandLevels& b)
{
	return band_levels::SameVectorLevels(a, b, std::make_index_sequence<kBandCount / 4>());
}

#else

inline void
ComputeBandLevels(const uint16* magnitudes, BandLevels* levels)
{
	ComputeBandLevelsPlain(magnitudes, levels);
}


inline bool
SameBandLevels(const BandLevels& a, const BandLevels& b)
{
	return SameBandLevelsPlain(a, b);
}

#endif // PENNONSCOPE_VECTOR_BAND_LEVELS

#endif // BAND_LEVELS_H
