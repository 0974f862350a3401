/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "addons/AddOnInstance.h"


AddOnInstance::AddOnInstance()
	:
	fInfo{nullptr, kPlayerName, kPlayerVersion},
	fDescriptor(nullptr),
	fOps(nullptr),
	fInstance(nullptr)
{
}


AddOnInstance::~AddOnInstance()
{
	Destroy();
}


const PluginOps*
AddOnInstance::Create(const PluginDescriptor* descriptor, TuneRiderController* controller,
	const char* file)
{
	fInfo.controller = controller;
	void* instance = nullptr;
	const PluginOps* ops = descriptor->create(&instance, kPlayerName, file, kPlayerVersion,
		&fInfo);
	if (ops == nullptr)
		return nullptr;
	fDescriptor = descriptor;
	fInstance.store(instance);
	fOps.store(ops);
	return ops;
}


void
AddOnInstance::Destroy()
{
	if (fDescriptor == nullptr)
		return;
	// The panel's thread asks for the instance through these: it finds none
	// from here on, rather than one on its way out.
	void* instance = fInstance.exchange(nullptr);
	fOps.store(nullptr);
	const PluginDescriptor* descriptor = fDescriptor;
	fDescriptor = nullptr;
	descriptor->destroy(nullptr, instance);
}


void
AddOnInstance::SongChange(const char* name, const char* source)
{
	const PluginOps* ops = fOps.load();
	if (ops != nullptr)
		ops->file_change(fInstance.load(), name, source);
}
