/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The built-in demo, generated as it plays: a tone sweeping up through the
 * bands, a run of chords, then a beat with a bass line, so that the bargraph
 * has something to show on any machine.
 */
#include "input/AudioSource.h"

#include <math.h>
#include <stdlib.h>


namespace {

// Synthesises a fixed ten-second stereo signal one frame at a time. Read() turns its frame counter
// into a time, _Sample() picks the section for that time and sums its voices, and _Clip() makes
// 16-bit samples of the result. Oscillator phases and the noise state carry over from frame to
// frame, so frames must be generated in order, and the block size does not change the sound.
const double kTwoPi = 2 * M_PI;
const double kSweepEnd = 3.5;
const double kChordsEnd = 6.5;
const double kLength = 10.0;


class DemoSource : public AudioSource {
public:
	DemoSource(int32 rate)
	{
		fSongName = "Pennonscope demo";
		fSampleRate = rate;
		fChannels = 2;
		fTotalFrames = (int64)(kLength * rate);
	}

	int32
	Read(short* samples, int32 frames) override
	{
		int32 count = 0;
		for (; count < frames && fFrame < fTotalFrames; count++, fFrame++) {
			double t = (double)fFrame / fSampleRate;
			double left, right;
			_Sample(t, &left, &right);
			samples[2 * count] = _Clip(left);
			samples[2 * count + 1] = _Clip(right);
		}
		return count;
	}

private:
	static short
	_Clip(double value)
	{
		double scaled = value * 32767;
		if (scaled > 32767)
			return 32767;
		if (scaled < -32768)
			return -32768;
		return (short)scaled;
	}

	double
	_Noise()
	{
		// Unsigned arithmetic wraps modulo 2^32; the upper 24 bits divided by 2^23 give a value
		// from -1 to just below 1.
		fNoise = fNoise * 1664525u + 1013904223u;
		return (fNoise >> 8) / 8388608.0 - 1.0;
	}

	double
	_Tone(int voice, double frequency, int harmonics)
	{
		// Phase is accumulated in cycles, not computed from the time, so the wave stays continuous
		// while its frequency changes. Dropping whole cycles alters no harmonic, as h is an
		// integer.
		fPhase[voice] += frequency / fSampleRate;
		fPhase[voice] -= floor(fPhase[voice]);
		double value = 0;
		for (int h = 1; h <= harmonics; h++)
			value += sin(kTwoPi * h * fPhase[voice]) / h;
		return value;
	}

	void
	_Sample(double t, double* left, double* right)
	{
		double value = 0;
		double pan = 0;
		if (t < kSweepEnd) {
			// 40 Hz to 12 kHz, even in octaves.
			double frequency = 40 * pow(300.0, t / kSweepEnd);
			value = 0.5 * _Tone(0, frequency, 1);
			pan = t / kSweepEnd - 0.5;
		} else if (t < kChordsEnd) {
			static const double kChords[4][3] = {
				{261.63, 329.63, 392.00},
				{220.00, 261.63, 329.63},
				{174.61, 220.00, 261.63},
				{196.00, 246.94, 392.00},
			};
			double inChord = fmod(t - kSweepEnd, 0.75);
			// At t = 5.2, 1.7 s into the chords, 1.7 / 0.75 truncates to 2: the third chord, 0.2 s
			// after its start.
			const double* chord = kChords[(int)((t - kSweepEnd) / 0.75) % 4];
			double envelope = exp(-2.5 * inChord);
			for (int note = 0; note < 3; note++)
				value += 0.18 * envelope * _Tone(1 + note, chord[note], 6);
			value += 0.25 * envelope * _Tone(4, chord[0] / 4, 3);
		} else {
			double beat = fmod(t - kChordsEnd, 0.5);
			double kickFrequency = 50 + 90 * exp(-30 * beat);
			value += 0.8 * exp(-8 * beat) * _Tone(5, kickFrequency, 1);
			// The quarter-second shift puts the noise bursts midway between the kicks.
			double offBeat = fmod(t - kChordsEnd + 0.25, 0.5);
			value += 0.3 * exp(-40 * offBeat) * _Noise();
			static const double kBass[4] = {55.0, 55.0, 65.41, 73.42};
			double bass = kBass[(int)((t - kChordsEnd) / 0.5) % 4];
			value += 0.3 * exp(-3 * beat) * _Tone(6, bass, 4);
			double bell = fmod(t - kChordsEnd, 0.125);
			value += 0.08 * exp(-20 * bell) * _Tone(7, 1760 * (1 + ((int)(t * 8) % 3)), 2);
			pan = 0.3 * sin(kTwoPi * t / 2);
		}
		*left = value * (0.5 - 0.5 * pan) * 1.4;
		*right = value * (0.5 + 0.5 * pan) * 1.4;
	}

	int64 fFrame = 0;
	double fPhase[8] = {};
	uint32 fNoise = 1;
};

} // namespace


std::unique_ptr<AudioSource>
MakeDemo(int32 rate)
{
	return std::unique_ptr<AudioSource>(new DemoSource(rate));
}
