/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "AddOnHarness.h"

#include <stdexcept>


// Loads the add-on or throws the reason, then feeds it blocks from samples, which a test may fill
// between calls.
PlayerFixture::PlayerFixture()
	:
	AddOnHost(PENNONSCOPE_ADDON_PATH, true)
{
	// The base is constructed before asked, so the counter is put in here.
	info.controller = &asked;
	std::string reason;
	if (!Load(&reason))
		throw std::runtime_error(reason);
}


PlayerFixture::~PlayerFixture()
{
	Destroy();
}


void
PlayerFixture::Block()
{
	// 1024 frames of 2 channels take all 2048 samples.
	Filter(samples, 1024, 2);
}


void
PlayerFixture::Blocks(int count)
{
	for (int i = 0; i < count; i++)
		Block();
}


void
PlayerFixture::Store(const BMessage& given)
{
	settings.stored["Pennonscope"] = given;
}
