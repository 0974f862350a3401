/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "settings/PlayerSettings.h"


// Reads the player's gain settings from a message and writes them back, clamping the gain in both
// directions: 55 becomes 40, -55 becomes -40.
int32
ClampGain(int32 gain)
{
	return gain < -kMostGain ? -kMostGain : gain > kMostGain ? kMostGain : gain;
}
