/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A small add-on that keeps the player's contract but for one fault, chosen
 * when it is built, so the validator's tests can show that it notices:
 *   BROKEN_CRASH_ON_CREATE  create dereferences null
 *   BROKEN_RECORD_CODE      the descriptor's record code is wrong
 *   BROKEN_ALLOCATES        every filter call allocates
 */
#include <stdlib.h>

#include <Application.h>
#include <Message.h>
#include <Window.h>

#include "PluginRecords.h"
#include "TuneRiderController.h"


namespace {

int32 sInstances = 0;
#ifdef BROKEN_ALLOCATES
// Volatile, so the allocation cannot be optimised away with its free.
char* volatile sSink;
#endif

struct Instance {
	TuneRiderController* controller;
};


const PluginOps* Create(void** instance, const char*, const char*, uint32, plugin_info* info);
void Destroy(void*, void* instance);
void FileChange(void*, const char*, const char*) {}
status_t Filter(void*, short*, int32, filter_info*);

#ifdef BROKEN_RECORD_CODE
const uint32 kCode = 0x64657364;
#else
const uint32 kCode = kDescriptorCode;
#endif

const PluginDescriptor kDescriptor = {kCode, kRecordNumber, "Broken", 1, 4, "Broken",
	"the validator's test add-on\n\n", 0, 0, Create, Destroy};
const PluginOps kOps = {kOperationsCode, kRecordNumber, FileChange, Filter, nullptr, 0, 0, 0};
const PluginDescriptor* const kList[] = {&kDescriptor, nullptr};


const PluginOps*
Create(void** instance, const char*, const char*, uint32, plugin_info* info)
{
	if (sInstances != 0)
		return nullptr;
#ifdef BROKEN_CRASH_ON_CREATE
	volatile int* nothing = nullptr;
	*nothing = 1;
#endif
	sInstances++;
	*instance = new Instance{info->controller};
	return &kOps;
}


void
Destroy(void*, void* instance)
{
	if (instance == nullptr)
		return;
	Instance* broken = static_cast<Instance*>(instance);
	BWindow* window = be_app->WindowAt(0);
	if (window != nullptr && window->Lock()) {
		window->SetTitle("TuneRider");
		window->Unlock();
	}
	BMessage settings;
	broken->controller->WriteSettings("Broken", &settings);
	delete broken;
	sInstances--;
}


status_t
Filter(void*, short*, int32, filter_info*)
{
#ifdef BROKEN_ALLOCATES
	sSink = static_cast<char*>(malloc(32));
	free(sSink);
#endif
	return 0;
}

} // namespace


extern "C" __attribute__((visibility("default"))) const PluginDescriptor* const*
get_plugin_list()
{
	return kList;
}
