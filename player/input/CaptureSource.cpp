/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/CaptureSource.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include <pulse/pulseaudio.h>

#include "base/Clock.h"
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


// Whether the server is not there (yet, or any more) rather than refusing us:
// worth waiting for.
bool
ServerAway(int error)
{
	return error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_CONNECTIONTERMINATED;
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
		kWaiting,	 // for the next attempt
		kConnecting, // the connection, the source, then the stream
		kRecording
	};

	bool _Stopped() const;
	void _Iterate(int milliseconds);
	void _Connect();
	void _FindSource();
	void _Record(const char* source, const pa_sample_spec& spec, const pa_channel_map& map);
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
	// The library polls a handful of descriptors; room for them and the bus
	// is made once, not while recording.
	fPollFds(16)
{
	static const std::atomic<bool> kNeverStopped(false);
	if (fOptions.stop == nullptr)
		fOptions.stop = &kNeverStopped;
	fOptions.lineSeconds = std::min(std::max(fOptions.lineSeconds, 0.0), kLongestRun);
	fTotalFrames = -1;
	pa_mainloop_set_poll_func(fLoop, _Poll, this);

	if (!fOptions.songName.empty())
		fSongName = fOptions.songName;
	else {
		fNowPlaying.reset(new NowPlaying);
		fNowPlaying->Connect();
		fSongName = fNowPlaying->Name();
	}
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
	_Connect();
	double until = MonotonicSeconds() + kStartSeconds;
	while (fState != kRecording && !_Stopped()) {
		if (fDropPending)
			_Drop();
		double now = MonotonicSeconds();
		int timeout = kStopCheckMilliseconds;
		if (fState == kWaiting) {
			if (!fAway)
				break;
			if (!fNoticed && fOptions.notice) {
				fNoticed = true;
				fOptions.notice(fProblem + "; waiting for it");
			}
			if (now >= fRetryAt) {
				_Connect();
				until = now + kStartSeconds;
				continue;
			}
			timeout = std::min(timeout, (int)((fRetryAt - now) * 1000) + 1);
		} else if (now >= until)
			break;
		_Iterate(timeout);
	}
	if (fState == kRecording)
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
		if (_Stopped()) {
			fHoldUntil = 0;
			return 0;
		}
		if (fDropPending)
			_Drop();
		double now = MonotonicSeconds();
		int timeout = kStopCheckMilliseconds;
		if (fState != kRecording) {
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
				_Connect();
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
			// hands over meanwhile wait unread.
			fHoldUntil = due;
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


// One round of the library's loop, with the session bus polled beside it.
void
CaptureSource::_Iterate(int milliseconds)
{
	if (fNowPlaying != nullptr && fNowPlaying->Fd() >= 0) {
		int busTimeout = fNowPlaying->Timeout();
		if (busTimeout >= 0)
			milliseconds = std::min(milliseconds, busTimeout);
	}
	fBusReady = false;
	if (pa_mainloop_prepare(fLoop, milliseconds * 1000) >= 0 && pa_mainloop_poll(fLoop) >= 0)
		pa_mainloop_dispatch(fLoop);

	if (fNowPlaying != nullptr && (fBusReady || fNowPlaying->Timeout() == 0)) {
		fNowPlaying->Process();
		if (fNowPlaying->TakeChange()) {
			fSongName = fNowPlaying->Name();
			fSongChanged = true;
		}
	}
}


int
CaptureSource::_Poll(struct pollfd* fds, unsigned long count, int timeout, void* data)
{
	CaptureSource* self = static_cast<CaptureSource*>(data);
	size_t all = count;
	int bus = self->fNowPlaying != nullptr ? self->fNowPlaying->Fd() : -1;
	if (bus >= 0)
		all++;
	if (self->fPollFds.size() < all)
		self->fPollFds.resize(all);
	struct pollfd* polled = self->fPollFds.data();
	memcpy(polled, fds, count * sizeof(struct pollfd));
	if (bus >= 0)
		polled[count] = {bus, self->fNowPlaying->Events(), 0};

	// While held, only the bus wakes us; the library's descriptors wait.
	// Work the library has ready (a zero timeout) is never held up.
	double now = MonotonicSeconds();
	if (timeout != 0 && now < self->fHoldUntil) {
		int held = (int)((self->fHoldUntil - now) * 1000) + 1;
		bool whole = timeout < 0 || held < timeout;
		if (!whole)
			held = timeout;
		int result = poll(polled + count, bus >= 0 ? 1 : 0, held);
		for (unsigned long i = 0; i < count; i++)
			fds[i].revents = 0;
		if (result > 0) {
			self->fBusReady = true;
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
	if (bus >= 0 && polled[count].revents != 0)
		self->fBusReady = true;
	return result;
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
		case PA_CONTEXT_READY:
			if (self->fFollowDefault) {
				pa_context_set_subscribe_callback(context, _Event, self);
				pa_operation* operation =
					pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr);
				if (operation != nullptr)
					pa_operation_unref(operation);
			}
			self->_FindSource();
			break;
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
		self->_Record(info->name, info->sample_spec, info->channel_map);
	} else if (last != 0 && !self->fAnswered) {
		self->fMissingSource = true;
		self->_Lost("no such source");
	}
}


void
CaptureSource::_Record(const char* source, const pa_sample_spec& spec, const pa_channel_map& map)
{
	// The add-on takes one or two channels; the server mixes more down. Once
	// playing, rate and channels stay whatever source comes next.
	if (!fFormatFixed) {
		fSampleRate = (int32)spec.rate;
		fChannels = spec.channels >= 2 ? 2 : 1;
		// Room for what runs ahead of being heard, a run, and the player
		// falling behind a little.
		size_t blocks = (size_t)((kLongestLead + fOptions.lineSeconds) * fSampleRate
							/ fOptions.blockFrames)
			+ 2 * kFragmentBlocks + kQueuedBlocks;
		fQueue.assign((size_t)fOptions.blockFrames * fChannels * blocks, 0);
		fFormatFixed = true;
	}
	fRecorded = 0;
	fAnchored = false;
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
	pa_stream_set_state_callback(fStream, _StreamState, this);
	pa_stream_set_read_callback(fStream, _Readable, this);

	pa_buffer_attr buffer;
	buffer.maxlength = (uint32_t)-1;
	buffer.tlength = (uint32_t)-1;
	buffer.prebuf = (uint32_t)-1;
	buffer.minreq = (uint32_t)-1;
	buffer.fragsize = (uint32_t)(kFragmentBlocks * fOptions.blockFrames * fChannels * sizeof(short));
	// When each block is heard comes from the stream's timing, kept by the
	// library between the server's now and then answers. A source the user
	// named is that source or nothing; the default sink's monitor is moved by
	// us when the default changes.
	pa_stream_flags_t flags = (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY
		| PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
	if (!fFollowDefault)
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
		self->_Store(bytes, length);
		pa_stream_drop(stream);
	}
	if (stream == self->fStream)
		self->_Anchor();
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
	fAnchorAt = MonotonicSeconds() + std::min(lead, kLongestLead);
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
	if (context != self->fContext || self->fState != kRecording
		|| (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) {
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
	if (context != self->fContext || info == nullptr || self->fStream == nullptr
		|| self->fSink != info->name) {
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
	fQueueStart = 0;
	fQueued = 0;
	fRunLeft = 0;
	fAnchored = false;
	fSilenceAt = 0;
	fDropPending = true;
	fState = kWaiting;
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
	if (fStream != nullptr) {
		pa_stream_set_state_callback(fStream, nullptr, nullptr);
		pa_stream_set_read_callback(fStream, nullptr, nullptr);
		pa_stream_disconnect(fStream);
		pa_stream_unref(fStream);
		fStream = nullptr;
	}
	if (fContext != nullptr) {
		pa_context_set_state_callback(fContext, nullptr, nullptr);
		pa_context_set_subscribe_callback(fContext, nullptr, nullptr);
		pa_context_disconnect(fContext);
		pa_context_unref(fContext);
		fContext = nullptr;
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
