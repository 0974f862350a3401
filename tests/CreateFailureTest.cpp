/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Creating the add-on's instance when memory runs out.
 */
#include <gtest/gtest.h>

#include <new>

#include "AddOnHarness.h"
#include "AllocationCounter.h"


namespace {

// Every allocation of the create call fails in turn: the call fails, and the
// next one, with memory back, makes the instance.
TEST(CreateFailure, AFailedCreateLeavesTheNextOneFree)
{
	PlayerFixture host;
	int failures = 0;
	for (long skipped = 0; skipped < 1000; skipped++) {
		const PluginOps* ops = nullptr;
		FailAllocationAfter(skipped);
		try {
			ops = host.Create();
		} catch (const std::bad_alloc&) {
			ops = nullptr;
		}
		bool failed = AllocationFailed();
		if (ops != nullptr) {
			host.Destroy();
			if (!failed)
				break;
			continue;
		}
		ASSERT_TRUE(failed) << "refused with memory to spare, at " << skipped;
		failures++;
		ASSERT_NE(host.Create(), nullptr) << "refused after a failure at allocation " << skipped;
		host.Destroy();
	}
	EXPECT_GT(failures, 0) << "the create call allocates nothing to fail";
}

} // namespace
