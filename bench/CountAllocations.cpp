/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Preloaded into a program (LD_PRELOAD), counts every call of the C library's
 * allocator, libraries' included, and apart the ones that libpulse makes (all
 * of them go through its pa_xmalloc family, called between its libraries by
 * their exported names). Every quarter of a second, and when the program
 * exits, appends a line to the file that ALLOCATION_COUNT_FILE names:
 * CLOCK_MONOTONIC in nanoseconds, the count so far, how many of those the
 * program's main thread made, and how many libpulse made, separated by
 * spaces. Two lines of a program that runs steadily give its allocations per
 * second.
 */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>


namespace {

std::atomic<long> sAllocations(0);
std::atomic<long> sMainThread(0);
std::atomic<long> sSoundLibrary(0);
__thread bool tMainThread __attribute__((tls_model("initial-exec")));
// Calls of libpulse's allocator that this thread is in.
__thread int tInSoundLibrary __attribute__((tls_model("initial-exec")));


void
Count()
{
	sAllocations++;
	if (tMainThread)
		sMainThread++;
	if (tInSoundLibrary > 0)
		sSoundLibrary++;
}
int sFile = -1;


void
WriteLine()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	char text[96];
	int length = snprintf(text, sizeof(text), "%lld %ld %ld %ld\n",
		(long long)now.tv_sec * 1000000000LL + now.tv_nsec, sAllocations.load(),
		sMainThread.load(), sSoundLibrary.load());
	if (write(sFile, text, length) != length) {
		// Nobody to tell; the reader finds the line missing.
	}
}


void*
Sample(void*)
{
	for (;;) {
		timespec quarter = {0, 250000000};
		nanosleep(&quarter, nullptr);
		WriteLine();
	}
	return nullptr;
}


__attribute__((constructor)) void
StartSampling()
{
	// Constructors run on the main thread, before any other starts.
	tMainThread = true;
	const char* path = getenv("ALLOCATION_COUNT_FILE");
	if (path == nullptr)
		return;
	sFile = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	if (sFile < 0)
		return;
	// The program's signals must keep reaching its own threads: the sampler
	// starts with every signal blocked.
	sigset_t all, before;
	sigfillset(&all);
	pthread_sigmask(SIG_SETMASK, &all, &before);
	pthread_t thread;
	if (pthread_create(&thread, nullptr, Sample, nullptr) == 0)
		pthread_detach(thread);
	pthread_sigmask(SIG_SETMASK, &before, nullptr);
}


__attribute__((destructor)) void
WriteLast()
{
	if (sFile >= 0)
		WriteLine();
}

// The C library's own allocator, found past this library. A program may
// define malloc itself and forward to __libc_malloc (tunerider does, for its
// validator); both names are counted here, so either way each allocation is
// counted once.
template <typename Function>
Function
Real(Function* cached, const char* name)
{
	if (*cached == nullptr) {
		*cached = (Function)dlsym(RTLD_NEXT, name);
		// The player loads libpulse with its desktop library, out of the
		// global scope; a call from there means it is loaded.
		if (*cached == nullptr) {
			void* pulse = dlopen("libpulse.so.0", RTLD_NOW | RTLD_NOLOAD);
			if (pulse != nullptr)
				*cached = (Function)dlsym(pulse, name);
		}
		if (*cached == nullptr) {
			static const char kMissing[] = "count_allocations: no allocator named ";
			if (write(2, kMissing, sizeof(kMissing) - 1) < 0 || write(2, name, strlen(name)) < 0
				|| write(2, "\n", 1) < 0) {
				// Ending anyway.
			}
			abort();
		}
	}
	return *cached;
}

typedef void* (*malloc_function)(size_t);
typedef void* (*calloc_function)(size_t, size_t);
typedef void* (*realloc_function)(void*, size_t);
typedef void* (*memalign_function)(size_t, size_t);
malloc_function sMalloc;
calloc_function sCalloc;
realloc_function sRealloc;
memalign_function sMemalign;
typedef void* (*xmemdup_function)(const void*, size_t);
typedef char* (*xstrdup_function)(const char*);
typedef char* (*xstrndup_function)(const char*, size_t);
malloc_function sXmalloc;
malloc_function sXmalloc0;
realloc_function sXrealloc;
xmemdup_function sXmemdup;
xstrdup_function sXstrdup;
xstrndup_function sXstrndup;


// Marks the calls of libpulse's allocator, however they nest.
class InSoundLibrary {
public:
	InSoundLibrary() { tInSoundLibrary++; }
	~InSoundLibrary() { tInSoundLibrary--; }
};

} // namespace


extern "C" {

void*
malloc(size_t size)
{
	Count();
	return Real(&sMalloc, "__libc_malloc")(size);
}


void*
__libc_malloc(size_t size)
{
	Count();
	return Real(&sMalloc, "__libc_malloc")(size);
}


void*
calloc(size_t count, size_t size)
{
	Count();
	return Real(&sCalloc, "__libc_calloc")(count, size);
}


void*
__libc_calloc(size_t count, size_t size)
{
	Count();
	return Real(&sCalloc, "__libc_calloc")(count, size);
}


void*
realloc(void* block, size_t size)
{
	Count();
	return Real(&sRealloc, "__libc_realloc")(block, size);
}


void*
__libc_realloc(void* block, size_t size)
{
	Count();
	return Real(&sRealloc, "__libc_realloc")(block, size);
}


void*
memalign(size_t alignment, size_t size)
{
	Count();
	return Real(&sMemalign, "__libc_memalign")(alignment, size);
}


void*
__libc_memalign(size_t alignment, size_t size)
{
	Count();
	return Real(&sMemalign, "__libc_memalign")(alignment, size);
}


void*
aligned_alloc(size_t alignment, size_t size)
{
	Count();
	return Real(&sMemalign, "__libc_memalign")(alignment, size);
}


int
posix_memalign(void** block, size_t alignment, size_t size)
{
	Count();
	*block = Real(&sMemalign, "__libc_memalign")(alignment, size);
	return *block != nullptr ? 0 : ENOMEM;
}



void*
pa_xmalloc(size_t size)
{
	InSoundLibrary in;
	return Real(&sXmalloc, "pa_xmalloc")(size);
}


void*
pa_xmalloc0(size_t size)
{
	InSoundLibrary in;
	return Real(&sXmalloc0, "pa_xmalloc0")(size);
}


void*
pa_xrealloc(void* block, size_t size)
{
	InSoundLibrary in;
	return Real(&sXrealloc, "pa_xrealloc")(block, size);
}


void*
pa_xmemdup(const void* block, size_t size)
{
	InSoundLibrary in;
	return Real(&sXmemdup, "pa_xmemdup")(block, size);
}


char*
pa_xstrdup(const char* text)
{
	InSoundLibrary in;
	return Real(&sXstrdup, "pa_xstrdup")(text);
}


char*
pa_xstrndup(const char* text, size_t length)
{
	InSoundLibrary in;
	return Real(&sXstrndup, "pa_xstrndup")(text, length);
}

} // extern "C"
