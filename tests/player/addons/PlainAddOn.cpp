/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Add-ons built unlike Pennonscope, chosen by PLAIN_CASE: 1 draws a level
 * meter on one block in eight, by a count of its own; 2 shows the song's name
 * and nothing of the sound; both keep the player's contract. 3 is 1 but for
 * one block shape: it divides by zero (SIGFPE) on a block of one mono frame.
 * None has a configuration panel or graph styles.
 */
#include <stdio.h>
#include <string.h>

#include <Application.h>
#include <Message.h>
#include <Window.h>

#include "PluginRecords.h"
#include "TuneRiderController.h"


namespace {

const char* const kName = "Correct";
const int32 kEvery = 8;

TuneRiderController* sController;
bool sAlive;
int32 sBlocks;
char sSong[128];
char sShown[160];


void
SetTitle(const char* title)
{
	if (strcmp(title, sShown) == 0)
		return;
	snprintf(sShown, sizeof(sShown), "%s", title);
	BWindow* window = be_app != nullptr ? be_app->WindowAt(0) : nullptr;
	if (window == nullptr || !window->Lock())
		return;
	window->SetTitle(sShown);
	window->Unlock();
}


void
FileChange(void*, const char* name, const char*)
{
	snprintf(sSong, sizeof(sSong), "%s", name != nullptr ? name : "");
#if PLAIN_CASE == 2
	char title[sizeof(sShown)];
	snprintf(title, sizeof(title), "TuneRider - %s", sSong);
	SetTitle(title);
#endif
}


#if PLAIN_CASE == 3
volatile int32 sShare;
#endif


status_t
Filter(void*, short* samples, int32 count, filter_info*)
{
#if PLAIN_CASE == 3
	// A share of the block's other samples: there are none in one mono frame.
	sShare = 32768 / (count - 1);
#else
	(void)count;
#endif
#if PLAIN_CASE != 2
	if (++sBlocks % kEvery != 0)
		return 0;
	const uint16* magnitudes = sController->SpectrumForBuffer(samples, 3);
	if (magnitudes == nullptr)
		return 0;
	char title[40] = "TuneRider - ";
	size_t length = strlen(title);
	for (int32 level = magnitudes[0] >> 12; level > 0; level--)
		title[length++] = '#';
	title[length] = '\0';
	SetTitle(title);
#else
	(void)samples;
#endif
	return 0;
}


int sInstance;

const PluginOps kOps = {kOperationsCode, kRecordNumber, FileChange, Filter, nullptr, 0, 0, 0};


const PluginOps*
Create(void** instance, const char*, const char*, uint32, plugin_info* info)
{
	if (sAlive)
		return nullptr;
	sAlive = true;
	sController = info->controller;
	BMessage stored;
	sController->ReadSettings(kName, &stored);
	*instance = &sInstance;
	return &kOps;
}


void
Destroy(void*, void*)
{
	sShown[0] = '\0';
	SetTitle("TuneRider");
	BMessage settings;
	settings.AddInt32("correct:every", kEvery);
	sController->WriteSettings(kName, &settings);
	sAlive = false;
}


PluginDescriptor sDescriptor = {
	kDescriptorCode, kRecordNumber, kName, 1, 4, kName, "Nobody\n\n", 0, 0, Create, Destroy};

const PluginDescriptor* kList[] = {&sDescriptor, nullptr};

} // namespace


extern "C" __attribute__((visibility("default"))) const PluginDescriptor* const*
get_plugin_list()
{
	return kList;
}
