/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "SyntheticMusic.h"

#include <math.h>
#include <stdint.h>

#include <algorithm>


namespace {

// Makes sample data for the tests from arithmetic alone: a piece of stereo music with chords,
// drums, bass and melody, or a plain sine. The music is built bar by bar; notes, noise bursts and
// kicks are added into one interleaved mix of doubles, which is scaled to its peak and rounded to
// 16 bits only at the end. One generator with a fixed seed supplies the chance, so its calls must
// keep their order: an extra draw shifts the ones after it.
const double kTwoPi = 2 * M_PI;


class Random {
public:
	explicit Random(uint32_t seed) : fState(seed) {}

	// Uniform in [0, 1).
	double
	Next()
	{
		// Unsigned overflow wraps, which is the modulus of 2^32 here. Only the upper 24 bits are
		// used, as the low bits of such a generator repeat soon; divided by 2^24 they stay below
		// 1.
		fState = fState * 1664525u + 1013904223u;
		return (fState >> 8) / 16777216.0;
	}

	double Noise() { return 2 * Next() - 1; }

private:
	uint32_t fState;
};


// Twelve semitones double the frequency, counted from note 69 at 440 Hz: 57 gives 220 Hz.
double
NoteFrequency(int midi)
{
	return 440.0 * pow(2.0, (midi - 69) / 12.0);
}


// A note with harmonics falling off as 1/h^tilt, band-limited below the
// Nyquist frequency, under an attack-decay-release envelope.
void
AddNote(std::vector<double>& out, int rate, double start, double length, double frequency,
	double level, double tilt, double pan, int maxHarmonics, double attack, double decay)
{
	int64_t first = (int64_t)(start * rate);
	// The release outlasts the note by 0.3 seconds, six time constants, by when it has fallen to
	// about 0.25 percent.
	int64_t count = (int64_t)((length + 0.3) * rate);
	int64_t frames = out.size() / 2;
	// At 44100 Hz a 2000 Hz note gets at most 10 harmonics, so the top one is at 20000 Hz, under
	// the 22050 Hz limit.
	int harmonics = std::max(1, std::min(maxHarmonics, (int)(rate / 2.2 / frequency)));
	std::vector<double> weights(harmonics + 1);
	for (int h = 1; h <= harmonics; h++)
		weights[h] = pow(h, -tilt);
	for (int64_t i = 0; i < count && first + i < frames; i++) {
		double t = (double)i / rate;
		double envelope = t < attack ? t / attack : exp(-(t - attack) / decay);
		if (t > length)
			envelope *= exp(-(t - length) / 0.05);
		double vibrato = 1 + 0.003 * sin(kTwoPi * 5.5 * t);
		// sin((h + 1)x) = 2 cos(x) sin(hx) - sin((h - 1)x): one multiply-add a
		// harmonic instead of a sine.
		double x = kTwoPi * frequency * vibrato * t;
		double twoCos = 2 * cos(x);
		double previous = 0;
		double current = sin(x);
		double value = 0;
		for (int h = 1; h <= harmonics; h++) {
			value += current * weights[h];
			double next = twoCos * current - previous;
			previous = current;
			current = next;
		}
		value *= level * envelope;
		out[2 * (first + i)] += value * (1 - pan);
		out[2 * (first + i) + 1] += value * (1 + pan);
	}
}


// A noise burst, low-passed by a one-pole filter (lowpass 0..1: how much of
// the high end is kept out) or, with highPass, only its high end.
void
AddNoise(std::vector<double>& out, int rate, double start, double decay, double level,
	double smoothing, bool highPass, Random& random)
{
	int64_t first = (int64_t)(start * rate);
	int64_t count = (int64_t)(decay * 8 * rate);
	int64_t frames = out.size() / 2;
	double low = 0;
	for (int64_t i = 0; i < count && first + i < frames; i++) {
		double t = (double)i / rate;
		double noise = random.Noise();
		// A smoothing of 0.55 moves low 45 percent of the way to each new sample; what it has not
		// followed is the high end.
		low += (noise - low) * (1 - smoothing);
		double value = (highPass ? noise - low : low) * level * exp(-t / decay);
		out[2 * (first + i)] += value;
		out[2 * (first + i) + 1] += value;
	}
}


void
AddKick(std::vector<double>& out, int rate, double start, double level)
{
	int64_t first = (int64_t)(start * rate);
	int64_t count = (int64_t)(0.4 * rate);
	int64_t frames = out.size() / 2;
	double phase = 0;
	for (int64_t i = 0; i < count && first + i < frames; i++) {
		double t = (double)i / rate;
		double frequency = 48 + 110 * exp(-t / 0.03);
		// The frequency falls from 158 towards 48 Hz, so the phase is summed step by step; the
		// current frequency times t would give a different pitch.
		phase += kTwoPi * frequency / rate;
		double value = level * sin(phase) * exp(-t / 0.12);
		out[2 * (first + i)] += value;
		out[2 * (first + i) + 1] += value;
	}
}

} // namespace


std::vector<short>
SyntheticMusic(double seconds, int rate)
{
	int64_t frames = (int64_t)(seconds * rate);
	std::vector<double> mix(frames * 2, 0.0);
	Random random(20240611);

	const double beat = 60.0 / 112;
	const double bar = 4 * beat;
	// C, G, A minor, F, as scale degrees of C major.
	static const int kChordRoots[4] = {48, 43, 45, 41};
	static const int kChordThirds[4] = {4, 4, 3, 4};
	static const int kScale[7] = {0, 2, 4, 5, 7, 9, 11};
	// One bar more than fits whole covers the rest of the time; the helpers cut off what runs past
	// the mix.
	int bars = (int)(seconds / bar) + 1;
	int melody = 3;

	for (int b = 0; b < bars; b++) {
		double barStart = b * bar;
		// Four bars a section, repeating after 24: bar 9 is in section 2.
		int section = (b / 4) % 6;
		// 0 intro, 1 verse, 2 chorus, 3 verse, 4 breakdown, 5 chorus.
		bool drums = section != 0;
		bool full = section == 2 || section == 5;
		bool breakdown = section == 4;
		double energy = full ? 1.0 : 0.6;
		int chord = b % 4;
		int root = kChordRoots[chord];

		if (!breakdown) {
			int notes[3] = {root + 12, root + 12 + kChordThirds[chord], root + 19};
			for (int note : notes) {
				AddNote(mix, rate, barStart, bar * 0.95, NoteFrequency(note),
					0.035 * energy, 1.3, random.Noise() * 0.4, 30, 0.25, 1.5);
			}
		}

		if (drums) {
			for (int eighth = 0; eighth < 8; eighth++) {
				double t = barStart + eighth * beat / 2;
				double accent = 0.5 + 0.5 * random.Next();
				AddNoise(mix, rate, t, eighth % 2 ? 0.02 : 0.035, 0.09 * accent * energy, 0.3,
					true, random);
				if (eighth % 4 == 0 || (full && eighth == 5))
					AddKick(mix, rate, t, 0.55);
				if (eighth % 4 == 2) {
					AddNoise(mix, rate, t, 0.06, 0.22 * energy, 0.55, false, random);
					AddNote(mix, rate, t, 0.05, 190, 0.12 * energy, 1.0, 0, 3, 0.002, 0.04);
				}
			}
			if (full && b % 4 == 3)
				AddNoise(mix, rate, barStart + 3.5 * beat, 0.4, 0.06, 0.1, true, random);
		}

		if (section != 0 && !breakdown) {
			static const int kBassPattern[8] = {0, 0, 12, 0, 7, 0, 12, 7};
			for (int eighth = 0; eighth < 8; eighth++) {
				if (random.Next() < 0.15)
					continue;
				AddNote(mix, rate, barStart + eighth * beat / 2, beat * 0.45,
					NoteFrequency(root - 12 + kBassPattern[eighth]), 0.16 * energy, 1.6, 0, 8,
					0.005, 0.25);
			}
		}

		if (full || section == 3) {
			double t = barStart;
			// The 0.01 keeps rounding in t from squeezing in another note at the bar line.
			while (t < barStart + bar - 0.01) {
				double length = random.Next() < 0.6 ? beat / 2 : beat;
				melody += (int)(random.Next() * 5) - 2;
				melody = std::max(0, std::min(13, melody));
				// melody counts scale steps over two octaves: 3 gives note 65 and 13 gives 83.
				int midi = 72 + 12 * (melody / 7) + kScale[melody % 7] - 12;
				if (random.Next() > 0.15) {
					AddNote(mix, rate, t, length * 0.9, NoteFrequency(midi),
						0.07 * (0.6 + 0.4 * random.Next()), 1.0, 0.3, 40, 0.01, 0.4);
				}
				t += length;
			}
		}
	}

	// Not zero, so a silent mix does not divide by zero.
	double peak = 1e-9;
	for (double value : mix)
		peak = std::max(peak, fabs(value));
	std::vector<short> samples(mix.size());
	for (size_t i = 0; i < mix.size(); i++) {
		// Mastered to just under full scale, with a gentle limiter.
		double value = tanh(1.5 * mix[i] / peak) / tanh(1.5) * 0.95;
		// The loudest sample reaches 0.95 of full scale, 31129.
		samples[i] = (short)lrint(value * 32767);
	}
	return samples;
}


std::vector<short>
Sine(double frequency, double amplitude, int frames, int channels, int rate)
{
	std::vector<short> samples((size_t)frames * channels);
	for (int i = 0; i < frames; i++) {
		// Computed from i, not summed, so no error builds up; amplitude must be at most 1 to fit a
		// short.
		short value = (short)lrint(amplitude * 32767 * sin(kTwoPi * frequency * i / rate));
		for (int channel = 0; channel < channels; channel++)
			samples[(size_t)i * channels + channel] = value;
	}
	return samples;
}
