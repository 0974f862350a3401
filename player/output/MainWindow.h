/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's main window, window 0 of be_app, whatever it shows the add-on's
 * title on: the terminal, or a feed for a status bar.
 */
#ifndef MAIN_WINDOW_H
#define MAIN_WINDOW_H

#include <Window.h>


class MainWindow : public BWindow {
public:
								MainWindow();
	virtual						~MainWindow();

	// Where playback is. Called by the player before each block, on its
	// thread; takes the window's lock and allocates nothing.
	virtual	void				SetProgress(int64 blocksHanded, double elapsed,
									double total) = 0;

	// The song name the add-on was just given, on the player's thread,
	// between blocks. Makes room for the longest title of the song, so
	// that no title the blocks bring grows the window's storage.
	virtual	void				SongChanged(const char* name);

	// The song heard now: its place in the list, from 1, of count, and its
	// name as its tags give it (artist - title). On the player's thread, when
	// the song changes.
	virtual	void				SongPlaying(int32 place, int32 count, const char* name);

	// Playback held or going on again; takes the window's lock.
	virtual	void				SetPaused(bool paused);

	// Whether what the window writes may be held and written in large
	// pieces: between blocks that nobody waits for, a file played at full
	// speed. Turning it off writes out what is held. Takes the window's lock.
	virtual	void				HoldOutput(bool hold);

	// A block is about to be handed to the add-on, on the player's thread;
	// more: another follows it on this same wake-up. Allocates nothing.
	virtual	void				BlockComing(bool more);

	// A block was handed to the add-on, its title set if it changed: on the
	// player's thread, on the block's own wake-up, with the magnitudes the
	// add-on was answered for it (null when it asked for none). Allocates
	// nothing.
	virtual	void				BlockHanded(const uint16* magnitudes);

	// Playback is over and the add-on gone: shows what is still to be shown.
	virtual	void				Finish() = 0;

protected:
	// The longest title an add-on makes for a song named name: the name
	// twice, and room besides for the player's name twice, a bargraph of
	// the widest glyphs and the separators.
	static	size_t				LongestTitle(const char* name);
};

#endif // MAIN_WINDOW_H
