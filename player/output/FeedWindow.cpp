/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "output/FeedWindow.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <DisplayText.h>

#include "base/Clock.h"
#include "base/WriteAll.h"
#include "output/TmuxControl.h"
#include "SpectrumBands.h"


namespace {

// How long the writer waits, with nothing to write, before it looks whether
// the reader is still there.
const int64 kReaderCheckInterval = kNanosecondsPerSecond / 2;
// How often the writer looks whether a reader that has not read the last line
// has read it now; the newest line waits no longer than this once it has.
const int64 kUnreadCheckInterval = kNanosecondsPerSecond / 50;


// The bands as the add-on folds the magnitudes.
void
BandLevels(const uint16* magnitudes, int32* percentage, bool* silent)
{
	int32 total = 0;
	bool allLowest = true;
	for (int32 band = 0; band < kBandCount; band++) {
		uint32 sum = 0;
		for (int32 i = BandStart(band); i < BandStart(band) + BandWidth(band); i++)
			sum += magnitudes[i];
		uint32 level = BandLevelOfSum(sum, band);
		total += level;
		// Level 0 is the lowest glyph of every style, whatever it has.
		allLowest = allLowest && level == 0;
	}
	*percentage
		= (total * 100 + kBandCount * kBandFullLevel / 2) / (kBandCount * kBandFullLevel);
	*silent = allLowest;
}


// The escapes, appended to what out holds, so that a line can be composed in
// storage kept from one line to the next.
void
AppendMarkupEscaped(const std::string& text, std::string* out)
{
	for (char c : text) {
		switch (c) {
			case '&':
				*out += "&amp;";
				break;
			case '<':
				*out += "&lt;";
				break;
			case '>':
				*out += "&gt;";
				break;
			case '\'':
				*out += "&apos;";
				break;
			case '"':
				*out += "&quot;";
				break;
			default:
				*out += c;
		}
	}
}


void
AppendJsonQuoted(const std::string& text, std::string* out)
{
	*out += '"';
	for (unsigned char c : text) {
		if (c == '"' || c == '\\') {
			*out += '\\';
			*out += (char)c;
		} else if (c == '\n') {
			*out += "\\n";
		} else if (c < 0x20 || c == 0x7f) {
			char escape[8];
			snprintf(escape, sizeof(escape), "\\u%04x", c);
			*out += escape;
		} else
			*out += (char)c;
	}
	*out += '"';
}


// polybar takes every %{ for a tag, and has no escape for it: a tag that
// does nothing, an offset of no pixels, parts the two.
void
AppendPolybarEscaped(const std::string& text, std::string* out)
{
	for (size_t i = 0; i < text.size(); i++) {
		*out += text[i];
		if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '{')
			*out += "%{O0}";
	}
}


// tmux reads what #(...) printed twice: first as a format, where ## is one #
// and a run of #s before [ is left whole, then for its #[styles], where ## is
// one # again. So a run of n #s before [ becomes 2n, and any other 4n.
void
AppendTmuxEscaped(const std::string& text, std::string* out)
{
	for (size_t i = 0; i < text.size();) {
		if (text[i] != '#') {
			*out += text[i++];
			continue;
		}
		size_t run = text.find_first_not_of('#', i);
		if (run == std::string::npos)
			run = text.size();
		size_t count = run - i;
		out->append(run < text.size() && text[run] == '[' ? 2 * count : 4 * count, '#');
		i = run;
	}
}

} // namespace


bool
FeedFormatNamed(const std::string& name, feed_format* format, std::string* option)
{
	static const char* const kTmuxOption = "tmux:";
	if (name.compare(0, strlen(kTmuxOption), kTmuxOption) == 0) {
		std::string named = name.substr(strlen(kTmuxOption));
		if (!TmuxOptionName(named))
			return false;
		*format = FEED_TMUX_OPTION;
		if (option != nullptr)
			*option = named;
		return true;
	}
	static const struct {
		const char* name;
		feed_format format;
	} kFormats[] = {
		{"text", FEED_TEXT},
		{"waybar", FEED_WAYBAR},
		{"polybar", FEED_POLYBAR},
		{"tmux", FEED_TMUX},
	};
	for (const auto& known : kFormats) {
		if (name == known.name) {
			*format = known.format;
			return true;
		}
	}
	return false;
}


LineLimiter::LineLimiter(double maxRate)
	:
	fInterval(maxRate > 0 ? (int64)(kNanosecondsPerSecond / maxRate) : 0),
	fLast(0),
	fWritten(false)
{
}


int64
LineLimiter::Due(int64 now) const
{
	if (!fWritten || now - fLast >= fInterval)
		return now;
	return fLast + fInterval;
}


void
LineLimiter::Written(int64 at)
{
	fLast = at;
	fWritten = true;
}


FeedWindow::FeedWindow(const FeedWindowOptions& options)
	:
	MainWindow(),
	fOptions(options),
	fInBlock(false),
	fTitleInBlock(false),
	fUnreadRequest(0),
	fLimiter(options.maxRate),
	fHeld(false),
	fHeldDue(0),
	fRunGoesOn(false),
	fRunHeld(false),
	fWritesHere(false),
	fWritesHereChecked(false),
	fWriterBusy(false),
	fWriterWaits(false),
	fSeen(false),
	fFirst(0),
	fCount(0),
	fTooltipSerial(0),
	fCopiedTooltip(0),
	fCopyCount(0),
	fNextCopy(0),
	fCopiesBehind(0),
	fWatchedElsewhere(false),
	fEnding(false)
{
	if (fOptions.clock == nullptr)
		fOptions.clock = &MonotonicNanoseconds;
	fLatest.length = 0;
	fLatest.percentage = 0;
	fLatest.silent = true;
	fLatest.paused = false;
	// What lies in a pipe unread is told by FIONREAD, on the writing end as on
	// the reading one; what a socket's peer has not read yet, by SIOCOUTQ.
	struct stat output;
	if (fstat(fOptions.output, &output) == 0) {
		if (S_ISFIFO(output.st_mode))
			fUnreadRequest = FIONREAD;
		else if (S_ISSOCK(output.st_mode))
			fUnreadRequest = SIOCOUTQ;
	}
	// Room for a usual line, so that the block's thread composes in storage
	// made here.
	for (Text* text : {&fBlockText, &fWriterText, &fCopyText}) {
		text->shown.reserve(1024);
		text->escaped.reserve(2048);
		text->line.reserve(4096);
		text->tooltip.reserve(2048);
	}
	sem_init(&fWake, 0, 0);
	if (fOptions.thread)
		fThread = std::thread(&FeedWindow::_Run, this);
}


FeedWindow::~FeedWindow()
{
	if (fThread.joinable()) {
		fEnding.store(true);
		_Wake();
		fThread.join();
	}
	while (fCopyCount > 0)
		_CloseCopy(fCopyCount - 1);
	sem_destroy(&fWake);
}


void
FeedWindow::SetTitle(const char* title)
{
	BWindow::SetTitle(title);
	if (title == nullptr)
		title = "";
	size_t length = strnlen(title, kMaxFeedTitle);
	memcpy(fLatest.title, title, length);
	fLatest.length = length;
	fSeen = true;
	if (fInBlock.load(std::memory_order_relaxed)) {
		fTitleInBlock = true;
		return;
	}
	_Changed(fOptions.clock(), true);
}


// With the window locked: the line changed at now. It goes out at once when
// its turn has come, else it waits, replacing any line that waited before it.
// On the block's thread, a line due now is written there, and one held back
// goes out after the first block handed after its turn: the writer is not
// woken for either. Without blocks (paused, or between them) the writer takes it.
void
FeedWindow::_Changed(int64 now, bool onBlock)
{
	if (onBlock && fRunGoesOn.load(std::memory_order_relaxed)) {
		fHeld = true;
		fHeldDue.store(fLimiter.Due(now), std::memory_order_relaxed);
		fRunHeld.store(true, std::memory_order_relaxed);
		return;
	}
	if (fLimiter.Due(now) <= now) {
		_Queue();
		fLimiter.Written(now);
	} else {
		fHeld = true;
		fHeldDue.store(fLimiter.Due(now), std::memory_order_relaxed);
	}
	if (!onBlock || !_CanWriteHere())
		_Wake();
	else if (fCount > 0)
		_WriteQueued();
}


// Whether a line may be written on the block's thread: only to an output
// whose write never waits for its reader. A file or the null device never
// does; a pipe or socket does not while what was written before has been read
// (each line is written only then) and a line fits in it at once. A closed
// pipe must show as EPIPE there, not end the player by SIGPIPE. A terminal
// may hold any write up (a scroll lock), and is left to the writer.
bool
FeedWindow::_CanWriteHere()
{
	if (fWritesHereChecked)
		return fWritesHere;
	fWritesHereChecked = true;
	struct stat output;
	if (!fOptions.thread || fstat(fOptions.output, &output) != 0)
		return fWritesHere = false;
	bool file = S_ISREG(output.st_mode)
		|| (S_ISCHR(output.st_mode) && output.st_rdev == makedev(1, 3));
	struct sigaction pipeSignal;
	bool quiet = sigaction(SIGPIPE, nullptr, &pipeSignal) == 0
		&& pipeSignal.sa_handler == SIG_IGN;
	return fWritesHere = file || (fUnreadRequest != 0 && quiet);
}


void
FeedWindow::_WriteQueued()
{
	if (fCount == 0 || fWriterBusy || fWriterWaits || fOutput.Failed())
		return;
	if (_Unread()) {
		// The writer waits for the reader to take it.
		_Wake();
		return;
	}
	const Line& queued = fQueue[fFirst];
	_Compose(queued, fSong, fStyleName, fTooltipSerial, &fBlockText);
	if (fUnreadRequest != 0 && fBlockText.line.size() > PIPE_BUF) {
		// Longer than a pipe is sure to take at once.
		_Wake();
		return;
	}
	fFirst = (fFirst + 1) % kQueued;
	fCount--;
	_Write(fBlockText.line);
}


void
FeedWindow::_Queue()
{
	int32 slot;
	if (fCount < kQueued)
		slot = (fFirst + fCount++) % kQueued;
	else
		slot = (fFirst + kQueued - 1) % kQueued;
	Line& line = fQueue[slot];
	memcpy(line.title, fLatest.title, fLatest.length);
	line.length = fLatest.length;
	line.percentage = fLatest.percentage;
	line.silent = fLatest.silent;
	line.paused = fLatest.paused;
	fHeld = false;
	fHeldDue.store(0, std::memory_order_relaxed);
	if (fCopyCount > 0)
		_WriteCopies(line);
}


int32
FeedWindow::AddCopy(int output)
{
	// Only an output that a line's write never holds up: the lines are
	// written where this output's are, with the window locked.
	struct stat status;
	unsigned long request = 0;
	if (output < 0 || fstat(output, &status) != 0)
		return -1;
	if (S_ISFIFO(status.st_mode))
		request = FIONREAD;
	else if (S_ISSOCK(status.st_mode))
		request = SIOCOUTQ;
	else if (!S_ISREG(status.st_mode)
		&& !(S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3))) {
		return -1;
	}
	if (!Lock())
		return -1;
	int32 number = -1;
	if (fCopyCount < kMostCopies) {
		number = fNextCopy++;
		fCopies[fCopyCount++] = {output, number, request, false};
		// The bar shows the newest line from the start, not once the title
		// changes: that may take long on a silent desktop.
		if (fSeen) {
			_Compose(fLatest, fSong, fStyleName, fTooltipSerial, &fCopyText);
			_WriteCopy(fCopyCount - 1);
		}
	}
	Unlock();
	if (number < 0)
		close(output);
	return number;
}


void
FeedWindow::SetWatchedElsewhere(bool watched)
{
	fWatchedElsewhere.store(watched);
	_Wake();
}


void
FeedWindow::DropCopy(int32 copy)
{
	if (!Lock())
		return;
	// One closed already, its reader gone, is not found.
	for (int32 i = 0; i < fCopyCount; i++) {
		if (fCopies[i].number == copy) {
			_CloseCopy(i);
			break;
		}
	}
	Unlock();
}


void
FeedWindow::_WriteCopies(const Line& line)
{
	_Compose(line, fSong, fStyleName, fTooltipSerial, &fCopyText);
	bool wasBehind = fCopiesBehind > 0;
	// Backwards, as a copy that is gone takes the last one's place.
	for (int32 i = fCopyCount - 1; i >= 0; i--)
		_WriteCopy(i);
	// The writer looks after those that have not read the last line.
	if (fCopiesBehind > 0 && !wasBehind)
		_Wake();
}


int64
FeedWindow::_CatchUpCopies(int64 now)
{
	if (fCopiesBehind == 0)
		return 0;
	for (int32 i = fCopyCount - 1; i >= 0; i--) {
		if (fCopies[i].behind)
			_WriteCopy(i);
	}
	return fCopiesBehind > 0 ? now + kUnreadCheckInterval : 0;
}


void
FeedWindow::_WriteCopy(int32 index)
{
	Copy& copy = fCopies[index];
	const std::string& line = fCopyText.line;
	int unread = 0;
	bool waits = copy.unreadRequest != 0
		&& (line.size() > PIPE_BUF
			|| (ioctl(copy.fd, copy.unreadRequest, &unread) == 0 && unread > 0));
	if (waits != copy.behind)
		fCopiesBehind += waits ? 1 : -1;
	copy.behind = waits;
	if (waits || line.empty())
		return;
	// Whoever reads it may be gone; the others go on.
	ssize_t written = copy.unreadRequest == SIOCOUTQ
		? send(copy.fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
		: write(copy.fd, line.data(), line.size());
	if (written < 0 && errno == EINTR) {
		copy.behind = true;
		fCopiesBehind++;
	} else if (written != (ssize_t)line.size())
		_CloseCopy(index);
}


void
FeedWindow::_CloseCopy(int32 index)
{
	if (fCopies[index].behind)
		fCopiesBehind--;
	close(fCopies[index].fd);
	fCopies[index] = fCopies[--fCopyCount];
}


void
FeedWindow::SetProgress(int64, double, double)
{
}


void
FeedWindow::BlockComing(bool more)
{
	fRunGoesOn.store(more, std::memory_order_relaxed);
	fInBlock.store(true, std::memory_order_relaxed);
}


void
FeedWindow::BlockHanded(const uint16* magnitudes)
{
	fInBlock.store(false, std::memory_order_relaxed);
	if (fTitleInBlock && Lock()) {
		fTitleInBlock = false;
		// A title set without a spectrum (the bargraph switched off) keeps
		// the levels of the last one that had one.
		if (magnitudes != nullptr)
			BandLevels(magnitudes, &fLatest.percentage, &fLatest.silent);
		_Changed(fOptions.clock(), true);
		Unlock();
	}
	if (fRunGoesOn.load(std::memory_order_relaxed))
		return;
	// The run is over: its newest title is the line, as if set now.
	if (fRunHeld.load(std::memory_order_relaxed)) {
		if (!Lock())
			return;
		fRunHeld.store(false, std::memory_order_relaxed);
		if (fHeld)
			_Changed(fOptions.clock(), true);
		Unlock();
		return;
	}
	int64 due = fHeldDue.load(std::memory_order_relaxed);
	if (due == 0 || !fWritesHereChecked || !fWritesHere)
		return;
	int64 now = fOptions.clock();
	if (now < due || !Lock())
		return;
	if (fHeld && fLimiter.Due(now) <= now) {
		_Queue();
		fLimiter.Written(now);
		_WriteQueued();
	}
	Unlock();
}


void
FeedWindow::SongChanged(const char* name)
{
	MainWindow::SongChanged(name);
	if (!Lock())
		return;
	// Cut as the title is: a media player may announce any length.
	if (name == nullptr)
		name = "";
	fSong.assign(name, strnlen(name, kMaxFeedTitle));
	fTooltipSerial++;
	Unlock();
}


void
FeedWindow::SetStyleName(const std::string& name)
{
	if (!Lock())
		return;
	fStyleName = name;
	fTooltipSerial++;
	if (fOptions.format == FEED_WAYBAR && fSeen)
		_Changed(fOptions.clock(), false);
	Unlock();
}


void
FeedWindow::SetPaused(bool paused)
{
	if (!Lock())
		return;
	// Only waybar's lines tell playing from paused.
	if (paused != fLatest.paused) {
		fLatest.paused = paused;
		if (fOptions.format == FEED_WAYBAR && fSeen)
			_Changed(fOptions.clock(), false);
	}
	// No block comes to write a line held back: the writer does, in its turn.
	if (paused && fHeld)
		_Wake();
	Unlock();
}


void
FeedWindow::_Wake()
{
	sem_post(&fWake);
}


int64
FeedWindow::Service(int64 now)
{
	while (!fOutput.Failed()) {
		// A reader that has not read the last line yet gets the newest one
		// once it has, and not every line it missed meanwhile: a line is
		// written only to an empty pipe. The last line goes out whatever.
		bool unread = !fEnding.load() && _Unread();
		if (!Lock())
			return 0;
		if (fHeld && fLimiter.Due(now) <= now) {
			_Queue();
			fLimiter.Written(now);
		}
		fWriterBusy = false;
		if (fCount == 0) {
			int64 next = fHeld ? fLimiter.Due(now) : 0;
			fWriterWaits = false;
			Unlock();
			return next;
		}
		if (unread) {
			fWriterWaits = true;
			Unlock();
			// What it left unread stays there when it goes.
			if (_ReaderGone()) {
				fOutput.Fail(EPIPE, fOptions.stop);
				return 0;
			}
			return now + kUnreadCheckInterval;
		}
		const Line& queued = fQueue[fFirst];
		memcpy(fWriting.title, queued.title, queued.length);
		fWriting.length = queued.length;
		fWriting.percentage = queued.percentage;
		fWriting.silent = queued.silent;
		fWriting.paused = queued.paused;
		fFirst = (fFirst + 1) % kQueued;
		fCount--;
		fWriterBusy = true;
		fWriterWaits = false;
		if (fCopiedTooltip != fTooltipSerial) {
			fWriterSong = fSong;
			fWriterStyle = fStyleName;
			fCopiedTooltip = fTooltipSerial;
		}
		Unlock();

		// Composing and writing happen without the lock, so that a bar slow
		// to read holds up this thread only, never the add-on.
		_Compose(fWriting, fWriterSong, fWriterStyle, fCopiedTooltip, &fWriterText);
		_Write(fWriterText.line);
	}
	if (Lock()) {
		fWriterBusy = false;
		Unlock();
	}
	return 0;
}


std::string
FeedWindow::MarkupEscaped(const std::string& text)
{
	std::string escaped;
	escaped.reserve(text.size());
	AppendMarkupEscaped(text, &escaped);
	return escaped;
}


std::string
FeedWindow::JsonQuoted(const std::string& text)
{
	std::string quoted;
	AppendJsonQuoted(text, &quoted);
	return quoted;
}


std::string
FeedWindow::PolybarEscaped(const std::string& text)
{
	std::string escaped;
	escaped.reserve(text.size());
	AppendPolybarEscaped(text, &escaped);
	return escaped;
}


std::string
FeedWindow::TmuxEscaped(const std::string& text)
{
	std::string escaped;
	escaped.reserve(text.size());
	AppendTmuxEscaped(text, &escaped);
	return escaped;
}


// Into text->line. The tooltip changes with the song or the style only: it
// is escaped again only then.
void
FeedWindow::_Compose(const Line& line, const std::string& song, const std::string& style,
	uint64 serial, Text* text)
{
	// A bar hides a module whose text is empty.
	bool hidden = fOptions.hideSilent && line.silent && !line.paused;
	DisplayText(line.title, line.length, kMaxFeedTitle * 3, &text->shown);
	if (hidden)
		text->shown.clear();
	text->line.clear();
	switch (fOptions.format) {
		case FEED_TEXT:
			text->line += text->shown;
			text->line += '\n';
			return;
		case FEED_POLYBAR:
			AppendPolybarEscaped(text->shown, &text->line);
			text->line += '\n';
			return;
		case FEED_TMUX:
			AppendTmuxEscaped(text->shown, &text->line);
			text->line += '\n';
			return;
		case FEED_TMUX_OPTION:
			AppendTmuxSetCommand(fOptions.tmuxOption, text->shown, &text->line);
			return;
		case FEED_WAYBAR:
			break;
	}

	if (!text->tooltipMade || text->tooltipSerial != serial) {
		DisplayText(song.data(), song.size(), kMaxFeedTitle * 3, &text->escaped);
		if (!style.empty()) {
			text->escaped += "\nStyle: ";
			text->escaped += style;
		}
		text->shown.swap(text->escaped);
		text->escaped.clear();
		AppendMarkupEscaped(text->shown, &text->escaped);
		text->tooltip.clear();
		AppendJsonQuoted(text->escaped, &text->tooltip);
		text->tooltipSerial = serial;
		text->tooltipMade = true;
		DisplayText(line.title, line.length, kMaxFeedTitle * 3, &text->shown);
		if (hidden)
			text->shown.clear();
	}
	text->escaped.clear();
	AppendMarkupEscaped(text->shown, &text->escaped);
	const char* className = line.paused ? "paused" : line.silent ? "silent" : "playing";
	char percentage[16];
	snprintf(percentage, sizeof(percentage), "%d", (int)line.percentage);
	text->line += "{\"text\":";
	AppendJsonQuoted(text->escaped, &text->line);
	text->line += ",\"tooltip\":";
	text->line += text->tooltip;
	text->line += ",\"class\":\"";
	text->line += className;
	text->line += "\",\"percentage\":";
	text->line += percentage;
	text->line += "}\n";
}


void
FeedWindow::_Write(const std::string& line)
{
	// Whoever read the feed may be gone (a bar restarting its script).
	fOutput.Write(fOptions.output, line.data(), line.size(), fOptions.stop);
}


bool
FeedWindow::_Unread() const
{
	int unread = 0;
	return fUnreadRequest != 0 && ioctl(fOptions.output, fUnreadRequest, &unread) == 0
		&& unread > 0;
}


bool
FeedWindow::_ReaderGone() const
{
	// With no events asked for, only an error or a hangup is reported: a pipe
	// or socket whose other end has closed. A file or a terminal never is.
	pollfd output = {fOptions.output, 0, 0};
	return poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP)) != 0;
}


void
FeedWindow::_Run()
{
	// A reader that is gone shows as EPIPE from write, on this thread alone,
	// whatever the rest of the player does with SIGPIPE.
	sigset_t pipe;
	sigemptyset(&pipe);
	sigaddset(&pipe, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

	while (true) {
		int64 next = Service(fOptions.clock());
		if (fOutput.Failed())
			return;
		if (fCopiesBehind > 0 && Lock()) {
			int64 look = _CatchUpCopies(fOptions.clock());
			Unlock();
			if (look != 0 && (next == 0 || look < next))
				next = look;
		}
		if (next == 0) {
			if (fEnding.load())
				return;
			// A title that does not change (a silent desktop, a sound server
			// being waited for) writes nothing, so EPIPE would never come:
			// a bar that has gone is noticed by the pipe's error instead.
			if (fWatchedElsewhere.load()) {
				while (sem_wait(&fWake) != 0 && errno == EINTR) {
				}
				continue;
			}
			if (_ReaderGone()) {
				fOutput.Fail(EPIPE, fOptions.stop);
				return;
			}
			next = MonotonicNanoseconds() + kReaderCheckInterval;
		}
		timespec until = {
			(time_t)(next / kNanosecondsPerSecond), (long)(next % kNanosecondsPerSecond)};
		while (sem_clockwait(&fWake, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
		}
	}
}


void
FeedWindow::Finish()
{
	if (fThread.joinable()) {
		fEnding.store(true);
		_Wake();
		fThread.join();
	} else {
		fEnding.store(true);
		int64 next;
		while ((next = Service(fOptions.clock())) != 0) {
			int64 now = fOptions.clock();
			if (next > now) {
				timespec pause = {(time_t)((next - now) / kNanosecondsPerSecond),
					(long)((next - now) % kNanosecondsPerSecond)};
				nanosleep(&pause, nullptr);
			}
		}
	}
}
