/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Test signals made on the spot: there is no recorded music to test with, so
 * a minute of something music-like stands in for it.
 */
#ifndef SYNTHETIC_MUSIC_H
#define SYNTHETIC_MUSIC_H

#include <vector>


// Interleaved stereo 16-bit samples at rate: pads and a lead with harmonics
// and envelopes, a bass line, kick, snare and hi-hats, in sections that come
// and go. The same every time.
std::vector<short> SyntheticMusic(double seconds, int rate);

// Interleaved samples of a sine of amplitude (full scale 1) in every channel.
std::vector<short> Sine(double frequency, double amplitude, int frames, int channels, int rate);

#endif // SYNTHETIC_MUSIC_H
