/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Sums of positions and offsets that a remote may make as large as an int64
 * holds: they stop at the type's ends rather than wrap round to the other.
 */
#ifndef SATURATING_H
#define SATURATING_H

#include <stdint.h>

#include <SupportDefs.h>


inline int64
SaturatingSum(int64 a, int64 b)
{
	int64 sum;
	if (__builtin_add_overflow(a, b, &sum))
		return b > 0 ? INT64_MAX : INT64_MIN;
	return sum;
}


// value * multiplier / divisor, for a value of either sign and positive
// multiplier and divisor, without the product overflowing on the way.
inline int64
SaturatingScale(int64 value, int64 multiplier, int64 divisor)
{
	int64 whole;
	if (__builtin_mul_overflow(value / divisor, multiplier, &whole))
		return value > 0 ? INT64_MAX : INT64_MIN;
	return SaturatingSum(whole, value % divisor * multiplier / divisor);
}

#endif // SATURATING_H
