/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The battery `tunerider validate` runs on an add-on, each of its tests a
 * check of one thing a player relies on.
 */
#ifndef VALIDATOR_CHECKS_H
#define VALIDATOR_CHECKS_H

#include <random>
#include <string>
#include <vector>

#include "validate/Validator.h"

class AddOnHost;


struct TestContext {
	AddOnHost&			host;
	const ValidatorOptions&	options;
	std::mt19937_64			random;
	std::string				reason;
	bool					skipped = false;
};

typedef bool (*TestBody)(TestContext& context);

struct ValidatorTest {
	const char*	name;
	int			minimumStrictness;
	bool		loadFirst;
	TestBody	body;
};

const std::vector<ValidatorTest>& ValidatorChecks();

#endif // VALIDATOR_CHECKS_H
