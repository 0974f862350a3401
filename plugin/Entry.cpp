/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The add-on's face towards the player: the records, the list that leads to
 * them, and the single instance's creation and destruction.
 */
#include <new>

#include <Application.h>
#include <Message.h>
#include <Window.h>

#include "DisplaySettings.h"
#include "GraphStyles.h"
#include "PennonscopePlugin.h"
#include "PluginRecords.h"
#include "TuneRiderController.h"

BView* filter_configureplugin(void* unused);


namespace {

const char* const kAddOnName = "Pennonscope";
const char* const kPlayerName = "TuneRider";

// Live instances: 0 or 1. Create and destroy are called one at a time.
int32 refcount = 0;


const PluginOps* getspectrumplugin(void** instance, const char*, const char*, uint32,
	plugin_info* info);
void destroyspectrumplugin(void*, void* instance);
void spectrumfilechange(void* instance, const char* name, const char*);
status_t spectrumfilter(void* instance, short* samples, int32 count, filter_info*);


const PluginDescriptor plugin = {
	kDescriptorCode,
	kRecordNumber,
	kAddOnName,
	1,
	4,
	kAddOnName,
	"Pennonscope, a title bar spectrum by the Pennonscope developers\n\n",
	0,
	0,
	getspectrumplugin,
	destroyspectrumplugin,
};

const PluginOps ops = {
	kOperationsCode,
	kRecordNumber,
	spectrumfilechange,
	spectrumfilter,
	filter_configureplugin,
	0,
	0,
	0,
};

const PluginDescriptor* const plugs[] = {&plugin, nullptr};


// Holds the count raised for a create under way, and lowers it again unless
// the instance came to be: a create that fails, by a null allocation or by an
// exception out of the controller, leaves the next one free to try.
class CountedCreate {
public:
	CountedCreate() { refcount++; }
	~CountedCreate()
	{
		if (!fMade)
			refcount--;
	}
	void Made() { fMade = true; }

private:
	bool fMade = false;
};


const PluginOps*
getspectrumplugin(void** instance, const char*, const char*, uint32, plugin_info* info)
{
	if (refcount != 0)
		return nullptr;
	// Counted before the controller is called: a controller that creates
	// again from inside ReadSettings meets the one instance already counted.
	CountedCreate counted;

	TuneRiderController* controller = info->controller;
	BMessage settings;
	controller->ReadSettings(kAddOnName, &settings);
	GetConfig(nullptr, &settings);
	PennonscopePlugin* plugin = new (std::nothrow) PennonscopePlugin(controller);
	if (plugin == nullptr)
		return nullptr;
	counted.Made();
	*instance = plugin;
	return &ops;
}


void
destroyspectrumplugin(void*, void* instance)
{
	// Only the instance leads to the controller; without one there is nothing
	// to store the settings through, and no instance to count off.
	if (instance == nullptr)
		return;

	PennonscopePlugin* plugin = static_cast<PennonscopePlugin*>(instance);
	TuneRiderController* controller = plugin->Controller();
	delete plugin;

	BWindow* window = be_app != nullptr ? be_app->WindowAt(0) : nullptr;
	if (window != nullptr && window->Lock()) {
		window->SetTitle(kPlayerName);
		window->Unlock();
	}

	BMessage* settings = new BMessage();
	SetConfig(nullptr, settings);
	controller->WriteSettings(kAddOnName, settings);
	refcount--;
	delete settings;
}


void
spectrumfilechange(void* instance, const char* name, const char*)
{
	static_cast<PennonscopePlugin*>(instance)->SetName(name);
}


status_t
spectrumfilter(void* instance, short* samples, int32 count, filter_info*)
{
	return static_cast<PennonscopePlugin*>(instance)->Render(samples, count);
}

} // namespace


extern "C" __attribute__((visibility("default"))) const PluginDescriptor* const*
get_plugin_list()
{
	CountGraphStyles();
	return plugs;
}
