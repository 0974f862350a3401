/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "output/TerminalWindow.h"

#include <string.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <DisplayText.h>

#include "base/Clock.h"
#include "base/WriteAll.h"
#include "output/TerminalTraits.h"


namespace {

// Output held at most, a pipe's worth.
const size_t kHeldBytes = 65536;

const double kStatusInterval = 0.1;
// How long a key's answer stands on the status line.
const double kBriefSeconds = 1.5;
const int kBarWidth = 20;


int
FormatTime(char* out, size_t size, double seconds)
{
	if (seconds < 0)
		return snprintf(out, size, "-:--");
	long whole = (long)seconds;
	return snprintf(out, size, "%ld:%02ld", whole / 60, whole % 60);
}

} // namespace


TerminalWindow::TerminalWindow(const TerminalWindowOptions& options)
	:
	MainWindow(),
	fOptions(options),
	fBlocksHanded(0),
	fElapsed(0),
	fTotal(-1),
	fShownTitle("TuneRider"),
	fLastDrawn(-1),
	fStatusDrawn(false),
	fTitlePushed(false),
	fContinued(false),
	fHolding(false)
{
	fNote[0] = '\0';
	fBrief[0] = '\0';
	fBriefUntil = 0;
	fPlace[0] = '\0';
	fPaused = false;
	fNotesAsLines = !fOptions.statusLine && isatty(fOptions.output) == 1;
	if (fOptions.terminalTitle) {
		// XTWINOPS 22;0: the terminal keeps its title (and icon name) to give
		// back on 23;0. One that does not know it is left with "TuneRider".
		static const char kInitial[] = "\033[22;0t\033]2;TuneRider\033\\";
		_Write(kInitial, sizeof(kInitial) - 1);
		fTitlePushed = true;
	}
}


void
TerminalWindow::_Write(const char* bytes, size_t length)
{
	if (fHolding && length < kHeldBytes) {
		if (fHeld.size() + length > kHeldBytes)
			_WriteHeld();
		fHeld.append(bytes, length);
		return;
	}
	_WriteHeld();
	fOutput.Write(fOptions.output, bytes, length, fOptions.stop);
}


void
TerminalWindow::_WriteHeld()
{
	if (fHeld.empty())
		return;
	fOutput.Write(fOptions.output, fHeld.data(), fHeld.size(), fOptions.stop);
	fHeld.clear();
}


// A title a block at full speed is a system call a block: as many as the
// decoder makes, for a few dozen bytes each.
void
TerminalWindow::HoldOutput(bool hold)
{
	if (!Lock())
		return;
	if (hold && fHeld.capacity() < kHeldBytes)
		fHeld.reserve(kHeldBytes);
	fHolding = hold;
	if (!hold)
		_WriteHeld();
	Unlock();
}


TerminalWindow::~TerminalWindow()
{
}


void
TerminalWindow::AppendEscapedTitle(const char* title, std::string* escaped)
{
	for (const char* c = title; *c != '\0'; c++) {
		// Runs of bytes that need no escape go in whole.
		const char* end = c;
		while (*end != '\0' && *end != '\\' && *end != '\t' && *end != '\n' && *end != '\r')
			end++;
		if (end > c) {
			escaped->append(c, end - c);
			c = end - 1;
			continue;
		}
		switch (*c) {
			case '\\': *escaped += "\\\\"; break;
			case '\t': *escaped += "\\t"; break;
			case '\n': *escaped += "\\n"; break;
			case '\r': *escaped += "\\r"; break;
			default: *escaped += *c;
		}
	}
}


std::string
TerminalWindow::EscapeTitle(const char* title)
{
	std::string escaped;
	AppendEscapedTitle(title, &escaped);
	return escaped;
}


// Called by the add-on on the audio thread: everything is composed in strings
// the window keeps, which grow only for a title longer than any before, so a
// changed title allocates nothing.
void
TerminalWindow::SetTitle(const char* title)
{
	BWindow::SetTitle(title);
	if (title == nullptr)
		title = "";

	if (fOptions.logTitles) {
		// The count by hand: printf's machinery costs more than the rest of
		// the line.
		char handed[24];
		char* start = handed + sizeof(handed);
		*--start = '\t';
		uint64 count = fBlocksHanded > 0 ? (uint64)fBlocksHanded : 0;
		do {
			*--start = (char)('0' + count % 10);
			count /= 10;
		} while (count > 0);
		fLine.assign(start, handed + sizeof(handed) - start);
		if (fOptions.logAsShown) {
			fEscaped.clear();
			AppendEscapedTitle(title, &fEscaped);
			DisplayText(fEscaped.data(), fEscaped.size(), std::string::npos, &fLogged);
			if (fOptions.ascii)
				ToAsciiStandIns(&fLogged);
			fLine += fLogged;
		} else
			AppendEscapedTitle(title, &fLine);
		fLine += '\n';
		_Write(fLine.data(), fLine.size());
	}
	// What the terminal sees is what the platform's text system would show:
	// decoded, with no control character left, and cut to a size terminals take.
	// Only made for a terminal that shows it: at playback pace each title
	// costs cache misses of its own.
	if (fOptions.terminalTitle || fOptions.statusLine) {
		DisplayText(title, strlen(title), kMaxTerminalTitle, &fShownTitle);
		if (fOptions.ascii)
			ToAsciiStandIns(&fShownTitle);
	}
	if (fOptions.terminalTitle) {
		fLine.assign("\033]2;");
		fLine += fShownTitle;
		fLine += "\033\\";
		_Write(fLine.data(), fLine.size());
	}
	if (fOptions.statusLine)
		_DrawStatus(true);
}


void
TerminalWindow::SetProgress(int64 blocksHanded, double elapsed, double total)
{
	if (!Lock())
		return;
	fBlocksHanded = blocksHanded;
	fElapsed = elapsed;
	fTotal = total;
	// The shell may have set a title of its own while the player was stopped.
	bool continued = fContinued.exchange(false);
	if (continued && fOptions.terminalTitle) {
		_Write("\033]2;", 4);
		_Write(fShownTitle.data(), fShownTitle.size());
		_Write("\033\\", 2);
	}
	if (fOptions.statusLine)
		_DrawStatus(continued);
	Unlock();
}


void
TerminalWindow::SetNote(const char* note)
{
	if (!Lock())
		return;
	char previous[sizeof(fNote)];
	memcpy(previous, fNote, sizeof(previous));
	snprintf(fNote, sizeof(fNote), "%s%s", note[0] != '\0' ? "  " : "", note);
	if (fOptions.statusLine)
		_DrawStatus(true);
	else if (fNotesAsLines && note[0] != '\0' && strcmp(previous, fNote) != 0) {
		// A terminal without a status line (TERM=dumb) still hears of it,
		// once, on a line of its own after what was held.
		_WriteHeld();
		char line[sizeof(fNote) + 16];
		int length = snprintf(line, sizeof(line), "tunerider: %s\n", fNote + 2);
		if (length > (int)sizeof(line) - 1)
			length = sizeof(line) - 1;
		WriteAll(STDERR_FILENO, line, length);
	}
	Unlock();
}


void
TerminalWindow::ShowBriefly(const char* note)
{
	if (!Lock())
		return;
	snprintf(fBrief, sizeof(fBrief), "  %s", note);
	fBriefUntil = MonotonicSeconds() + kBriefSeconds;
	if (fOptions.statusLine)
		_DrawStatus(true);
	else if (fNotesAsLines && !fOptions.logTitles) {
		fLine.assign(fBrief + 2);
		fLine += '\n';
		_Write(fLine.data(), fLine.size());
	}
	Unlock();
}


void
TerminalWindow::EndBriefNote()
{
	if (!Lock())
		return;
	if (fBriefUntil != 0 && MonotonicSeconds() >= fBriefUntil) {
		fBriefUntil = 0;
		if (fOptions.statusLine && fStatusDrawn)
			_DrawStatus(true);
	}
	Unlock();
}


// What SetTitle() composes, made room for: an escape doubles a byte at most,
// and the platform's text shows a byte as three at most.
void
TerminalWindow::SongChanged(const char* name)
{
	MainWindow::SongChanged(name);
	if (!Lock())
		return;
	size_t longest = LongestTitle(name);
	size_t shown = 3 * longest < kMaxTerminalTitle ? 3 * longest : kMaxTerminalTitle;
	size_t logged = fOptions.logAsShown ? 6 * longest : 2 * longest;
	fShownTitle.reserve(shown);
	if (fOptions.logAsShown) {
		fEscaped.reserve(2 * longest);
		fLogged.reserve(logged);
	}
	// The count and its tab, or the terminal's title sequence, around it.
	fLine.reserve((logged > shown ? logged : shown) + 32);
	Unlock();
}


void
TerminalWindow::SongPlaying(int32 place, int32 count, const char* name)
{
	if (!Lock())
		return;
	snprintf(fPlace, sizeof(fPlace), "%d/%d ", (int)place, (int)count);
	DisplayText(name, strlen(name), kMaxTerminalTitle, &fSongName);
	if (fOptions.ascii)
		ToAsciiStandIns(&fSongName);
	if (fOptions.statusLine)
		_DrawStatus(true);
	else if (fNotesAsLines && !fOptions.logTitles) {
		// A terminal without a status line is told of each song on a line
		// of its own, as it is told of each note; the player tells the song
		// again with every change of its state (a pause, the volume), which
		// is no news.
		fLine.assign(fPlace);
		fLine += fSongName;
		fLine += '\n';
		if (fLine != fSongLine) {
			fSongLine = fLine;
			_Write(fLine.data(), fLine.size());
		}
	}
	Unlock();
}


void
TerminalWindow::SetPaused(bool paused)
{
	if (!Lock())
		return;
	fPaused = paused;
	if (fOptions.statusLine)
		_DrawStatus(true);
	Unlock();
}


void
TerminalWindow::_DrawStatus(bool force)
{
	double now = MonotonicSeconds();
	if (!force && now - fLastDrawn < kStatusInterval)
		return;
	fLastDrawn = now;

	int width = 80;
	winsize size;
	if (ioctl(fOptions.output, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
		width = size.ws_col;

	char times[64];
	int used = FormatTime(times, sizeof(times), fElapsed);
	used += snprintf(times + used, sizeof(times) - used, " / ");
	used += FormatTime(times + used, sizeof(times) - used, fTotal);

	char bar[kBarWidth + 3];
	int filled = fTotal > 0 ? (int)(kBarWidth * fElapsed / fTotal + 0.5) : 0;
	if (filled > kBarWidth)
		filled = kBarWidth;
	bar[0] = '[';
	for (int i = 0; i < kBarWidth; i++)
		bar[i + 1] = i < filled ? '#' : '-';
	bar[kBarWidth + 1] = ']';
	bar[kBarWidth + 2] = '\0';

	// Counted in the terminal's columns, a wide character as two. The line
	// must never reach the last column: a line that wraps is redrawn from its last
	// row, and the terminal fills with copies. What does not fit gives way in
	// this order: the progress bar (the times say it too), the note, cut
	// first and then left out, the times, and the title's end last, so that
	// a note never takes the bargraph's place.
	const char* note = now < fBriefUntil ? fBrief : fPaused ? "  paused" : fNote;
	size_t noteBytes = strlen(note);
	int room = width - 1;
	// The song's place in the list and its name come first, the name only
	// where the add-on's title does not say it already; the name gives way
	// before the title does.
	const char* name = !fSongName.empty() && strstr(fShownTitle.c_str(), fSongName.c_str())
		== nullptr ? fSongName.c_str() : "";
	size_t placeBytes = strlen(fPlace);
	int placeColumns = TextColumns(fPlace, placeBytes);
	int nameColumns = name[0] != '\0' ? TextColumns(name, fSongName.size()) + 2 : 0;
	int titleColumns = TextColumns(fShownTitle.data(), fShownTitle.size());
	if (placeColumns + nameColumns + titleColumns > room)
		nameColumns = 0;
	int leadColumns = placeColumns + nameColumns + titleColumns;
	int timesColumns = 2 + (int)strlen(times);
	int barColumns = 1 + kBarWidth + 2;
	int noteColumns = TextColumns(note, noteBytes);
	bool showBar = leadColumns + timesColumns + barColumns + noteColumns <= room;
	bool showTimes = true;
	if (!showBar && leadColumns + timesColumns + noteColumns > room) {
		int noteRoom = room - leadColumns - timesColumns;
		// The separator alone says nothing.
		noteBytes = noteRoom > 2 ? ColumnPrefix(note, noteBytes, noteRoom) : 0;
		showTimes = leadColumns + timesColumns <= room;
	}
	int left = room > 0 ? room : 0;
	placeBytes = ColumnPrefix(fPlace, placeBytes, left);
	left -= placeColumns < left ? placeColumns : left;
	size_t nameBytes = nameColumns > 0 ? fSongName.size() : 0;
	left -= nameColumns;
	size_t titleBytes = ColumnPrefix(fShownTitle.data(), fShownTitle.size(), left);
	int length = snprintf(fStatus, sizeof(fStatus), "\r\033[K%.*s%.*s%s%.*s%s%s%s%s%.*s",
		(int)placeBytes, fPlace, (int)nameBytes, name, nameBytes > 0 ? "  " : "",
		(int)titleBytes, fShownTitle.c_str(), showTimes ? "  " : "", showTimes ? times : "",
		showBar ? " " : "", showBar ? bar : "", (int)noteBytes, note);
	if (length > (int)sizeof(fStatus) - 1)
		length = sizeof(fStatus) - 1;
	_Write(fStatus, length);
	fStatusDrawn = true;
}


void
TerminalWindow::WriteMessage(const std::string& line)
{
	bool locked = Lock();
	// What was held comes before the message, and the message between the
	// status line's clearing and its redrawing, held or not.
	bool holding = fHolding;
	if (locked) {
		_WriteHeld();
		fHolding = false;
	}
	bool redraw = locked && fStatusDrawn;
	bool below = redraw && !fBelowStatus.empty();
	if (redraw)
		_Write(below ? "\r\033[J" : "\r\033[K", 4);
	WriteAll(STDERR_FILENO, line);
	if (redraw)
		_DrawStatus(true);
	if (below)
		_Write(fBelowStatus.data(), fBelowStatus.size());
	if (locked) {
		fHolding = holding;
		Unlock();
	}
}


void
TerminalWindow::SetBelowStatus(const std::string& drawing)
{
	fBelowStatus = drawing;
}


void
TerminalWindow::Finish()
{
	if (!Lock())
		return;
	fHolding = false;
	_WriteHeld();
	if (fStatusDrawn) {
		_DrawStatus(true);
		_Write("\n", 1);
		fStatusDrawn = false;
	}
	if (fTitlePushed) {
		_Write("\033[23;0t", 7);
		fTitlePushed = false;
	}
	Unlock();
}
