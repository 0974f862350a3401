/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Something like music for the player benchmarks: chords that change every
 * two seconds and swell on each beat, a bass line, a hi-hat of noise and a slow
 * sweep through the whole range, so that every band of the bargraph moves and
 * the titles change as often as with a real song.
 */
#ifndef TEST_SIGNAL_H
#define TEST_SIGNAL_H

#include <math.h>
#include <stdint.h>


class TestSignal {
public:
	explicit TestSignal(int32_t rate)
		:
		fRate(rate)
	{
	}

	// Writes frames stereo frames into out, interleaved, within -1 to 1.
	void
	Render(float* out, int32_t frames)
	{
		for (int32_t i = 0; i < frames; i++, fFrame++) {
			double time = double(fFrame) / fRate;
			const double* chord = kChords[int64_t(time / kChordSeconds) % kChordCount];
			double beat = fmod(time, kBeatSeconds);
			double swell = exp(-4.0 * beat);

			double left = 0;
			double right = 0;
			for (int32_t voice = 0; voice < kVoices; voice++) {
				double tone = sin(_Advance(fPhase[voice], chord[voice])) * swell;
				left += tone * (1.0 - 0.2 * voice);
				right += tone * (0.4 + 0.2 * voice);
			}
			double bass = sin(_Advance(fBassPhase, chord[0] / 4)) * (0.5 + 0.5 * swell);
			fNoise = fNoise * 1664525 + 1013904223;
			double hat = (int32_t(fNoise) / 2147483648.0) * exp(-60.0 * fmod(time, kBeatSeconds / 2));
			double sweepFrequency = 60 * pow(2.0, 8 * fmod(time, kSweepSeconds) / kSweepSeconds);
			double sweep = sin(_Advance(fSweepPhase, sweepFrequency));

			double common = 0.35 * bass + 0.15 * hat + 0.12 * sweep;
			out[2 * i] = float(0.09 * left + common);
			out[2 * i + 1] = float(0.09 * right + common);
		}
	}

private:
	static constexpr int32_t kVoices = 4;
	static constexpr int32_t kChordCount = 4;
	static constexpr double kChordSeconds = 2.0;
	static constexpr double kBeatSeconds = 0.5;
	static constexpr double kSweepSeconds = 8.0;
	// A minor, F major, C major, G major, four voices each.
	static constexpr double kChords[kChordCount][kVoices] = {
		{220.00, 261.63, 329.63, 440.00},
		{174.61, 220.00, 261.63, 349.23},
		{130.81, 164.81, 196.00, 261.63},
		{196.00, 246.94, 293.66, 392.00},
	};

	double
	_Advance(double& phase, double frequency)
	{
		phase = fmod(phase + 2 * M_PI * frequency / fRate, 2 * M_PI);
		return phase;
	}

	double fRate;
	int64_t fFrame = 0;
	uint32_t fNoise = 1;
	double fPhase[kVoices] = {};
	double fBassPhase = 0;
	double fSweepPhase = 0;
};

#endif // TEST_SIGNAL_H
