/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * An add-on's settings as the player keeps them between runs: read from the
 * store when the add-on asks, and written back over what is stored then.
 */
#ifndef SETTINGS_KEEPER_H
#define SETTINGS_KEEPER_H

#include <atomic>
#include <map>
#include <mutex>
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

			// The add-on's panel changed its settings, now; from any thread.
			void				NotePanelChange();

			// Whether what is stored under name is whole and differs from
			// what the add-on last read and from what this player stored:
			// changed by someone else. From any thread.
			bool				StoredChanged(const char* name);

private:
			const SettingsStore* fStore;
			ProblemReporter		fReport;
			bool				fLost;
			// What each name held when the add-on read it, and the names that
			// could not be read at all, which are then left alone.
			std::map<std::string, BMessage> fRead;
			std::set<std::string> fUnreadable;
			// What this player last stored under each name.
			std::map<std::string, BMessage> fWritten;
			// Guards fRead and fWritten, which the settings watch looks at.
			std::mutex			fLock;
			// CLOCK_REALTIME nanoseconds, 0 for no change since the last read.
			std::atomic<int64>	fPanelChangedAt;
};

#endif // SETTINGS_KEEPER_H
