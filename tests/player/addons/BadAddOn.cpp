/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Add-ons that break the player's contract, one way each, chosen by BAD_CASE:
 * 1 to 5 get their records or entry point wrong, 6 crashes on create, 7
 * allocates in every filter call.
 */
#include <stdlib.h>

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
#endif
	*instance = &sInstance;
	return &kOps;
}


void
Destroy(void*, void*)
{
}


const PluginDescriptor kDescriptor = {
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

#if BAD_CASE == 4
const PluginDescriptor* const kList[] = {nullptr};
#else
const PluginDescriptor* const kList[] = {&kDescriptor, nullptr};
#endif

} // namespace


#if BAD_CASE != 5
extern "C" __attribute__((visibility("default"))) const PluginDescriptor* const*
get_plugin_list()
{
	return kList;
}
#else
extern "C" __attribute__((visibility("default"))) int
something_else()
{
	return 0;
}
#endif
