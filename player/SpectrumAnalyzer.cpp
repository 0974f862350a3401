/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "SpectrumAnalyzer.h"

#include <math.h>
#include <string.h>

#include <new>


SpectrumAnalyzer::SpectrumAnalyzer()
	:
	fInput(fftwf_alloc_real(kFftSize)),
	fOutput(fftwf_alloc_complex(kFftSize / 2 + 1)),
	fPlan(nullptr),
	fWindowLength(0),
	fReference(1),
	fTiltRate(0)
{
	if (fInput == nullptr || fOutput == nullptr)
		throw std::bad_alloc();
	// FFTW's planner is not thread-safe and may allocate, so the one plan is
	// made here and reused for every block.
	fPlan = fftwf_plan_dft_r2c_1d(kFftSize, fInput, fOutput, FFTW_ESTIMATE);
	if (fPlan == nullptr)
		throw std::bad_alloc();
	for (int32 bin = 0; bin < kMagnitudeCount; bin++)
		fCeiling[bin] = Ceiling(bin);
	memset(fMagnitudes, 0, sizeof(fMagnitudes));
	_MakeWindow(kFftSize);
	_MakeTilt(44100);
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
SpectrumAnalyzer::_MakeTilt(int32 rate)
{
	// DC has no octave; it takes the tilt of the first bin.
	for (int32 bin = 0; bin < kMagnitudeCount; bin++) {
		float frequency = (bin > 0 ? bin : 1) * (float)rate / kFftSize;
		fTilt[bin] = kSpectrumSlope * log2f(frequency / 1000.0f);
	}
	fTiltRate = rate;
}


const uint16*
SpectrumAnalyzer::Analyze(const short* samples, int32 frames, int32 channels, int32 rate)
{
	if (channels < 1 || frames < 1 || samples == nullptr) {
		memset(fMagnitudes, 0, sizeof(fMagnitudes));
		return fMagnitudes;
	}
	int32 length = frames < kFftSize ? frames : kFftSize;
	if (length != fWindowLength)
		_MakeWindow(length);
	if (rate > 0 && rate != fTiltRate)
		_MakeTilt(rate);

	const short* first = samples + (int64)(frames - length) * channels;
	float scale = 1.0f / channels;
	for (int32 i = 0; i < length; i++) {
		int32 sum = 0;
		for (int32 channel = 0; channel < channels; channel++)
			sum += first[i * channels + channel];
		fInput[i] = sum * scale * fWindow[i];
	}
	for (int32 i = length; i < kFftSize; i++)
		fInput[i] = 0;

	fftwf_execute(fPlan);

	float referencePower = fReference * fReference;
	for (int32 bin = 0; bin < kMagnitudeCount; bin++) {
		float power = fOutput[bin][0] * fOutput[bin][0] + fOutput[bin][1] * fOutput[bin][1];
		float position = 0;
		if (power > 0) {
			float decibels = 10.0f * log10f(power / referencePower) + fTilt[bin];
			position = (decibels - kSpectrumFloor) / kSpectrumRange;
		}
		if (position <= 0)
			fMagnitudes[bin] = 0;
		else if (position >= 1)
			fMagnitudes[bin] = (uint16)fCeiling[bin];
		else
			fMagnitudes[bin] = (uint16)(position * fCeiling[bin] + 0.5f);
	}
	return fMagnitudes;
}
