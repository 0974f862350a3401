/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's main window, window 0 of be_app: with no window server, its
 * title goes to the terminal's title bar, a status line, and a log of titles.
 */
#ifndef TERMINAL_WINDOW_H
#define TERMINAL_WINDOW_H

#include <atomic>
#include <string>

#include "output/MainWindow.h"
#include "output/OutputState.h"


// Terminals take no control characters and only valid UTF-8 in a title, and
// cut long ones; the terminal sees at most this many bytes of it.
static const size_t kMaxTerminalTitle = 500;

struct TerminalWindowOptions {
	int			output = 1;
	// One line per title change: blocks handed so far, a tab, the title's
	// bytes as set, with \\, \t, \n and \r escaped.
	bool		logTitles = false;
	// The log goes to a terminal: each title in it as the title bar shows it
	// (escaped as above first), since raw bytes from a tag could retitle the
	// terminal, clear it or fill the clipboard.
	bool		logAsShown = false;
	// Output is a terminal: set its title (OSC 2) on each change, with the
	// terminal's own title pushed on its title stack first and popped by
	// Finish().
	bool		terminalTitle = false;
	// Output is a terminal: keep a status line redrawn in place.
	bool		statusLine = false;
	// The terminal takes no UTF-8: title and status line in ASCII stand-ins.
	bool		ascii = false;
	// Set once output fails: with nobody left to see the titles, playback
	// ends.
	std::atomic<bool>* stop = nullptr;
};


class TerminalWindow : public MainWindow {
public:
								TerminalWindow(const TerminalWindowOptions& options);
	virtual						~TerminalWindow();

	// Called with the window locked, from whichever thread the add-on runs on.
	virtual	void				SetTitle(const char* title) override;

			// Where playback is, for the title log and the status line. Takes
			// the window's lock; allocates nothing.
	virtual	void				SetProgress(int64 blocksHanded, double elapsed,
									double total) override;

			// The process goes on after a stop by job control: the next
			// SetProgress() puts the terminal's title and the status line back.
			// Safe in a signal handler.
			void				Continued() { fContinued.store(true); }

			// A few words shown at the end of the status line from now on, or
			// none when empty; on a terminal that gets no status line, a line
			// on standard error for each new one. Takes the window's lock;
			// allocates nothing.
			void				SetNote(const char* note);
			// A note for a moment, as the answer to a key: on the status line
			// over the other notes, or on a line of its own where there is no
			// status line (TERM=dumb).
			void				ShowBriefly(const char* note);
			// Takes a key's answer away once its moment is over, also while
			// nothing else draws the status line (paused); called every little
			// while from any thread.
			void				EndBriefNote();
	// The status line leads with the song's place and its tags' name.
	virtual	void				SongChanged(const char* name) override;
	virtual	void				SongPlaying(int32 place, int32 count, const char* name) override;
	// The status line says paused instead of the note meanwhile.
	virtual	void				SetPaused(bool paused) override;
	virtual	void				HoldOutput(bool hold) override;

			// Leaves the status line, if one was drawn, for the shell, and gives
			// the terminal its own title back.
	virtual	void				Finish() override;

			// Writes a line to standard error, on the same terminal: the status
			// line, and what is drawn below it, are cleared first and drawn again
			// below the line, so that none of them share a line. Takes the
			// window's lock.
			void				WriteMessage(const std::string& line);
			// What is drawn below the status line (the add-on's panel): the bytes
			// that draw it from the status line's end and put the cursor back at
			// the status line's start; empty when nothing is. Called with the
			// window locked.
			void				SetBelowStatus(const std::string& drawing);

			// What became of the output.
			const OutputState&	Output() const { return fOutput; }

	// The title log's escaping: \\, \t, \n and \r; every other byte as it is.
	static	std::string			EscapeTitle(const char* title);
	static	void				AppendEscapedTitle(const char* title, std::string* escaped);

private:
			void				_DrawStatus(bool force);
			void				_Write(const char* bytes, size_t length);
			void				_WriteHeld();

			TerminalWindowOptions fOptions;
			int64				fBlocksHanded;
			double				fElapsed;
			double				fTotal;
			std::string			fShownTitle;
			// A title's line or escape sequence, composed in place, and the
			// escaped and shown title of a line logged as shown.
			std::string			fLine;
			std::string			fEscaped;
			std::string			fLogged;
			std::string			fBelowStatus;
			double				fLastDrawn;
			bool				fStatusDrawn;
			bool				fTitlePushed;
			std::atomic<bool>	fContinued;
			OutputState			fOutput;
			// What is written while output is held, in storage made once.
			bool				fHolding;
			std::string			fHeld;
			// The status line is drawn for every block, so it is put together
			// here rather than in anything that allocates or locks.
			char				fStatus[2048];
			char				fNote[128];
			// A note for a moment (a key's answer), over the other, until
			// fBriefUntil on the monotonic clock.
			char				fBrief[64];
			double				fBriefUntil;
			// The song's place ("2/12 ") and name as shown, made per song.
			char				fPlace[32];
			std::string			fSongName;
			// The song's line as a terminal without a status line was told it.
			std::string			fSongLine;
			bool				fPaused;
			bool				fNotesAsLines;
};

#endif // TERMINAL_WINDOW_H
