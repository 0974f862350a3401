/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The main window as a feed for a status bar: each title the add-on sets
 * becomes one line on the output, as text, as waybar's JSON, or as text that
 * polybar's or tmux's status format shows as it is.
 */
#ifndef FEED_WINDOW_H
#define FEED_WINDOW_H

#include <semaphore.h>

#include <atomic>
#include <string>
#include <thread>

#include "output/MainWindow.h"
#include "output/OutputState.h"


enum feed_format {
	FEED_TEXT = 0,	 // the title as the display shows it
	FEED_WAYBAR,	 // one JSON object for waybar's custom module
	FEED_POLYBAR,	 // the text, with no %{ left for polybar to read as a tag
	FEED_TMUX,		 // the text, each # literal in the output of tmux's #(...)
	FEED_TMUX_OPTION // a command to a tmux control client setting a user option
};

// The format that --print names: text, waybar, polybar, tmux, or tmux:@OPTION
// (the option's name then in *option).
bool FeedFormatNamed(const std::string& name, feed_format* format, std::string* option = nullptr);

// Longer titles are cut to this many bytes.
static const size_t kMaxFeedTitle = 32768;
static const double kDefaultFeedRate = 20;


struct FeedWindowOptions {
	int					output = 1;
	feed_format			format = FEED_TEXT;
	// FEED_TMUX_OPTION: the user option set, @ included.
	std::string tmuxOption;
	// A line whose bargraph is silent (every band on its lowest glyph) has
	// no text, which hides a bar's module.
	bool hideSilent = false;
	// Lines a second at most.
	double				maxRate = kDefaultFeedRate;
	// Set when the output is gone or failed: there is nobody left to play for.
	std::atomic<bool>*	stop = nullptr;
	// Without the writer thread, lines go out only on Service(); for tests.
	bool				thread = true;
	// Monotonic nanoseconds; a clock of their own for tests.
	int64				(*clock)() = nullptr;
};


// Spaces lines at least 1/maxRate apart, so that a bar is not asked to redraw
// more often; a line that has to wait is due when its turn comes.
class LineLimiter {
public:
	explicit					LineLimiter(double maxRate);

			// When a line waiting at now (monotonic nanoseconds) may be
			// written: now, or later.
			int64				Due(int64 now) const;
			void				Written(int64 at);

private:
			int64				fInterval;
			int64				fLast;
			bool				fWritten;
};


class FeedWindow : public MainWindow {
public:
								FeedWindow(const FeedWindowOptions& options);
	virtual						~FeedWindow();

	// With the window locked, on the add-on's thread: keeps the title in
	// buffers made once. A title set while a block is handed waits for the
	// block's end, which brings its levels; any other is a line at once, with
	// the levels of the last title that had them. A line whose turn has come
	// is written there and then when the output cannot hold the thread up,
	// else the writer is woken for it. Allocates nothing once lines are no
	// longer than any before.
	virtual	void				SetTitle(const char* title) override;

	virtual	void				SetProgress(int64 blocksHanded, double elapsed,
									double total) override;
	// Within a run of blocks handed on one wake-up, the titles the blocks
	// set wait for the run's last block: the line of the run shows the
	// newest of them.
	virtual	void				BlockComing(bool more) override;
	// Writes the line held back once its turn has come, on the block's own
	// wake-up, with the block's title and levels if it set one.
	virtual	void				BlockHanded(const uint16* magnitudes) override;
	virtual	void				SongChanged(const char* name) override;
	virtual	void				SetPaused(bool paused) override;
	// Writes the line still held back, in its turn, then stops the writer.
	virtual	void				Finish() override;

			// The selected style's name, for waybar's tooltip; between blocks.
			void				SetStyleName(const std::string& name);

			// Another feed's output, a pipe, socket or file whose lines
			// would be these: each line goes there too, when its turn comes,
			// in the same way (only once what was written before is read),
			// whatever this output's reader does. Owned from here on; the
			// last line goes there at once. Returns what DropCopy() takes,
			// or -1 when there is no room or it is no such output.
			int32				AddCopy(int output);
			void				DropCopy(int32 copy);
			// While another writes this feed's lines and watches its output
			// for the reader's going, the writer need not look.
			void				SetWatchedElsewhere(bool watched);

			// Writes the lines whose turn has come by now (monotonic
			// nanoseconds). Returns 0 with nothing left to write, else when to
			// call again. The writer thread's work; tests call it directly.
			int64				Service(int64 now);

			// What became of the output.
			const OutputState&	Output() const { return fOutput; }

	// The escaping of text for Pango markup, and of a string for JSON.
	static	std::string			MarkupEscaped(const std::string& text);
	static	std::string			JsonQuoted(const std::string& text);
	// Text that polybar's tags and tmux's status format show as it is.
	static	std::string			PolybarEscaped(const std::string& text);
	static	std::string			TmuxEscaped(const std::string& text);

private:
	// One line's worth of what the window shows.
	struct Line {
			char				title[kMaxFeedTitle];
			size_t				length;
			int32				percentage;
			bool				silent;
			bool				paused;
	};
	// Lines whose turn has come but that the writer has not written yet.
	// One: a bar that does not read meanwhile wants the newest line when it
	// reads again, not the ones it missed; a newer line replaces it.
	static	const int32			kQueued = 1;

	// A line as composed, and what it is composed in: storage kept from one
	// line to the next, so that composing allocates only for a line longer
	// than any before.
	struct Text {
			std::string			shown;
			std::string			escaped;
			std::string			line;
			// The tooltip's text escaped, as of fTooltipSerial tooltipSerial.
			std::string			tooltip;
			uint64				tooltipSerial = 0;
			bool				tooltipMade = false;
	};

			void				_Run();
			void				_Wake();
			// onBlock: on the block's thread, which may write the line itself.
			void				_Changed(int64 now, bool onBlock);
			void				_Queue();
			// With the window locked: writes the oldest queued line on this
			// thread, or wakes the writer for it when it may have to wait.
			void				_WriteQueued();
			bool				_CanWriteHere();
			void				_Compose(const Line& line, const std::string& song,
									const std::string& style, uint64 serial, Text* text);
			void				_Write(const std::string& line);
			// Whether the reader of the output has closed its end.
			bool				_ReaderGone() const;
			// Whether what was written before is still unread in the pipe or
			// socket between the feed and its reader.
			bool				_Unread() const;

	// An output that gets each line too, and whether it has missed the
	// last one, its reader not having read the one before.
	struct Copy {
			int					fd;
			int32				number;
			unsigned long		unreadRequest;
			bool				behind;
	};
	static	const int32			kMostCopies = 32;

			// With the window locked: the line of what was just queued, to
			// every copy.
			void				_WriteCopies(const Line& line);
			// With the window locked: the last line to the copies that missed
			// it and have read what they held since. Returns when to look
			// again, 0 when none is behind.
			int64				_CatchUpCopies(int64 now);
			void				_WriteCopy(int32 index);
			void				_CloseCopy(int32 index);

			FeedWindowOptions	fOptions;
			// Between BlockComing() and BlockHanded(), on the block's thread;
			// and whether the block set a title meanwhile.
			std::atomic<bool>	fInBlock;
			bool				fTitleInBlock;
			// The ioctl that tells the bytes still unread on the output: 0
			// for an output that cannot tell (a file, a terminal).
			unsigned long		fUnreadRequest;

			// Written with the window locked.
			LineLimiter			fLimiter;
			Line				fLatest;
			// fLatest waits for its turn.
			bool				fHeld;
			// When it is due, monotonic nanoseconds; 0 with nothing held. Read
			// without the lock before each block.
			std::atomic<int64>	fHeldDue;
			// Set on the block's thread: more blocks follow on this wake-up.
			std::atomic<bool>	fRunGoesOn;
			// A title set within a run waits for the run's last block.
			std::atomic<bool>	fRunHeld;
			// Whether lines may be written on the block's thread: with a writer
			// thread, to an output that a write of a line never holds up.
			bool				fWritesHere;
			bool				fWritesHereChecked;
			// The writer has a line in hand, or waits for the reader to read
			// the last one: the lines after it are the writer's too.
			bool				fWriterBusy;
			bool				fWriterWaits;
			Text				fBlockText;
			bool				fSeen;
			Line				fQueue[kQueued];
			int32				fFirst;
			int32				fCount;
			std::string			fSong;
			std::string			fStyleName;
			uint64				fTooltipSerial;

			// The writer's own.
			Line				fWriting;
			uint64				fCopiedTooltip;
			std::string			fWriterSong;
			std::string			fWriterStyle;
			Text				fWriterText;

			Copy				fCopies[kMostCopies];
			int32				fCopyCount;
			int32				fNextCopy;
			// Read without the lock by the writer, before it takes it.
			std::atomic<int32>	fCopiesBehind;
			Text				fCopyText;

			std::atomic<bool>	fWatchedElsewhere;

			sem_t				fWake;
			std::atomic<bool>	fEnding;
			OutputState			fOutput;
			std::thread			fThread;
};

#endif // FEED_WINDOW_H
