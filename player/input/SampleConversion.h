/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Decoded samples as the player hands them on: floats at libsndfile's full
 * scale of 1 become signed 16-bit samples.
 */
#ifndef SAMPLE_CONVERSION_H
#define SAMPLE_CONVERSION_H

#include <SupportDefs.h>


// Each of count floats to a 16-bit sample, louder ones and NaN clipped to
// full scale.
void FloatsToShorts(const float* floats, short* shorts, int32 count);

#endif // SAMPLE_CONVERSION_H
