/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * What an add-on makes of settings: the settings it stores after an instance
 * was made with some, learnt from the add-on itself in a child process; the
 * friendly names of the keys are in addons/KnownKeys.h.
 */
#ifndef ADD_ON_SETTINGS_H
#define ADD_ON_SETTINGS_H

#include <Message.h>

#include <mutex>
#include <string>
#include <vector>

#include "addons/ChildProcess.h"
#include "addons/KnownKeys.h"


enum class ProbeOutcome {
	kStored,	// stored holds what the add-on stored on destroy
	kNoAddOn,	// no add-on in the folder has a descriptor of that name
	kFailed		// the add-on refused, crashed or hung: problem says which
};


// Loads the add-ons of folder in a child process, creates the one whose
// descriptor is named name with given as what is stored under name, destroys
// it, and returns in stored what it stored under name (empty when it stored
// nothing there). The child is given timeoutSeconds.
ProbeOutcome ProbeAddOnSettings(const std::string& folder, const std::string& name,
	const BMessage& given, BMessage* stored, std::string* problem, int timeoutSeconds = 10);


// What an add-on stores when made with no settings, its defaults: learnt
// in a child process that Start() forks, so before the caller has threads,
// and collected only when Get() first asks, from any thread.
class LearntDefaults {
public:
								~LearntDefaults();

			void				Start(const std::string& path, const std::string& name);
			// Null when they could not be learnt, or Start() was not called.
			const BMessage*		Get();

private:
			StartedChild		fChild;
			std::mutex			fLock;
			bool				fCollected = false;
			bool				fKnown = false;
			BMessage			fDefaults;
};


// "int32", "bool", "string", or the four characters of the type.
std::string TypeName(type_code type);

#endif // ADD_ON_SETTINGS_H
