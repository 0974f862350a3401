/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Where the controller keeps an add-on's settings: the player's store, kept
 * between runs, or memory, for a run of one add-on outside playback.
 */
#ifndef SETTINGS_PLACE_H
#define SETTINGS_PLACE_H

#include <map>
#include <string>

#include <Message.h>


class SettingsPlace {
public:
	virtual						~SettingsPlace() {}

	// TuneRiderController::ReadSettings() and WriteSettings().
	virtual	status_t			Read(const char* name, BMessage* settings) = 0;
	virtual	status_t			Write(const char* name, BMessage* settings) = 0;

	// Around a reload of the add-on; a place that keeps nothing beyond the
	// run has nothing to carry over.
	virtual	void				BeginReload() {}
	virtual	void				EndReload() {}
};


// Settings held for the process only, with what the validator looks at: what
// is stored under each name and how often the add-on read and wrote.
class MemorySettings : public SettingsPlace {
public:
	status_t					Read(const char* name, BMessage* settings) override
								{
									reads++;
									auto found = stored.find(name);
									if (found != stored.end())
										*settings = found->second;
									return B_OK;
								}
	status_t					Write(const char* name, BMessage* settings) override
								{
									writes++;
									stored[name] = *settings;
									return B_OK;
								}

	std::map<std::string, BMessage> stored;
	int							writes = 0;
	int							reads = 0;
};

#endif // SETTINGS_PLACE_H
