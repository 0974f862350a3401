/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "AllocationCounter.h"

#include <stdlib.h>

#include <atomic>
#include <new>


namespace {

// Puts malloc() and free() behind the global operators new and delete, so that tests can count
// allocations and make one fail. The count is shared by the whole process, while the countdown to
// a failure belongs to one thread.
std::atomic<long> sAllocations(0);
thread_local long tFailIn = -1;


void*
CountedAllocation(size_t size)
{
	// From 2, two allocations pass and leave 0; the third fails uncounted and leaves -1, so later
	// ones succeed again.
	if (tFailIn >= 0 && tFailIn-- == 0)
		return nullptr;
	sAllocations.fetch_add(1, std::memory_order_relaxed);
	// malloc(0) may return null, which operator new would take for a failure.
	return malloc(size > 0 ? size : 1);
}

} // namespace


long
AllocationCount()
{
	return sAllocations.load(std::memory_order_relaxed);
}


void
FailAllocationAfter(long skipped)
{
	tFailIn = skipped;
}


bool
AllocationFailed()
{
	bool failed = tFailIn == -1;
	tFailIn = -1;
	return failed;
}


void*
operator new(size_t size)
{
	if (void* block = CountedAllocation(size))
		return block;
	throw std::bad_alloc();
}


void*
operator new[](size_t size)
{
	return operator new(size);
}


void*
operator new(size_t size, const std::nothrow_t&) noexcept
{
	return CountedAllocation(size);
}


void*
operator new[](size_t size, const std::nothrow_t&) noexcept
{
	return CountedAllocation(size);
}


void
operator delete(void* block) noexcept
{
	free(block);
}


void
operator delete[](void* block) noexcept
{
	free(block);
}


void
operator delete(void* block, size_t) noexcept
{
	free(block);
}


void
operator delete[](void* block, size_t) noexcept
{
	free(block);
}
