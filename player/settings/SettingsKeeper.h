/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * An add-on's settings as the player keeps them between runs: read from the
 * store when the add-on asks, and written back over what is stored then.
 */
#ifndef SETTINGS_KEEPER_H
#define SETTINGS_KEEPER_H

#include <map>
#include <set>
#include <string>

#include <Message.h>

#include "base/Problems.h"

class SettingsStore;


class SettingsKeeper {
public:
	// store may be null: nothing is then kept between runs. Problems with the
	// stored settings go to report, under the settings file's path.
								SettingsKeeper(const SettingsStore* store,
									const ProblemReporter& report);

	// TuneRiderController::ReadSettings() and WriteSettings(), for the player's
	// controller.
			status_t			Read(const char* name, BMessage* settings);
			status_t			Write(const char* name, BMessage* settings);

			// True once storing settings failed: they are lost.
			bool				Lost() const { return fLost; }

private:
			const SettingsStore* fStore;
			ProblemReporter		fReport;
			bool				fLost;
			// What each name held when the add-on read it, and the names that
			// could not be read at all, which are then left alone.
			std::map<std::string, BMessage> fRead;
			std::set<std::string> fUnreadable;
};

#endif // SETTINGS_KEEPER_H
