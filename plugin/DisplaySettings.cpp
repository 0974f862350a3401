/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "DisplaySettings.h"

#include <Message.h>

#include "GraphStyles.h"


// Holds the display settings as global atomics and carries them to and from a BMessage. SetConfig
// writes out the seven stored settings, and GetConfig takes them back under the same keys, so a
// change to a key or type has to suit both. The values here are the defaults that stay until a
// message or another writer replaces them. force_refresh is a signal, not a setting: it is neither
// stored nor raised here.
std::atomic<int32> current_graph(0);
std::atomic<bool> display_tunerider_before(true);
std::atomic<bool> display_title_before(false);
std::atomic<bool> display_tunerider_after(false);
std::atomic<bool> display_title_after(false);
std::atomic<bool> display_fft(true);
std::atomic<int32> down_sample(0);
std::atomic<bool> force_refresh(false);


namespace {

const char* const kGraphKey = "pnbr:graph";
const char* const kTuneRiderBeforeKey = "pnbr:showtrb4";
const char* const kTitleBeforeKey = "pnbr:showttlb4";
const char* const kTuneRiderAfterKey = "pnbr:showtraf";
const char* const kTitleAfterKey = "pnbr:showttlaf";
const char* const kFFTKey = "pnbr:showfft";
const char* const kDownSampleKey = "pnbr:down_sample";


// A missing key or another type makes FindBool fail, and the flag stays as it was.
void
FindFlag(BMessage* settings, const char* key, std::atomic<bool>& flag)
{
	bool value;
	if (settings->FindBool(key, &value) == B_OK)
		flag.store(value, std::memory_order_relaxed);
}

} // namespace


// The Add calls append, so settings should arrive without these keys; a value already there would
// stay first and be the one FindInt32 returns.
void
SetConfig(void*, BMessage* settings)
{
	settings->AddInt32(kGraphKey, current_graph.load(std::memory_order_relaxed));
	settings->AddBool(kTuneRiderBeforeKey, display_tunerider_before.load(std::memory_order_relaxed));
	settings->AddBool(kTitleBeforeKey, display_title_before.load(std::memory_order_relaxed));
	settings->AddBool(kTuneRiderAfterKey, display_tunerider_after.load(std::memory_order_relaxed));
	settings->AddBool(kTitleAfterKey, display_title_after.load(std::memory_order_relaxed));
	settings->AddBool(kFFTKey, display_fft.load(std::memory_order_relaxed));
	settings->AddInt32(kDownSampleKey, down_sample.load(std::memory_order_relaxed));
}


void
GetConfig(void*, BMessage* settings)
{
	// A stored style past the table would index beyond it, and a cadence that
	// makes the divisor zero, negative or overflow would break the modulo: such
	// values are refused and the setting keeps what it had.
	int32 value;
	if (settings->FindInt32(kGraphKey, &value) == B_OK && value >= 0
		&& value < graph_count.load(std::memory_order_relaxed)) {
		current_graph.store(value, std::memory_order_relaxed);
	}
	FindFlag(settings, kTuneRiderBeforeKey, display_tunerider_before);
	FindFlag(settings, kTitleBeforeKey, display_title_before);
	FindFlag(settings, kTuneRiderAfterKey, display_tunerider_after);
	FindFlag(settings, kTitleAfterKey, display_title_after);
	FindFlag(settings, kFFTKey, display_fft);
	// The limit itself is accepted: 3 * 715827882 + 1 is 2147483647, the largest int32.
	if (settings->FindInt32(kDownSampleKey, &value) == B_OK && value >= 0
		&& value <= kMaxDownSample) {
		down_sample.store(value, std::memory_order_relaxed);
	}
}
