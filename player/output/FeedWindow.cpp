/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "FeedWindow.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <DisplayText.h>

#include "Clock.h"
#include "PlayerController.h"
#include "SpectrumBands.h"
#include "WriteAll.h"


namespace {

// How long the writer waits, with nothing to write, before it looks whether
// the reader is still there.
const int64 kReaderCheckInterval = kNanosecondsPerSecond / 2;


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

} // namespace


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


FeedWindow::FeedWindow(const FeedWindowOptions& options, const PlayerController* spectrum)
	:
	MainWindow(),
	fOptions(options),
	fSpectrum(spectrum),
	fLimiter(options.maxRate),
	fHeld(false),
	fSeen(false),
	fFirst(0),
	fCount(0),
	fTooltipSerial(0),
	fCopiedTooltip(0),
	fEnding(false)
{
	if (fOptions.clock == nullptr)
		fOptions.clock = &MonotonicNanoseconds;
	fLatest.length = 0;
	fLatest.percentage = 0;
	fLatest.silent = true;
	fLatest.paused = false;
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
	// A title set without a spectrum (the bargraph switched off, the reset on
	// destroy) keeps the levels of the last one that had one.
	const uint16* magnitudes = fSpectrum != nullptr ? fSpectrum->Answered() : nullptr;
	if (magnitudes != nullptr)
		BandLevels(magnitudes, &fLatest.percentage, &fLatest.silent);
	fSeen = true;
	_Changed(fOptions.clock());
}


// With the window locked: the line changed at now. It goes out at once when
// its turn has come, else it waits, replacing any line that waited before it.
void
FeedWindow::_Changed(int64 now)
{
	if (fLimiter.Due(now) <= now) {
		_Queue();
		fLimiter.Written(now);
	} else
		fHeld = true;
	_Wake();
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
}


void
FeedWindow::SetProgress(int64, double, double)
{
}


void
FeedWindow::SongChanged(const char* name)
{
	if (!Lock())
		return;
	fSong = name != nullptr ? name : "";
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
		_Changed(fOptions.clock());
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
			_Changed(fOptions.clock());
	}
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
		if (!Lock())
			return 0;
		if (fHeld && fLimiter.Due(now) <= now) {
			_Queue();
			fLimiter.Written(now);
		}
		if (fCount == 0) {
			int64 next = fHeld ? fLimiter.Due(now) : 0;
			Unlock();
			return next;
		}
		const Line& queued = fQueue[fFirst];
		memcpy(fWriting.title, queued.title, queued.length);
		fWriting.length = queued.length;
		fWriting.percentage = queued.percentage;
		fWriting.silent = queued.silent;
		fWriting.paused = queued.paused;
		fFirst = (fFirst + 1) % kQueued;
		fCount--;
		if (fCopiedTooltip != fTooltipSerial) {
			fWriterSong = fSong;
			fWriterStyle = fStyleName;
			fCopiedTooltip = fTooltipSerial;
		}
		Unlock();

		// Composing and writing happen without the lock, so that a bar slow
		// to read holds up this thread only, never the add-on.
		_Write(_Compose(fWriting));
	}
	return 0;
}


std::string
FeedWindow::MarkupEscaped(const std::string& text)
{
	std::string escaped;
	escaped.reserve(text.size());
	for (char c : text) {
		switch (c) {
			case '&':
				escaped += "&amp;";
				break;
			case '<':
				escaped += "&lt;";
				break;
			case '>':
				escaped += "&gt;";
				break;
			case '\'':
				escaped += "&apos;";
				break;
			case '"':
				escaped += "&quot;";
				break;
			default:
				escaped += c;
		}
	}
	return escaped;
}


std::string
FeedWindow::JsonQuoted(const std::string& text)
{
	std::string quoted = "\"";
	for (unsigned char c : text) {
		if (c == '"' || c == '\\') {
			quoted += '\\';
			quoted += (char)c;
		} else if (c == '\n') {
			quoted += "\\n";
		} else if (c < 0x20 || c == 0x7f) {
			char escape[8];
			snprintf(escape, sizeof(escape), "\\u%04x", c);
			quoted += escape;
		} else
			quoted += (char)c;
	}
	return quoted + "\"";
}


std::string
FeedWindow::_Compose(const Line& line)
{
	std::string shown = DisplayText(line.title, line.length, kMaxFeedTitle * 3);
	if (fOptions.format == FEED_TEXT)
		return shown + "\n";

	std::string tooltip = DisplayText(fWriterSong.c_str());
	if (!fWriterStyle.empty())
		tooltip += "\nStyle: " + fWriterStyle;
	const char* className = line.paused ? "paused" : line.silent ? "silent" : "playing";
	return "{\"text\":" + JsonQuoted(MarkupEscaped(shown))
		+ ",\"tooltip\":" + JsonQuoted(MarkupEscaped(tooltip)) + ",\"class\":\"" + className
		+ "\",\"percentage\":" + std::to_string(line.percentage) + "}\n";
}


void
FeedWindow::_Write(const std::string& line)
{
	// Whoever read the feed may be gone (a bar restarting its script).
	fOutput.Write(fOptions.output, line.data(), line.size(), fOptions.stop);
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
		if (next == 0) {
			if (fEnding.load())
				return;
			// A title that does not change (a silent desktop, a sound server
			// being waited for) writes nothing, so EPIPE would never come:
			// a bar that has gone is noticed by the pipe's error instead.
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
