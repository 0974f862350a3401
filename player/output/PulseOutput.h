/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef PULSE_OUTPUT_H
#define PULSE_OUTPUT_H

#include <string>

#include "output/SoundOutput.h"


// A connection to a PulseAudio-protocol server (PipeWire's included), the one
// PULSE_SERVER names or the user's own; never starts one. Null with problem
// when none answers.
SoundOutput* ConnectPulse(const SoundOptions& options, std::string* problem);

#endif // PULSE_OUTPUT_H
