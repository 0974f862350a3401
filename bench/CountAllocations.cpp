/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Preloaded into a program (LD_PRELOAD), counts every call of the C library's
 * allocator, libraries' included, and writes the count to the file that
 * ALLOCATION_COUNT_FILE names when the program exits. Two runs of different
 * length give the allocations of what the longer one did more.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>


extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}


namespace {

std::atomic<long> sAllocations(0);


__attribute__((destructor)) void
WriteCount()
{
	const char* path = getenv("ALLOCATION_COUNT_FILE");
	if (path == nullptr)
		return;
	int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (file < 0)
		return;
	char text[32];
	int length = snprintf(text, sizeof(text), "%ld\n", sAllocations.load());
	if (write(file, text, length) != length) {
		// Nobody to tell; the reader finds the file short.
	}
	close(file);
}

} // namespace


extern "C" void*
malloc(size_t size)
{
	sAllocations++;
	return __libc_malloc(size);
}


extern "C" void*
calloc(size_t count, size_t size)
{
	sAllocations++;
	return __libc_calloc(count, size);
}


extern "C" void*
realloc(void* block, size_t size)
{
	sAllocations++;
	return __libc_realloc(block, size);
}


extern "C" void*
memalign(size_t alignment, size_t size)
{
	sAllocations++;
	return __libc_memalign(alignment, size);
}


extern "C" void*
aligned_alloc(size_t alignment, size_t size)
{
	sAllocations++;
	return __libc_memalign(alignment, size);
}


extern "C" int
posix_memalign(void** block, size_t alignment, size_t size)
{
	sAllocations++;
	*block = __libc_memalign(alignment, size);
	return *block != nullptr ? 0 : ENOMEM;
}
