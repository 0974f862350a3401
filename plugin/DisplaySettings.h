/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef DISPLAY_SETTINGS_H
#define DISPLAY_SETTINGS_H

#include <SupportDefs.h>

#include <atomic>

class BMessage;


// The plugin-wide display settings, one copy per loaded add-on. The panel
// writes them on its window's thread while the renderer reads them on the
// audio thread; no lock guards them. Each is a byte or a 32-bit word, so
// relaxed atomics carry them whole. force_refresh orders them: whoever changes
// settings stores it with release afterwards, and the renderer takes it with
// acquire before it reads the title flags.
extern std::atomic<int32> current_graph;
extern std::atomic<bool> display_tunerider_before;
extern std::atomic<bool> display_title_before;
extern std::atomic<bool> display_tunerider_after;
extern std::atomic<bool> display_title_after;
extern std::atomic<bool> display_fft;
extern std::atomic<int32> down_sample;
extern std::atomic<bool> force_refresh;

static_assert(sizeof(std::atomic<bool>) == 1 && std::atomic<bool>::is_always_lock_free,
	"flags are single bytes written whole");
static_assert(sizeof(std::atomic<int32>) == 4 && std::atomic<int32>::is_always_lock_free,
	"integer settings are 32-bit words written whole");

// down_sample above this would overflow the cadence divisor 3 * down_sample + 1.
static const int32 kMaxDownSample = 715827882;

// Adds the seven stored settings to settings, each once, in a fixed order.
void SetConfig(void* unused, BMessage* settings);

// Takes over every stored setting that settings holds with the right type and
// in range; anything else leaves its setting as it was.
void GetConfig(void* unused, BMessage* settings);

#endif // DISPLAY_SETTINGS_H
