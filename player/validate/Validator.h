/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A validator for TuneRider add-ons: a battery of named tests, each run in a
 * child process of its own so that a crash is reported rather than fatal.
 */
#ifndef VALIDATOR_H
#define VALIDATOR_H

#include <stdint.h>
#include <stdio.h>

#include <string>


struct ValidatorOptions {
	std::string	path;			// the add-on file
	int			strictness = 5;	// 1 to 10: higher adds more and longer tests
	uint64_t	seed = 0;		// for every random choice; printed to reproduce a run
	int			repeat = 1;		// runs of the whole battery
	bool		json = false;
	// A test still running after this is taken for a hang, and the rest are
	// skipped: each would wait as long again.
	int			timeoutSeconds = 10;
};


// Runs the battery and writes one line per test and a summary to out (or the
// same as JSON). Returns 0 when nothing failed or crashed, 1 otherwise.
int RunValidator(const ValidatorOptions& options, FILE* out);

#endif // VALIDATOR_H
