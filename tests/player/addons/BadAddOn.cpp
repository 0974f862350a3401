/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Add-ons that break the player's contract, one way each, chosen by BAD_CASE:
 * 1 to 5 get their records or entry point wrong, 6 crashes on create, 7
 * allocates in every filter call. 8 to 10 lead the player into memory that is
 * not there: a wild second list entry, a wild name, a name with no end before
 * an unmapped page. 11 ends the process that loads it, 12 hangs in create, 13
 * hangs as it loads, 14 exports a symbol whose name holds an escape sequence, 15 hands out a
 * wild list.
 * None of them has a configuration panel.
 */
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "PluginRecords.h"


namespace {

void
FileChange(void*, const char*, const char*)
{
}


#if BAD_CASE == 7
// Volatile, so the allocation cannot be optimised away with its free.
char* volatile sSink;
#endif


status_t
Filter(void*, short*, int32, filter_info*)
{
#if BAD_CASE == 7
	sSink = static_cast<char*>(malloc(32));
	free(sSink);
#endif
	return 0;
}


int sInstance;

const PluginOps kOps = {
#if BAD_CASE == 3
	'visx',
#else
	kOperationsCode,
#endif
	kRecordNumber, FileChange, Filter, nullptr, 0, 0, 0};


const PluginOps*
Create(void** instance, const char*, const char*, uint32, plugin_info*)
{
#if BAD_CASE == 6
	volatile int* nothing = nullptr;
	*nothing = 1;
#elif BAD_CASE == 12
	for (;;)
		pause();
#endif
	*instance = &sInstance;
	return &kOps;
}


void
Destroy(void*, void*)
{
}


PluginDescriptor sDescriptor = {
#if BAD_CASE == 1
	'dexc',
#else
	kDescriptorCode,
#endif
#if BAD_CASE == 2
	2,
#else
	kRecordNumber,
#endif
	"Broken", 1, 4, "Broken", "Nobody\n\n", 0, 0, Create, Destroy};

// An address in the first page, which is never mapped.
const uintptr_t kWild = 0x10;

#if BAD_CASE == 4
const PluginDescriptor* kList[] = {nullptr};
#elif BAD_CASE == 8
const PluginDescriptor* kList[] = {
	&sDescriptor, reinterpret_cast<PluginDescriptor*>(kWild), nullptr};
#else
const PluginDescriptor* kList[] = {&sDescriptor, nullptr};
#endif


__attribute__((constructor)) void
Loaded()
{
#if BAD_CASE == 9
	sDescriptor.name = reinterpret_cast<const char*>(kWild);
#elif BAD_CASE == 10
	// A page of letters with no zero, then one that cannot be read.
	long page = sysconf(_SC_PAGESIZE);
	char* pages = static_cast<char*>(
		mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	memset(pages, 'A', page);
	mprotect(pages + page, page, PROT_NONE);
	sDescriptor.name = pages;
#elif BAD_CASE == 11
	exit(0);
#elif BAD_CASE == 13
	for (;;)
		pause();
#endif
}

} // namespace


#if BAD_CASE == 5
extern "C" __attribute__((visibility("default"))) int
something_else()
{
	return 0;
}
#else
extern "C" __attribute__((visibility("default"))) const PluginDescriptor* const*
get_plugin_list()
{
#if BAD_CASE == 15
	return reinterpret_cast<const PluginDescriptor* const*>(kWild);
#else
	return kList;
#endif
}
#endif


#if BAD_CASE == 14
// OSC 2 then BEL: a name that retitles a terminal it is printed to raw. The
// assembler takes the bytes as they are between its quotes; defined here
// rather than by the compiler, whose sanitizers would add names of their own
// built from it, which it does not quote.
__asm__(".pushsection .data\n"
		".globl \"\033]2;exported\007\"\n"
		"\"\033]2;exported\007\":\n"
		".long 1\n"
		".popsection\n");
#endif
