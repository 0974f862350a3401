/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Watches the settings folder while the player plays, so that a change made
 * from a shell or by another player reaches this one at once.
 */
#ifndef SETTINGS_WATCH_H
#define SETTINGS_WATCH_H

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>


class SettingsWatch {
public:
	// Called on the watch's own thread with the name of a settings file that
	// was written, replaced, removed or touched while being written.
	typedef std::function<void(const std::string& name)> Changed;

								SettingsWatch();
								~SettingsWatch();

			// Watches folder (made when missing, as the store would) for
			// changes to the files of names, and follows the folder as it is
			// removed, moved away or replaced: each name is then told, as its
			// file may be gone or another. False, with the reason in problem,
			// when the folder cannot be watched; playback then goes on
			// without.
			bool				Start(const std::string& folder,
									const std::vector<std::string>& names,
									const Changed& changed, std::string* problem);
			void				Stop();

			// Where a byte other than 0 has every name told at once, as for a
			// change the watch cannot see (a file edited where a link leads);
			// written from a signal handler. -1 while not started.
			int					PokeDescriptor() const { return fWake[1]; }

private:
			void				_Run();
			// Watches whatever is at the folder's path now.
			void				_Arm();

			int					fNotify;
			int					fWake[2];
			int					fFolderWatch;
			int					fParentWatch;
			std::string			fFolder;
			std::string			fParent;
			std::string			fFolderName;
			std::vector<std::string> fNames;
			Changed				fChanged;
			std::thread			fThread;
};

#endif // SETTINGS_WATCH_H
