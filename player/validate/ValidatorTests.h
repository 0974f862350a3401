/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef VALIDATOR_TESTS_H
#define VALIDATOR_TESTS_H

#include <random>
#include <string>
#include <vector>

#include "Validator.h"

// Describes one test of the battery: the context its body works in, the body's signature and the
// table entry that names it.
class AddOnHost;


struct TestContext {
	AddOnHost&			host;
	const ValidatorOptions&	options;
	std::mt19937_64			random;
	std::string				reason;
	// Tells a skip from a pass, as both return true.
	bool					skipped = false;
};

typedef bool (*TestBody)(TestContext& context);

struct ValidatorTest {
	const char*	name;
	int			minimumStrictness;
	bool		loadFirst;
	TestBody	body;
};

const std::vector<ValidatorTest>& ValidatorTests();

#endif // VALIDATOR_TESTS_H
