/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/CaptureSource.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>

#include <pulse/pulseaudio.h>

#include "base/Clock.h"
#include "input/CaptureShare.h"
#include "input/NowPlaying.h"


namespace {

const char* const kClientName = "tunerider";
const char* const kStreamName = "desktop capture";

// How long to wait before the next attempt, after a loss and after each failed
// attempt: a desktop's audio stack restarts within a second or two, but one
// that stays away must not be hammered.
const double kFirstRetry = 0.5;
const double kLastRetry = 5.0;
// A stop asked for by a key (no signal, so no interrupted poll) is seen within
// this long.
const int kStopCheckMilliseconds = 100;
// How long a server may take to let us in and start the recording at start.
const double kStartSeconds = 10.0;
// The piece of the recording the server hands over at a time, in blocks. It
// sets how often the server wakes for us: on a monitor, it is the latency we
// ask of the source and so of its sink, which then renders this far ahead of
// what is heard (a smaller piece would have the server wake and forward the
// sound every block). Blocks still go on when they are heard, by the stream's
// timing; docs/performance.md says what each size costs.
const int32 kFragmentBlocks = 12;
// The furthest ahead of being heard that the recording is believed to be:
// a timing that says more is not trusted that far.
const double kLongestLead = 1.0;
// The longest run of blocks handed on one wake-up, in seconds.
const double kLongestRun = 1.0;
// Blocks the player may fall behind what is heard before the oldest are
// dropped, beyond what the recording runs ahead and a run holds.
const int32 kQueuedBlocks = 8;
// How many of the server's pieces a wait for the rest of a block sleeps past
// the time the rest takes to record, so that it wakes to the whole of it.
const double kLatePieces = 2;
// How long the sink may play nothing before the recording closes: a player
// between two songs, or a notification's sound, do not close it.
const double kIdleSeconds = 3.0;
// How often a capture whose recorder has gone tries again to take over, or
// to attach to the one that did; and for how long before it records alone.
const double kShareRetry = 0.05;
// The longest the recorder leaves what the server sent unread while it has
// readers: they see the sound no later than that after it came. Once a block
// woke it some 20 times a second more than its lines do; the server's pieces
// come about every 280 ms and run ahead of the sound by the sink's latency.
const double kShareHold = 0.1;
// The longest a reader leaves the recorder's messages unread while it waits
// for a block to be heard: well within what the socket holds.
const double kReaderHold = 0.25;
// How long a media player that says it plays may take to start its stream
// before the line that says none of its own is found.
const double kFallbackSeconds = 1.0;
const double kLongestTakeover = 2.0;


// Whether the server is not there (yet, or any more) rather than refusing us:
// worth waiting for.
bool
ServerAway(int error)
{
	return error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_CONNECTIONTERMINATED;
}


// Whether a stream's program is the one the bus names application: by its
// name or its program file, "vlc" for "VLC media player" too.
bool
NamedAfter(const pa_proplist* properties, const std::string& application)
{
	if (application.empty())
		return false;
	for (const char* key : {PA_PROP_APPLICATION_NAME, PA_PROP_APPLICATION_PROCESS_BINARY}) {
		const char* value = pa_proplist_gets(properties, key);
		if (value == nullptr)
			continue;
		size_t length = strlen(value);
		if (length < application.size()
			|| strncasecmp(value, application.c_str(), application.size()) != 0)
			continue;
		if (length == application.size() || value[application.size()] == ' ')
			return true;
	}
	return false;
}


std::string
ContextProblem(pa_context* context)
{
	return pa_strerror(pa_context_errno(context));
}


class CaptureSource : public AudioSource {
public:
	CaptureSource(const CaptureOptions& options);
	virtual ~CaptureSource();

	bool Start(std::string* subject, std::string* problem);

	virtual int32 Read(short* samples, int32 frames) override;
	virtual bool Live() const override { return true; }
	virtual bool TakeSongChange() override;
	virtual bool MoreNow() const override { return fRunLeft > 0; }

private:
	enum state {
		kWaiting, // for the next attempt
		// The connection, the source, then the stream; attached to another
		// capture's recording, the sound it records.
		kConnecting,
		kRecording,
		// Nothing plays: no recording until something does.
		kIdle
	};

	bool _Stopped() const;
	bool _Started() const;
	// Whether this capture records for itself (and its readers), rather than
	// reading another's recording or waiting to.
	bool _Records() const { return fAlone || fHub.Claimed(); }
	void _Iterate(int milliseconds);
	void _IterateLink(int milliseconds);
	void _Begin();
	void _TakeMessages();
	bool _Take(const ShareHeader& header);
	void _Unlinked();
	void _Clear();
	void _FixFormat(uint32 rate, int32 channels);
	share_kind _ShareState() const;
	void _Stage(const void* data, size_t bytes);
	void _Share();
	bool _SomethingPlays() const;
	void _Rest(double now);
	void _Sleep();
	void _AskInputs();
	void _Target(uint32_t input);
	// Where the sound recorded is heard: its offset, for this capture and its
	// readers.
	void _Heard(const char* sink);
	static void _InputInfo(
		pa_context* context, const pa_sink_input_info* info, int last, void* data);
	void _Connect();
	void _FindSource();
	void _Record(const char* source, const pa_sample_spec& spec, const pa_channel_map& map);
	void _OpenStream();
	void _Follow(const char* sink);
	void _Lost(const std::string& problem, bool away = false);
	void _Drop();
	void _Store(const void* data, size_t bytes);
	void _Anchor();
	// When the first frame of the index'th block queued is heard, monotonic
	// seconds; 0 when the stream's timing does not tell yet.
	double _HeardAt(size_t index) const;

	static int _Poll(struct pollfd* fds, unsigned long count, int timeout, void* data);
	static void _ContextState(pa_context* context, void* data);
	static void _StreamState(pa_stream* stream, void* data);
	static void _Readable(pa_stream* stream, size_t bytes, void* data);
	static void _Event(
		pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data);
	static void _ServerInfo(pa_context* context, const pa_server_info* info, void* data);
	static void _DefaultSinkInfo(
		pa_context* context, const pa_sink_info* info, int last, void* data);
	static void _FollowSinkInfo(
		pa_context* context, const pa_sink_info* info, int last, void* data);
	static void _SourceInfo(pa_context* context, const pa_source_info* info, int last, void* data);

	CaptureOptions fOptions;
	bool fFollowDefault;
	pa_mainloop* fLoop;
	pa_context* fContext;
	pa_stream* fStream;
	state fState;
	// Set from the library's callbacks, acted on once they returned:
	// a context is not to be freed from inside its own callback.
	bool fDropPending;
	std::string fProblem;
	bool fNoticed;
	double fRetryAt;
	double fRetryDelay;
	bool fAnswered;
	bool fMissingSource;
	bool fFormatFixed;
	// Whether the last loss was of a server not there, which may come.
	bool fAway;
	std::string fSink;
	// Until when the library's descriptors are not polled: the rest of the
	// block the player waits for cannot be there before. Zero for no hold.
	double fHoldUntil;
	// Samples in the last piece of the recording the server handed over.
	size_t fPieceSamples;
	// When the next silent block is due while there is no recording; zero
	// until the outage's first.
	double fSilenceAt;

	// The recording waits here for the player, oldest first, until heard.
	std::vector<short> fQueue;
	size_t fQueueStart;
	size_t fQueued;
	// Frames recorded since the stream began; the frame fAnchorFrame of
	// them is heard at fAnchorAt, monotonic seconds, when fAnchored.
	int64 fRecorded;
	bool fAnchored;
	int64 fAnchorFrame;
	double fAnchorAt;
	// The blocks of this wake-up's run still to hand, and whether the run
	// just ended: the next waits for the next line's time, fLineAt.
	int32 fRunLeft;
	bool fRunEnded;
	double fLineAt;

	std::unique_ptr<NowPlaying> fNowPlaying;
	bool fBusReady;
	bool fSongChanged;
	std::vector<struct pollfd> fPollFds;
	// Added to when the server says each block is heard.
	double fOffset;

	// What is recorded, when not idle.
	std::string fSourceName;
	pa_channel_map fSourceMap;
	// The sink whose monitor is recorded, and how many streams play into it
	// uncorked, as of the server's last answer; the count while it answers.
	uint32_t fSinkIndex;
	bool fInputsKnown;
	int32 fPlayingInputs;
	int32 fCounting;
	bool fInputsAsked;
	bool fInputsAgain;
	// Since when nothing has played; 0 while something does.
	double fQuietSince;
	// With playerOnly: the stream to record alone (PA_INVALID_INDEX for the
	// whole sink), the one the recording records, the best found while the
	// server answers, and whether by its process.
	uint32_t fTargetInput;
	uint32_t fMonitoredInput;
	uint32_t fCandidate;
	bool fCandidateByProcess;
	bool fReopenPending;
	uint64 fPlayerSerial;
	// Since when the media player that plays has no stream found, and of
	// which of them that was said.
	double fFallbackSince;
	uint64 fFallbackTold;
	// The stream was opened to show sound soon: in small pieces, until the
	// first comes.
	bool fQuick;

	// Sharing the recording with the other captures of the source: where they
	// meet, the recorder's side, the reader's side.
	std::string fShareFolder;
	std::string fShareName;
	ShareHub fHub;
	ShareLink fLink;
	// Recording alone: there is nowhere to share, or no taking over came.
	bool fAlone;
	double fAttachSince;
	bool fListenReady;
	// What goes to the readers from one wake-up, and a message read.
	std::vector<short> fStage;
	size_t fStaged;
	int64 fStageFrame;
	double fAnchorHeard;
	std::vector<short> fInbox;
	// The recorder writes this capture's lines: nothing to do until it goes,
	// or the bar this capture's lines go to does.
	bool fMirrored;
	bool fOutputGone;
	// Where the readers' sockets are in fPollFds, and how many, as polled.
	size_t fReadersPolledAt;
	int32 fReadersPolled;
};


CaptureSource::CaptureSource(const CaptureOptions& options) :
	fOptions(options),
	fFollowDefault(options.source.empty()),
	fLoop(pa_mainloop_new()),
	fContext(nullptr),
	fStream(nullptr),
	fState(kWaiting),
	fDropPending(false),
	fNoticed(false),
	fRetryAt(0),
	fRetryDelay(kFirstRetry),
	fAnswered(false),
	fMissingSource(false),
	fFormatFixed(false),
	fAway(false),
	fHoldUntil(0),
	fPieceSamples(SIZE_MAX),
	fSilenceAt(0),
	fQueueStart(0),
	fQueued(0),
	fRecorded(0),
	fAnchored(false),
	fAnchorFrame(0),
	fAnchorAt(0),
	fRunLeft(0),
	fRunEnded(false),
	fLineAt(0),
	fBusReady(false),
	fSongChanged(false),
	// The library polls a handful of descriptors; room for them, the bus,
	// the socket readers come to and theirs is made once, not while
	// recording.
	fPollFds(16 + 2 + kShareMostReaders),
	fOffset(options.offsets.For("")),
	fSinkIndex(PA_INVALID_INDEX),
	fInputsKnown(false),
	fPlayingInputs(0),
	fCounting(0),
	fInputsAsked(false),
	fInputsAgain(false),
	fQuietSince(0),
	fTargetInput(PA_INVALID_INDEX),
	fMonitoredInput(PA_INVALID_INDEX),
	fCandidate(PA_INVALID_INDEX),
	fCandidateByProcess(false),
	fReopenPending(false),
	fPlayerSerial(0),
	fFallbackSince(0),
	fFallbackTold(0),
	fQuick(false),
	fAlone(true),
	fAttachSince(0),
	fListenReady(false),
	fStaged(0),
	fStageFrame(0),
	fAnchorHeard(0),
	fMirrored(false),
	fOutputGone(false),
	fReadersPolledAt(0),
	fReadersPolled(0)
{
	pa_channel_map_init(&fSourceMap);
	const char* server = getenv("PULSE_SERVER");
	fShareFolder = ShareFolder();
	if (!fShareFolder.empty()) {
		fAlone = false;
		fShareName = ShareName(server != nullptr ? server : "",
			fOptions.playerOnly ? "\n--capture player" : fOptions.source);
		fStage.resize((size_t)kShareMostFrames * 2);
		fInbox.resize((size_t)kShareMostFrames * 2);
		if (!fOptions.lineKey.empty() && fOptions.adoptLines)
			fHub.TakeLines(fOptions.lineKey, fOptions.adoptLines, fOptions.dropLines);
	}
	static const std::atomic<bool> kNeverStopped(false);
	if (fOptions.stop == nullptr)
		fOptions.stop = &kNeverStopped;
	fOptions.lineSeconds = std::min(std::max(fOptions.lineSeconds, 0.0), kLongestRun);
	fTotalFrames = -1;
	pa_mainloop_set_poll_func(fLoop, _Poll, this);

	if (fOptions.songName.empty() || fOptions.playerOnly) {
		fNowPlaying.reset(new NowPlaying);
		fNowPlaying->Connect();
		fSongName = fNowPlaying->Name();
	}
	if (!fOptions.songName.empty())
		fSongName = fOptions.songName;
}


CaptureSource::~CaptureSource()
{
	_Drop();
	pa_mainloop_free(fLoop);
}


bool
CaptureSource::_Stopped() const
{
	return fOptions.stop->load();
}


// A server that is not there yet (a bar started at login before it) is waited
// for, said once; any other failure ends the start.
bool
CaptureSource::Start(std::string* subject, std::string* problem)
{
	_Begin();
	double until = MonotonicSeconds() + kStartSeconds;
	while (!_Started() && !_Stopped()) {
		if (fDropPending)
			_Drop();
		double now = MonotonicSeconds();
		int timeout = kStopCheckMilliseconds;
		if (fState == kWaiting) {
			bool takingOver = !_Records();
			if (!fAway && !takingOver)
				break;
			if (!takingOver && !fNoticed && fOptions.notice && !fProblem.empty()) {
				fNoticed = true;
				fOptions.notice(fProblem + "; waiting for it");
			}
			if (now >= fRetryAt) {
				_Begin();
				until = now + kStartSeconds;
				continue;
			}
			timeout = std::min(timeout, (int)((fRetryAt - now) * 1000) + 1);
		} else if (now >= until)
			break;
		_Iterate(timeout);
	}
	if (_Started())
		return true;
	if (fProblem.empty())
		fProblem = _Stopped() ? "stopped" : "no answer";
	*subject = fMissingSource ? fOptions.source : kCaptureServerName;
	*problem = fProblem;
	return false;
}


// Each block goes to the player when it is heard, not when it is recorded:
// a monitor's recording runs ahead of the speaker by its sink's latency. The
// blocks heard by the time a wake-up is due go as one run, without waiting
// between them; with a line interval, a wake-up is due a line's time after the
// last run, else when the next block is heard.
int32
CaptureSource::Read(short* samples, int32 frames)
{
	size_t wanted = (size_t)frames * fChannels;
	double blockSeconds = (double)frames / fSampleRate;
	if (fRunEnded) {
		// The player has shown the run's last block by now.
		fRunEnded = false;
		fLineAt = MonotonicSeconds() + fOptions.lineSeconds;
	}
	bool held = false;
	bool caughtUp = false;
	while (fRunLeft == 0) {
		// A bar that has gone while its lines were written for it ends this
		// capture as it would have its own.
		if (_Stopped() || fOutputGone) {
			fHoldUntil = 0;
			return 0;
		}
		if (fDropPending)
			_Drop();
		if (fReopenPending) {
			fReopenPending = false;
			if (fStream != nullptr) {
				_Sleep();
				_Clear();
				fQuick = true;
				_OpenStream();
			}
			continue;
		}
		double now = MonotonicSeconds();
		int timeout = kStopCheckMilliseconds;
		if (_Records())
			_Rest(now);
		// Asleep, nothing is handed: what shows the blocks keeps the silent
		// one it showed last.
		if (fState != kRecording && fState != kIdle) {
			// No sound while the server is away: silence at the pace of
			// sound, so that what shows it shows silence, not the last
			// block heard.
			if (fSilenceAt == 0)
				fSilenceAt = now + blockSeconds;
			if (now >= fSilenceAt) {
				fSilenceAt = std::max(fSilenceAt + blockSeconds, now);
				fHoldUntil = 0;
				memset(samples, 0, wanted * sizeof(short));
				return frames;
			}
			timeout = std::min(timeout, (int)((fSilenceAt - now) * 1000) + 1);
		}
		if (fState == kWaiting) {
			if (now >= fRetryAt) {
				_Begin();
				continue;
			}
			timeout = std::min(timeout, (int)((fRetryAt - now) * 1000) + 1);
		}
		if (fState == kRecording && fQueued >= wanted) {
			double due = std::max(fLineAt, _HeardAt(0));
			if (now >= due) {
				// What the server sent meanwhile, held unread, may be heard
				// by now too: it joins the run.
				if (!caughtUp) {
					caughtUp = true;
					fHoldUntil = 0;
					_Iterate(0);
					continue;
				}
				size_t run = 1;
				while ((run + 1) * wanted <= fQueued && _HeardAt(run) <= now)
					run++;
				fRunLeft = (int32)run;
				break;
			}
			// Nothing the server says is wanted before then: the pieces it
			// hands over meanwhile wait unread, but for the readers' sake no
			// longer than kShareHold.
			fHoldUntil = due;
			if (fHub.Readers() > 0)
				fHoldUntil = std::min(due, now + kShareHold);
			else if (!_Records())
				fHoldUntil = std::min(due, now + kReaderHold);
			timeout = std::min(timeout, (int)((due - now) * 1000) + 1);
		} else if (fState == kRecording) {
			size_t rest = wanted - fQueued;
			if (!held && fPieceSamples < rest) {
				// The server hands the recording over as often as the
				// client of the lowest latency on the source wants it, a
				// millisecond or two: a rest that takes several pieces is
				// taken when it can all be there, not piece by piece.
				held = true;
				fHoldUntil
					= now + (rest + kLatePieces * fPieceSamples) / fChannels / fSampleRate;
				if (fHub.Readers() > 0)
					fHoldUntil = std::min(fHoldUntil, now + kShareHold);
			}
		}
		_Iterate(timeout);
	}
	fHoldUntil = 0;

	size_t first = std::min(wanted, fQueue.size() - fQueueStart);
	memcpy(samples, fQueue.data() + fQueueStart, first * sizeof(short));
	memcpy(samples + first, fQueue.data(), (wanted - first) * sizeof(short));
	fQueueStart = (fQueueStart + wanted) % fQueue.size();
	fQueued -= wanted;
	if (--fRunLeft == 0)
		fRunEnded = true;
	return frames;
}


double
CaptureSource::_HeardAt(size_t index) const
{
	if (!fAnchored)
		return 0;
	int64 frame = fRecorded - (int64)(fQueued / fChannels) + (int64)index * fOptions.blockFrames;
	return fAnchorAt + (double)(frame - fAnchorFrame) / fSampleRate;
}


bool
CaptureSource::TakeSongChange()
{
	bool changed = fSongChanged;
	fSongChanged = false;
	return changed;
}


// One round of the library's loop, with the session bus and the readers'
// socket polled beside it; or, reading another capture's recording, of its
// socket and the bus.
void
CaptureSource::_Iterate(int milliseconds)
{
	if (fNowPlaying != nullptr && fNowPlaying->Fd() >= 0) {
		int busTimeout = fNowPlaying->Timeout();
		if (busTimeout >= 0)
			milliseconds = std::min(milliseconds, busTimeout);
	}
	fBusReady = false;
	if (!_Records())
		_IterateLink(milliseconds);
	else {
		fListenReady = false;
		fReadersPolled = 0;
		if (pa_mainloop_prepare(fLoop, milliseconds * 1000) >= 0 && pa_mainloop_poll(fLoop) >= 0)
			pa_mainloop_dispatch(fLoop);
		if (fReadersPolled > 0)
			fHub.Answer(fPollFds.data() + fReadersPolledAt, fReadersPolled);
		if (fListenReady)
			fHub.Accept((uint32)fSampleRate, fChannels, _ShareState());
	}

	if (fNowPlaying != nullptr && (fBusReady || fNowPlaying->Timeout() == 0)) {
		fNowPlaying->Process();
		if (fNowPlaying->TakeChange() && fOptions.songName.empty()) {
			fSongName = fNowPlaying->Name();
			fSongChanged = true;
		}
		if (fOptions.playerOnly && fNowPlaying->PlayingSerial() != fPlayerSerial) {
			fPlayerSerial = fNowPlaying->PlayingSerial();
			if (_Records())
				_AskInputs();
		}
	}
}


int
CaptureSource::_Poll(struct pollfd* fds, unsigned long count, int timeout, void* data)
{
	CaptureSource* self = static_cast<CaptureSource*>(data);
	int bus = self->fNowPlaying != nullptr ? self->fNowPlaying->Fd() : -1;
	// Readers are let in once there is a format to tell them.
	int listen = self->fFormatFixed ? self->fHub.ListenFd() : -1;
	size_t extra = (bus >= 0 ? 1 : 0) + (listen >= 0 ? 1 : 0) + self->fHub.Readers();
	size_t all = count + extra;
	if (self->fPollFds.size() < all)
		self->fPollFds.resize(all);
	struct pollfd* polled = self->fPollFds.data();
	memcpy(polled, fds, count * sizeof(struct pollfd));
	size_t next = count;
	if (bus >= 0)
		polled[next++] = {bus, self->fNowPlaying->Events(), 0};
	if (listen >= 0)
		polled[next++] = {listen, POLLIN, 0};
	// What the readers say is rare (an offer of their lines, their going):
	// answered once the library's work is done.
	self->fReadersPolledAt = next;
	self->fReadersPolled = self->fHub.ReaderFds(polled + next);
	auto takeExtra = [&]() {
		size_t at = count;
		if (bus >= 0 && polled[at++].revents != 0)
			self->fBusReady = true;
		if (listen >= 0 && polled[at].revents != 0)
			self->fListenReady = true;
	};

	// While held, only the bus and readers coming wake us; the library's
	// descriptors wait. Work the library has ready (a zero timeout) is never
	// held up.
	double now = MonotonicSeconds();
	if (timeout != 0 && now < self->fHoldUntil) {
		int held = (int)((self->fHoldUntil - now) * 1000) + 1;
		bool whole = timeout < 0 || held < timeout;
		if (!whole)
			held = timeout;
		int result = poll(polled + count, extra, held);
		for (unsigned long i = 0; i < count; i++)
			fds[i].revents = 0;
		if (result > 0) {
			takeExtra();
			return 0;
		}
		if (result < 0 || !whole)
			return 0;
		self->fHoldUntil = 0;
		timeout = timeout < 0 ? -1 : std::max(timeout - held, 0);
	}

	int result = poll(polled, all, timeout);
	if (result < 0) {
		// A signal: whoever waits looks at the stop request.
		for (size_t i = 0; i < all; i++)
			polled[i].revents = 0;
		result = errno == EINTR ? 0 : -1;
	}
	for (unsigned long i = 0; i < count; i++)
		fds[i].revents = polled[i].revents;
	takeExtra();
	return result;
}


void
CaptureSource::_IterateLink(int milliseconds)
{
	struct pollfd polled[4];
	nfds_t count = 0;
	int bus = fNowPlaying != nullptr ? fNowPlaying->Fd() : -1;
	if (bus >= 0)
		polled[count++] = {bus, fNowPlaying->Events(), 0};
	if (fMirrored) {
		// Asleep until the recorder goes, a stop, the bar's going or the
		// bus: no wake-up of its own. With no events asked for, the output
		// says only that its reader has closed it.
		milliseconds = bus >= 0 ? fNowPlaying->Timeout() : -1;
		nfds_t output = count;
		polled[count++] = {fOptions.lineOutput, 0, 0};
		if (fOptions.stopFd >= 0)
			polled[count++] = {fOptions.stopFd, POLLIN, 0};
		polled[count++] = {fLink.Fd(), POLLIN, 0};
		if (poll(polled, count, milliseconds) <= 0)
			return;
		if (bus >= 0 && polled[0].revents != 0)
			fBusReady = true;
		if ((polled[output].revents & (POLLERR | POLLHUP)) != 0)
			fOutputGone = true;
		if (polled[count - 1].revents != 0)
			_TakeMessages();
		return;
	}
	// While held, the recorder's messages wait, and are taken together once
	// the block waited for is due: a wake-up a line, not one a message too.
	double now = MonotonicSeconds();
	bool link = fLink.Attached() && now >= fHoldUntil;
	if (!link && fHoldUntil > now)
		milliseconds = std::min(milliseconds, (int)((fHoldUntil - now) * 1000) + 1);
	if (link)
		polled[count++] = {fLink.Fd(), POLLIN, 0};
	if (poll(polled, count, milliseconds) <= 0)
		return;
	if (bus >= 0 && polled[0].revents != 0)
		fBusReady = true;
	if (link && polled[count - 1].revents != 0)
		_TakeMessages();
}


// The first capture of a source to come records it; the next attach to its
// recording. Whoever takes the lock first after the recorder has gone takes
// over, and the others attach to it in turn.
void
CaptureSource::_Begin()
{
	if (!_Records()) {
		double now = MonotonicSeconds();
		if (fAttachSince == 0)
			fAttachSince = now;
		if (!fHub.Claim(fShareFolder, fShareName)) {
			if (fLink.Attach(fShareFolder, fShareName)) {
				fAttachSince = 0;
				fState = kConnecting;
				// A recorder whose lines are these writes them itself.
				if (!fOptions.lineKey.empty() && fOptions.lineOutput >= 0)
					fLink.Offer(fOptions.lineKey, fOptions.lineOutput);
				return;
			}
			// Between another's lock and its socket, or the lock of a
			// capture that is stuck: the first is a moment.
			if (now - fAttachSince < kLongestTakeover) {
				fState = kWaiting;
				fRetryAt = now + kShareRetry;
				return;
			}
			fAlone = true;
		}
		fAttachSince = 0;
	}
	_Connect();
}


bool
CaptureSource::_Started() const
{
	if (fLink.Attached())
		return fFormatFixed && fState != kWaiting;
	return fState == kRecording || fState == kIdle;
}


void
CaptureSource::_TakeMessages()
{
	ShareHeader header;
	int result;
	while ((result = fLink.Receive(&header, fInbox.data())) > 0) {
		if (!_Take(header))
			return;
	}
	if (result == kShareMalformed) {
		// Not a recorder of ours: attached to again, it would say the same.
		fAlone = true;
		fAway = true;
	}
	if (result < 0)
		_Unlinked();
}


// False when the link is of no more use.
bool
CaptureSource::_Take(const ShareHeader& header)
{
	if (fFormatFixed && (header.rate != (uint32)fSampleRate || header.channels != fChannels)) {
		// Another build's recording, or one of a source that changed: of no
		// use to this one, which records alone.
		fAlone = true;
		_Unlinked();
		fAway = true;
		return false;
	}
	// Sent before the recorder took this capture's lines: of no more use.
	if (fMirrored && header.kind != SHARE_SINK)
		return true;
	switch (header.kind) {
		case SHARE_FORMAT:
			if (!fFormatFixed)
				_FixFormat(header.rate, header.channels);
			break;
		case SHARE_MIRRORED:
			fMirrored = true;
			_Clear();
			fState = kIdle;
			if (fOptions.linesTaken)
				fOptions.linesTaken(true);
			break;
		case SHARE_SOUND:
			// A piece missed (this reader was slow) breaks what is queued off:
			// the newest goes on alone.
			if (fState != kRecording || header.frame != fRecorded) {
				_Clear();
				fRecorded = header.frame;
			}
			fState = kRecording;
			_Store(fInbox.data(), (size_t)header.frames * fChannels * sizeof(short));
			if (header.at > 0) {
				fAnchorFrame = fRecorded;
				fAnchorAt = std::min(header.at, MonotonicSeconds() + kLongestLead) + fOffset;
				fAnchored = true;
			}
			break;
		case SHARE_AWAY:
			_Clear();
			fState = kConnecting;
			break;
		case SHARE_IDLE:
			_Clear();
			fState = kIdle;
			break;
		case SHARE_SINK:
			fOffset = fOptions.offsets.For(
				std::string(reinterpret_cast<const char*>(fInbox.data()), header.frames));
			break;
	}
	return true;
}


// The recorder has gone: one of its readers takes over at once.
void
CaptureSource::_Unlinked()
{
	fLink.Close();
	if (fMirrored && fOptions.linesTaken)
		fOptions.linesTaken(false);
	fMirrored = false;
	_Clear();
	fState = kWaiting;
	fRetryAt = MonotonicSeconds();
}


void
CaptureSource::_Clear()
{
	fQueueStart = 0;
	fQueued = 0;
	fRunLeft = 0;
	fAnchored = false;
	fSilenceAt = 0;
}


share_kind
CaptureSource::_ShareState() const
{
	return fState == kRecording ? SHARE_SOUND : fState == kIdle ? SHARE_IDLE : SHARE_AWAY;
}


void
CaptureSource::_Connect()
{
	fState = kConnecting;
	fAnswered = false;
	fMissingSource = false;
	fContext = pa_context_new(pa_mainloop_get_api(fLoop), kClientName);
	if (fContext == nullptr) {
		_Lost("cannot make a connection");
		return;
	}
	pa_context_set_state_callback(fContext, _ContextState, this);
	// The server PULSE_SERVER names, else the user's own; never one of ours.
	if (pa_context_connect(fContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
		_Lost(ContextProblem(fContext));
}


void
CaptureSource::_ContextState(pa_context* context, void* data)
{
	CaptureSource* self = static_cast<CaptureSource*>(data);
	if (context != self->fContext)
		return;
	switch (pa_context_get_state(context)) {
		case PA_CONTEXT_READY: {
			// The streams that play into the sink say whether there is
			// anything to record.
			pa_context_set_subscribe_callback(context, _Event, self);
			pa_subscription_mask_t mask = PA_SUBSCRIPTION_MASK_SINK_INPUT;
			if (self->fFollowDefault)
				mask = (pa_subscription_mask_t)(mask | PA_SUBSCRIPTION_MASK_SERVER);
			pa_operation* operation = pa_context_subscribe(context, mask, nullptr, nullptr);
			if (operation != nullptr)
				pa_operation_unref(operation);
			self->fInputsKnown = false;
			self->fInputsAsked = false;
			self->fInputsAgain = false;
			self->fTargetInput = PA_INVALID_INDEX;
			self->_FindSource();
			break;
		}
		case PA_CONTEXT_FAILED:
		case PA_CONTEXT_TERMINATED:
			self->_Lost(ContextProblem(context), ServerAway(pa_context_errno(context)));
			break;
		default:
			break;
	}
}


void
CaptureSource::_FindSource()
{
	pa_operation* operation;
	if (fFollowDefault)
		operation = pa_context_get_server_info(fContext, _ServerInfo, this);
	else {
		operation = pa_context_get_source_info_by_name(
			fContext, fOptions.source.c_str(), _SourceInfo, this);
	}
	if (operation == nullptr)
		_Lost(ContextProblem(fContext));
	else
		pa_operation_unref(operation);
}


void
CaptureSource::_ServerInfo(pa_context* context, const pa_server_info* info, void* data)
{
	CaptureSource* self = static_cast<CaptureSource*>(data);
	if (context != self->fContext || self->fState != kConnecting)
		return;
	if (info == nullptr || info->default_sink_name == nullptr
		|| info->default_sink_name[0] == '\0') {
		// A desktop's server may come up before its sinks do.
		self->_Lost("no default sink", true);
		return;
	}
	pa_operation* operation =
		pa_context_get_sink_info_by_name(context, info->default_sink_name, _DefaultSinkInfo, self);
	if (operation == nullptr)
		self->_Lost(ContextProblem(context));
	else
		pa_operation_unref(operation);
}


void
CaptureSource::_DefaultSinkInfo(pa_context* context, const pa_sink_info* info, int last, void* data)
{
	CaptureSource* self = static_cast<CaptureSource*>(data);
	if (context != self->fContext || self->fState != kConnecting)
		return;
	if (info != nullptr) {
		self->fAnswered = true;
		self->fSink = info->name;
		self->fSinkIndex = info->index;
		self->_Heard(info->name);
		self->_AskInputs();
		self->_Record(info->monitor_source_name, info->sample_spec, info->channel_map);
	} else if (last != 0 && !self->fAnswered)
		self->_Lost("the default sink went away");
}


void
CaptureSource::_SourceInfo(pa_context* context, const pa_source_info* info, int last, void* data)
{
	CaptureSource* self = static_cast<CaptureSource*>(data);
	if (context != self->fContext || self->fState != kConnecting)
		return;
	if (info != nullptr) {
		self->fAnswered = true;
		// Opening a microphone would switch a headset into its call profile,
		// and record the room: only what the desktop plays is recorded. A
		// source of no sink that is no device of its own (echo cancelling,
		// noise suppression) records a microphone all the same.
		if (info->monitor_of_sink == PA_INVALID_INDEX) {
			self->fMissingSource = true;
			self->_Lost("a microphone or line input, not a sink's monitor");
			self->fAway = false;
			return;
		}
		self->fSinkIndex = info->monitor_of_sink;
		self->_Heard(
			info->monitor_of_sink_name != nullptr ? info->monitor_of_sink_name : info->name);
		if (self->fSinkIndex != PA_INVALID_INDEX)
			self->_AskInputs();
		self->_Record(info->name, info->sample_spec, info->channel_map);
	} else if (last != 0 && !self->fAnswered) {
		self->fMissingSource = true;
		self->_Lost("no such source");
	}
}


// The add-on takes one or two channels; the server mixes more down. Once
// playing, rate and channels stay whatever source comes next.
void
CaptureSource::_FixFormat(uint32 rate, int32 channels)
{
	fSampleRate = (int32)rate;
	fChannels = channels >= 2 ? 2 : 1;
	// Room for what runs ahead of being heard, a run, and the player
	// falling behind a little.
	size_t blocks =
		(size_t)((kLongestLead + fOptions.lineSeconds) * fSampleRate / fOptions.blockFrames)
		+ 2 * kFragmentBlocks + kQueuedBlocks;
	fQueue.assign((size_t)fOptions.blockFrames * fChannels * blocks, 0);
	fFormatFixed = true;
}


void
CaptureSource::_Record(const char* source, const pa_sample_spec& spec, const pa_channel_map& map)
{
	// A capture that showed sound before (asleep, taking over, back after an
	// outage) wants the first of it soon.
	fQuick = fFormatFixed;
	if (!fFormatFixed)
		_FixFormat(spec.rate, spec.channels);
	fSourceName = source;
	fSourceMap = map;
	_OpenStream();
}


void
CaptureSource::_OpenStream()
{
	fState = kConnecting;
	fRecorded = 0;
	fAnchored = false;
	const pa_channel_map& map = fSourceMap;
	const char* source = fSourceName.c_str();
	pa_sample_spec format;
	format.format = PA_SAMPLE_S16NE;
	format.rate = (uint32_t)fSampleRate;
	format.channels = (uint8_t)fChannels;
	pa_channel_map channels;
	if (fChannels == 2)
		pa_channel_map_init_stereo(&channels);
	else if ((int)map.channels == 1)
		channels = map;
	else
		pa_channel_map_init_mono(&channels);

	fStream = pa_stream_new(fContext, kStreamName, &format, &channels);
	if (fStream == nullptr) {
		_Lost(ContextProblem(fContext));
		return;
	}
	// One stream of the sink alone: the server hands it over as the sink
	// mixes it, before the others join it.
	fMonitoredInput = fOptions.playerOnly ? fTargetInput : PA_INVALID_INDEX;
	if (fMonitoredInput != PA_INVALID_INDEX)
		pa_stream_set_monitor_stream(fStream, fMonitoredInput);
	pa_stream_set_state_callback(fStream, _StreamState, this);
	pa_stream_set_read_callback(fStream, _Readable, this);

	pa_buffer_attr buffer;
	buffer.maxlength = (uint32_t)-1;
	buffer.tlength = (uint32_t)-1;
	buffer.prebuf = (uint32_t)-1;
	buffer.minreq = (uint32_t)-1;
	buffer.fragsize = (uint32_t)((fQuick ? 1 : kFragmentBlocks) * fOptions.blockFrames * fChannels
		* sizeof(short));
	// When each block is heard comes from the stream's timing, kept by the
	// library between the server's now and then answers. A source the user
	// named is that source or nothing; the default sink's monitor is moved by
	// us when the default changes.
	pa_stream_flags_t flags = (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY
		| PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
	if (!fFollowDefault || fMonitoredInput != PA_INVALID_INDEX)
		flags = (pa_stream_flags_t)(flags | PA_STREAM_DONT_MOVE);
	if (pa_stream_connect_record(fStream, source, &buffer, flags) < 0)
		_Lost(ContextProblem(fContext));
}


void
CaptureSource::_StreamState(pa_stream* stream, void* data)
{
	CaptureSource* self = static_cast<CaptureSource*>(data);
	if (stream != self->fStream)
		return;
	switch (pa_stream_get_state(stream)) {
		case PA_STREAM_READY:
			self->fState = kRecording;
			self->fRetryDelay = kFirstRetry;
			self->fProblem.clear();
			if (self->fNoticed && self->fOptions.notice)
				self->fOptions.notice("");
			self->fNoticed = false;
			break;
		case PA_STREAM_FAILED:
		case PA_STREAM_TERMINATED:
			// The stream recorded alone has ended with its player: the whole
			// sink until the server says which stream is the player's now.
			if (self->fMonitoredInput != PA_INVALID_INDEX
				&& pa_context_get_state(self->fContext) == PA_CONTEXT_READY) {
				self->fTargetInput = PA_INVALID_INDEX;
				self->fReopenPending = true;
				break;
			}
			self->_Lost(ContextProblem(self->fContext));
			break;
		default:
			break;
	}
}


void
CaptureSource::_Readable(pa_stream* stream, size_t, void* data)
{
	CaptureSource* self = static_cast<CaptureSource*>(data);
	while (stream == self->fStream && pa_stream_readable_size(stream) > 0) {
		const void* bytes;
		size_t length;
		if (pa_stream_peek(stream, &bytes, &length) < 0) {
			self->_Lost(ContextProblem(self->fContext));
			return;
		}
		if (length == 0)
			break;
		self->fPieceSamples = length / sizeof(short);
		self->_Stage(bytes, length);
		self->_Store(bytes, length);
		pa_stream_drop(stream);
	}
	if (stream != self->fStream)
		return;
	self->_Anchor();
	self->_Share();
	if (self->fQuick) {
		// The first piece came: from here on in the pieces that keep the
		// server's wake-ups few.
		self->fQuick = false;
		pa_buffer_attr buffer;
		buffer.maxlength = (uint32_t)-1;
		buffer.tlength = (uint32_t)-1;
		buffer.prebuf = (uint32_t)-1;
		buffer.minreq = (uint32_t)-1;
		buffer.fragsize = (uint32_t)(kFragmentBlocks * self->fOptions.blockFrames * self->fChannels
			* sizeof(short));
		pa_operation* operation = pa_stream_set_buffer_attr(stream, &buffer, nullptr, nullptr);
		if (operation != nullptr)
			pa_operation_unref(operation);
	}
}


// What the readers get of this wake-up's pieces: one message, not one a piece,
// so that a reader wakes no more often than the recorder.
void
CaptureSource::_Stage(const void* data, size_t bytes)
{
	if (fHub.Readers() == 0)
		return;
	const short* samples = static_cast<const short*>(data);
	size_t count = bytes / sizeof(short);
	while (count > 0) {
		if (fStaged == 0)
			fStageFrame = fRecorded + (int64)((bytes / sizeof(short) - count) / fChannels);
		size_t room = (size_t)kShareMostFrames * fChannels - fStaged;
		size_t taken = std::min(count, room);
		if (samples != nullptr) {
			memcpy(fStage.data() + fStaged, samples, taken * sizeof(short));
			samples += taken;
		} else
			memset(fStage.data() + fStaged, 0, taken * sizeof(short));
		fStaged += taken;
		count -= taken;
		if (fStaged == (size_t)kShareMostFrames * fChannels) {
			fHub.Send(SHARE_SOUND, (uint32)fSampleRate, fChannels, fStageFrame, 0, fStage.data(),
				(uint32)(fStaged / fChannels));
			fStaged = 0;
		}
	}
}


void
CaptureSource::_Share()
{
	if (fStaged == 0)
		return;
	// The timing as the server tells it: each reader adds its own offset.
	fHub.Send(SHARE_SOUND, (uint32)fSampleRate, fChannels, fStageFrame,
		fAnchored ? fAnchorHeard : 0, fStage.data(), (uint32)(fStaged / fChannels));
	fStaged = 0;
}


// The end of what was recorded, all of it taken, is heard when the stream's
// timing says: for a monitor, the latency is negative, the time until then.
void
CaptureSource::_Anchor()
{
	pa_usec_t latency;
	int negative;
	if (pa_stream_get_latency(fStream, &latency, &negative) < 0) {
		fAnchored = false;
		return;
	}
	double lead = (double)latency / 1e6;
	if (negative == 0)
		lead = -lead;
	fAnchorFrame = fRecorded;
	fAnchorHeard = MonotonicSeconds() + std::min(lead, kLongestLead);
	fAnchorAt = fAnchorHeard + fOffset;
	fAnchored = true;
}


// Queues what was recorded; a hole in the recording (null data) is silence.
// When the player falls behind, the oldest sound goes first.
void
CaptureSource::_Store(const void* data, size_t bytes)
{
	const short* samples = static_cast<const short*>(data);
	size_t count = bytes / sizeof(short);
	size_t capacity = fQueue.size();
	if (count > capacity) {
		if (samples != nullptr)
			samples += count - capacity;
		count = capacity;
	}
	if (fQueued + count > capacity) {
		size_t dropped = fQueued + count - capacity;
		// Whole frames only, so that channels stay where they are.
		fQueueStart = (fQueueStart + dropped) % capacity;
		fQueued -= dropped;
	}
	size_t end = (fQueueStart + fQueued) % capacity;
	size_t first = std::min(count, capacity - end);
	if (samples != nullptr) {
		memcpy(fQueue.data() + end, samples, first * sizeof(short));
		memcpy(fQueue.data(), samples + first, (count - first) * sizeof(short));
	} else {
		memset(fQueue.data() + end, 0, first * sizeof(short));
		memset(fQueue.data(), 0, (count - first) * sizeof(short));
	}
	fQueued += count;
	fRecorded += (int64)(bytes / sizeof(short) / fChannels);
}


void
CaptureSource::_Event(pa_context* context, pa_subscription_event_type_t type, uint32_t, void* data)
{
	CaptureSource* self = static_cast<CaptureSource*>(data);
	if (context != self->fContext)
		return;
	pa_subscription_event_type_t facility =
		(pa_subscription_event_type_t)(type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK);
	if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
		self->_AskInputs();
		return;
	}
	if (facility != PA_SUBSCRIPTION_EVENT_SERVER
		|| (self->fState != kRecording && self->fState != kIdle)) {
		return;
	}
	pa_operation* operation = pa_context_get_server_info(
		context,
		[](pa_context* context, const pa_server_info* info, void* data) {
			CaptureSource* self = static_cast<CaptureSource*>(data);
			if (context == self->fContext && info != nullptr && info->default_sink_name != nullptr
				&& self->fSink != info->default_sink_name) {
				self->_Follow(info->default_sink_name);
			}
		},
		self);
	if (operation != nullptr)
		pa_operation_unref(operation);
}


void
CaptureSource::_Follow(const char* sink)
{
	fSink = sink;
	pa_operation* operation =
		pa_context_get_sink_info_by_name(fContext, sink, _FollowSinkInfo, this);
	if (operation != nullptr)
		pa_operation_unref(operation);
}


void
CaptureSource::_FollowSinkInfo(pa_context* context, const pa_sink_info* info, int, void* data)
{
	CaptureSource* self = static_cast<CaptureSource*>(data);
	if (context != self->fContext || info == nullptr || self->fSink != info->name)
		return;
	self->fSourceName = info->monitor_source_name;
	self->fSinkIndex = info->index;
	self->_Heard(info->name);
	self->_AskInputs();
	if (self->fStream == nullptr)
		return;
	// A stream recorded alone is of one sink: the recording starts again on
	// the new one's.
	if (self->fOptions.playerOnly) {
		self->fTargetInput = PA_INVALID_INDEX;
		self->fReopenPending = true;
		return;
	}
	// The recording goes on from the new sink's monitor; the server converts
	// its format to the one we record in.
	pa_operation* operation = pa_context_move_source_output_by_name(
		context, pa_stream_get_index(self->fStream), info->monitor_source_name, nullptr, nullptr);
	if (operation != nullptr)
		pa_operation_unref(operation);
}


void
CaptureSource::_Lost(const std::string& problem, bool away)
{
	if (fDropPending || fState == kWaiting)
		return;
	fProblem = problem;
	fAway = away;
	// What was recorded before the loss is not followed by what comes after.
	_Clear();
	fStaged = 0;
	fQuietSince = 0;
	fDropPending = true;
	fState = kWaiting;
	fHub.Send(SHARE_AWAY, (uint32)fSampleRate, fChannels);
	fRetryAt = MonotonicSeconds() + fRetryDelay;
	fRetryDelay = std::min(fRetryDelay * 2, kLastRetry);
	// Only a recording that ran is news; attempts that fail after it are not.
	if (fFormatFixed && !fNoticed && fOptions.notice) {
		fNoticed = true;
		fOptions.notice(problem + "; reconnecting");
	}
}


void
CaptureSource::_Drop()
{
	fDropPending = false;
	_Sleep();
	if (fContext != nullptr) {
		pa_context_set_state_callback(fContext, nullptr, nullptr);
		pa_context_set_subscribe_callback(fContext, nullptr, nullptr);
		pa_context_disconnect(fContext);
		pa_context_unref(fContext);
		fContext = nullptr;
	}
}

// Whether anything plays into the sink recorded, or a media player says it
// plays: of a source that is no monitor, there is no telling.
bool
CaptureSource::_SomethingPlays() const
{
	if (fSinkIndex == PA_INVALID_INDEX || !fInputsKnown || fPlayingInputs > 0)
		return true;
	return fNowPlaying != nullptr && fNowPlaying->Playing();
}


// Closes the recording once nothing has played for a while, and opens it
// again as soon as something does.
void
CaptureSource::_Rest(double now)
{
	if (fFallbackSince != 0 && now - fFallbackSince >= kFallbackSeconds) {
		fFallbackSince = 0;
		fFallbackTold = fPlayerSerial;
		if (fOptions.note) {
			std::string player = fNowPlaying->PlayingApplication();
			fOptions.note(player.empty() ? "the media player" : player,
				"no stream of its own on the sink; the whole sink is recorded");
		}
	}
	if (fState == kRecording) {
		if (_SomethingPlays())
			fQuietSince = 0;
		else if (fQuietSince == 0)
			fQuietSince = now;
		else if (now - fQuietSince >= kIdleSeconds) {
			_Sleep();
			_Clear();
			fState = kIdle;
			fHub.Send(SHARE_IDLE, (uint32)fSampleRate, fChannels);
		}
	} else if (fState == kIdle && fContext != nullptr && _SomethingPlays()) {
		fQuick = true;
		_OpenStream();
	}
}


void
CaptureSource::_Heard(const char* sink)
{
	fOffset = fOptions.offsets.For(sink);
	if (fHub.Claimed())
		fHub.SendSink(sink, (uint32)fSampleRate, fChannels);
}


void
CaptureSource::_Target(uint32_t input)
{
	fTargetInput = input;
	if (fStream != nullptr && input != fMonitoredInput)
		fReopenPending = true;
	// Said once a player, and only when its stream does not come soon after
	// it says it plays.
	bool playing = fNowPlaying != nullptr && fNowPlaying->Playing();
	if (input != PA_INVALID_INDEX || !playing || fFallbackTold == fPlayerSerial)
		fFallbackSince = 0;
	else if (fFallbackSince == 0)
		fFallbackSince = MonotonicSeconds();
}


// Closes the recording; the connection stays, for its news.
void
CaptureSource::_Sleep()
{
	fQuietSince = 0;
	fStaged = 0;
	if (fStream == nullptr)
		return;
	pa_stream_set_state_callback(fStream, nullptr, nullptr);
	pa_stream_set_read_callback(fStream, nullptr, nullptr);
	pa_stream_disconnect(fStream);
	pa_stream_unref(fStream);
	fStream = nullptr;
}


// One question at a time: news that comes while one is out asks again once
// it is answered.
void
CaptureSource::_AskInputs()
{
	if (fContext == nullptr || fSinkIndex == PA_INVALID_INDEX)
		return;
	if (fInputsAsked) {
		fInputsAgain = true;
		return;
	}
	fCounting = 0;
	fCandidate = PA_INVALID_INDEX;
	fCandidateByProcess = false;
	pa_operation* operation = pa_context_get_sink_input_info_list(fContext, _InputInfo, this);
	if (operation == nullptr)
		return;
	fInputsAsked = true;
	pa_operation_unref(operation);
}


void
CaptureSource::_InputInfo(pa_context* context, const pa_sink_input_info* info, int last, void* data)
{
	CaptureSource* self = static_cast<CaptureSource*>(data);
	if (context != self->fContext)
		return;
	if (info != nullptr) {
		if (info->sink != self->fSinkIndex || info->corked != 0)
			return;
		self->fCounting++;
		if (!self->fOptions.playerOnly || self->fNowPlaying == nullptr)
			return;
		// The player's own process first, else a stream named as the player
		// is on the bus; the newest of them.
		uint32 process = self->fNowPlaying->PlayingProcess();
		const char* streamProcess =
			pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
		bool byProcess = process != 0 && streamProcess != nullptr
			&& strtoul(streamProcess, nullptr, 10) == process;
		bool byName =
			!byProcess && NamedAfter(info->proplist, self->fNowPlaying->PlayingApplication());
		if ((byProcess
				&& (!self->fCandidateByProcess || self->fCandidate == PA_INVALID_INDEX
					|| info->index > self->fCandidate))
			|| (byName && !self->fCandidateByProcess
				&& (self->fCandidate == PA_INVALID_INDEX || info->index > self->fCandidate))) {
			self->fCandidate = info->index;
			self->fCandidateByProcess = byProcess;
		}
		return;
	}
	if (last == 0)
		return;
	self->fInputsAsked = false;
	if (last > 0) {
		self->fPlayingInputs = self->fCounting;
		self->fInputsKnown = true;
		if (self->fOptions.playerOnly)
			self->_Target(self->fCandidate);
	}
	if (self->fInputsAgain) {
		self->fInputsAgain = false;
		self->_AskInputs();
	}
}

} // namespace


std::unique_ptr<AudioSource>
OpenCapture(const CaptureOptions& options, std::string* subject, std::string* problem)
{
	std::unique_ptr<CaptureSource> source(new CaptureSource(options));
	if (!source->Start(subject, problem))
		return nullptr;
	return source;
}


bool
ListSources(std::vector<SourceListing>* sources, std::string* problem)
{
	struct Listing {
		std::vector<SourceListing>* sources;
		bool done = false;
		bool failed = false;
	} listing;
	listing.sources = sources;

	pa_mainloop* loop = pa_mainloop_new();
	pa_context* context = pa_context_new(pa_mainloop_get_api(loop), kClientName);
	bool requested = false;
	double until = MonotonicSeconds() + kStartSeconds;
	if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
		while (!listing.done && MonotonicSeconds() < until) {
			pa_context_state_t state = pa_context_get_state(context);
			if (!PA_CONTEXT_IS_GOOD(state)) {
				listing.failed = true;
				break;
			}
			if (state == PA_CONTEXT_READY && !requested) {
				requested = true;
				pa_operation* operation = pa_context_get_source_info_list(
					context,
					[](pa_context*, const pa_source_info* info, int last, void* data) {
						Listing* listing = static_cast<Listing*>(data);
						if (info != nullptr) {
							listing->sources->push_back({info->name,
								info->description != nullptr ? info->description : ""});
						}
						if (last != 0) {
							listing->failed = last < 0;
							listing->done = true;
						}
					},
					&listing);
				if (operation == nullptr) {
					listing.failed = true;
					break;
				}
				pa_operation_unref(operation);
			}
			if (pa_mainloop_prepare(loop, kStopCheckMilliseconds * 1000) >= 0
				&& pa_mainloop_poll(loop) >= 0) {
				pa_mainloop_dispatch(loop);
			}
		}
	} else
		listing.failed = true;
	if (listing.failed || !listing.done)
		*problem = listing.failed ? ContextProblem(context) : "no answer";
	pa_context_disconnect(context);
	pa_context_unref(context);
	pa_mainloop_free(loop);
	return listing.done && !listing.failed;
}
