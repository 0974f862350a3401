/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "validate/AllocationProbe.h"

#include <stddef.h>

#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROBE_WITH_SANITIZER_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROBE_WITH_SANITIZER_HOOKS 1
#endif
#endif


namespace {

std::atomic<bool> sCounting(false);
std::atomic<long> sCount(0);


inline void
Count()
{
	if (sCounting.load(std::memory_order_relaxed))
		sCount.fetch_add(1, std::memory_order_relaxed);
}

} // namespace


#ifdef PROBE_WITH_SANITIZER_HOOKS

// The sanitizers own malloc; they report allocations through hooks that their
// runtimes export (declared here: GCC installs no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
	void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));

namespace {

void
MallocHook(const volatile void*, size_t)
{
	Count();
}


// The runtimes take a pair of hooks or none.
void
FreeHook(const volatile void*)
{
}


bool
InstallHooks()
{
	static bool installed = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook) != 0;
	return installed;
}

} // namespace

#else

// Everything in the process, add-ons and libstdc++'s operator new included,
// binds to the program's malloc; these forward to the C library's own.
extern "C" {

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);


void*
malloc(size_t size) noexcept
{
	Count();
	return __libc_malloc(size);
}


void*
calloc(size_t count, size_t size) noexcept
{
	Count();
	return __libc_calloc(count, size);
}


void*
realloc(void* block, size_t size) noexcept
{
	Count();
	return __libc_realloc(block, size);
}

} // extern "C"

namespace {

bool
InstallHooks()
{
	return true;
}

} // namespace

#endif


namespace AllocationProbe {

void
Start()
{
	InstallHooks();
	sCount.store(0, std::memory_order_relaxed);
	sCounting.store(true, std::memory_order_seq_cst);
}


long
Stop()
{
	sCounting.store(false, std::memory_order_seq_cst);
	return sCount.load(std::memory_order_relaxed);
}


bool
Available()
{
	return InstallHooks();
}

} // namespace AllocationProbe
