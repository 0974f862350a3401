/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * An add-on's settings as the player keeps them between runs: read from the
 * store when the add-on asks, and written back over what is stored then.
 */
#ifndef SETTINGS_KEEPER_H
#define SETTINGS_KEEPER_H

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include <Message.h>

#include "base/Problems.h"
#include "settings/SettingsPlace.h"

class SettingsStore;


class SettingsKeeper : public SettingsPlace {
public:
	// store may be null: nothing is then kept between runs. Problems with the
	// stored settings go to report, under the settings file's path.
								SettingsKeeper(const SettingsStore* store,
									const ProblemReporter& report);

			status_t			Read(const char* name, BMessage* settings) override;
			status_t			Write(const char* name, BMessage* settings) override;

			// A reload: from BeginReload() on, what the add-on hands back is
			// kept for the instance made next, which is handed it merged into
			// what is stored then, and nothing is written, so that a reload
			// never undoes a change saved meanwhile by someone who does not
			// lock. EndReload() stores what no instance took.
			void				BeginReload() override;
			void				EndReload() override;

			// What the add-on storing under name stores when made with no
			// settings, or null when that is not known; a key it holds that
			// the stored settings lack is handed to an instance made in a
			// reload, which would otherwise keep what it had.
			typedef std::function<const BMessage*(const std::string& name)> DefaultsFor;
			void				SetDefaults(const DefaultsFor& defaults)
									{ fDefaults = defaults; }

			// True once storing settings failed: they are lost.
			bool				Lost() const { return fLost; }

			// The add-on's panel changed its settings, now; from any thread.
			void				NotePanelChange();

			// Whether what is stored under name is whole and differs from
			// what the add-on last read and from what this player stored:
			// changed by someone else. From any thread.
			bool				StoredChanged(const char* name);

private:
			// What an add-on handed back in a reload, with what its merge
			// needs.
			struct Carried {
				bool			wasRead = false;
				BMessage		read;
				BMessage		handed;
				int64			panelChangedAt = 0;
			};

			bool				_TakeCarried(const char* name, status_t status,
									BMessage* settings);

			const SettingsStore* fStore;
			ProblemReporter		fReport;
			bool				fLost;
			// What each name held when the add-on read it, and the names that
			// could not be read at all, which are then left alone.
			std::map<std::string, BMessage> fRead;
			std::set<std::string> fUnreadable;
			// What this player last stored under each name.
			std::map<std::string, BMessage> fWritten;
			bool				fReloading;
			std::map<std::string, Carried> fCarried;
			DefaultsFor			fDefaults;
			// Guards fRead, fWritten and fCarried; the settings watch looks at
			// the first two.
			std::mutex			fLock;
			// CLOCK_REALTIME nanoseconds, 0 for no change since the last read.
			std::atomic<int64>	fPanelChangedAt;
};

#endif // SETTINGS_KEEPER_H
