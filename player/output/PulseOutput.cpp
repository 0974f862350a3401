/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Sound through a PulseAudio-protocol server. The client library's main loop
 * runs on the player's own thread, iterated while the player waits, so no
 * thread of the library's meets the add-on's and no lock is shared with it.
 */
#include "base/Clock.h"
#include "output/PulseOutput.h"

#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <pulse/pulseaudio.h>
#include <pulse/utf8.h>

#include <initializer_list>
#include <vector>


namespace {

// How long a server may take to answer, or a stream to be set up.
const int64 kAnswerTimeout = 5 * kNanosecondsPerSecond;
// How long a server that went away may take to answer again: the player
// looks for it between blocks, and plays on without it meanwhile.
const int64 kReconnectTimeout = kNanosecondsPerSecond / 4;
// The stream's timing is asked for as it starts or resumes, 10 ms later, then
// after twice as long each time, up to every 1.5 s.
// Half a second at most, so that a server that stops answering (stopped, or
// stalled) stops the clock soon: the bargraph shows what is heard.
const int64 kFirstTimingInterval = kNanosecondsPerSecond / 100;
const int64 kLastTimingInterval = kNanosecondsPerSecond / 2;
// A timing reply takes well under a millisecond from a server that runs;
// once one is this late, the clock stands still until it comes.
const int64 kLateReply = kNanosecondsPerSecond / 10;
// Once the clock runs, the timing itself is asked for this often, and the
// questions between ask only whether the server answers. A timing question
// wakes the server's main thread and has it wait for its sink's thread; the
// other is answered by the main thread alone (docs/performance.md has what
// each costs). The clock, run on between timing replies, keeps to a sound
// card's within a fraction of a millisecond over that time.
const int64 kClockCheckInterval = 2 * kNanosecondsPerSecond;
// Below this a stream is no sound anyone hears, and the server's buffer
// sizes in bytes round to nothing.
const int32 kLowestRate = 1000;


class PulseOutput : public SoundOutput {
public:
	PulseOutput(const SoundOptions& options) :
		fOptions(options),
		fLoop(pa_mainloop_new()),
		fWakeUp(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
		fContext(nullptr),
		fStream(nullptr),
		fDrain(nullptr),
		fDrained(false),
		fTiming(nullptr),
		fAnswer(nullptr),
		fTimingAt(0),
		fClockCheckAt(0),
		fTimingAskedAt(0),
		fTimingInterval(kFirstTimingInterval),
		fClockKnown(false),
		fClockRuns(false),
		fClockFrames(0),
		fClockAt(0),
		fHeard(0),
		fWritten(0),
		fRequested(0),
		fBufferFrames(0),
		fStaged(0),
		fFrameBytes(4),
		fRate(44100),
		fChannels(2),
		fVolume(1.0),
		fOffset(0),
		fMuted(false)
	{
	}

	~PulseOutput() override
	{
		Close();
		_Disconnect();
		pa_mainloop_free(fLoop);
		if (fWakeUp >= 0)
			close(fWakeUp);
	}

	bool Connect(std::string* problem, int64 timeout = kAnswerTimeout)
	{
		pa_proplist* properties = pa_proplist_new();
		pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "tunerider");
		pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "tunerider");
		fContext =
			pa_context_new_with_proplist(pa_mainloop_get_api(fLoop), "tunerider", properties);
		pa_proplist_free(properties);
		// A player that finds no server plays silently; it starts none.
		if (pa_context_connect(fContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
			*problem = pa_strerror(pa_context_errno(fContext));
			return false;
		}
		int64 deadline = MonotonicNanoseconds() + timeout;
		for (;;) {
			pa_context_state_t state = pa_context_get_state(fContext);
			if (state == PA_CONTEXT_READY)
				return true;
			if (!PA_CONTEXT_IS_GOOD(state)) {
				*problem = pa_strerror(pa_context_errno(fContext));
				return false;
			}
			int64 now = MonotonicNanoseconds();
			if (now >= deadline) {
				*problem = "the server did not answer";
				return false;
			}
			Wait(deadline - now);
		}
	}

	bool Open(const std::string& songName, int32 rate, int32 channels, bool live,
		std::string* problem) override
	{
		Close();
		// The server went away: it is looked for again, for a moment.
		if (Failed()) {
			_Disconnect();
			if (!Connect(problem, kReconnectTimeout))
				return false;
		}
		pa_sample_spec spec;
		spec.format = PA_SAMPLE_S16NE;
		spec.rate = (uint32_t)rate;
		spec.channels = (uint8_t)channels;
		if (!pa_sample_spec_valid(&spec) || rate < kLowestRate) {
			*problem = "the server cannot play " + std::to_string(rate) + " Hz, "
				+ std::to_string(channels) + (channels == 1 ? " channel" : " channels");
			return false;
		}
		fFrameBytes = (int32)pa_frame_size(&spec);
		fRate = rate;
		fChannels = channels;

		// A mixer shows the stream by the song's name, which must be UTF-8.
		char* name = pa_utf8_filter(songName.c_str());
		pa_proplist* properties = pa_proplist_new();
		pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, name);
		pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
		fStream = pa_stream_new_with_proplist(fContext, name, &spec, nullptr, properties);
		pa_proplist_free(properties);
		pa_xfree(name);
		if (fStream == nullptr) {
			*problem = pa_strerror(pa_context_errno(fContext));
			return false;
		}

		// The server runs its sink the buffer less two requests ahead of
		// the speaker, and wakes about twice in that time (docs/performance.md
		// says what each size costs).
		const StreamSizes& sizes = live ? fOptions.live : fOptions.song;
		pa_buffer_attr attributes;
		attributes.maxlength = (uint32_t)-1;
		attributes.tlength = (uint32_t)-1;
		if (sizes.latency > 0)
			attributes.tlength = (uint32_t)pa_usec_to_bytes(sizes.latency, &spec);
		// The stream starts once half its buffer is written. The player
		// writes whole blocks and may stop short of a full buffer by one,
		// so the server's default (all of it but a request) could keep a
		// stream of large blocks from starting at all.
		attributes.prebuf = attributes.tlength == (uint32_t)-1
			? (uint32_t)-1
			: attributes.tlength / 2 / fFrameBytes * fFrameBytes;
		attributes.minreq = (uint32_t)-1;
		if (sizes.requestFrames > 0)
			attributes.minreq = (uint32_t)sizes.requestFrames * fFrameBytes;
		attributes.fragsize = (uint32_t)-1;
		// The stream's timing is asked for, and its clock run on between the
		// replies, by the player itself (Heard(), Sleep()).
		pa_stream_flags_t flags = PA_STREAM_NOFLAGS;
		// Whatever makes the stream's clock jump has it asked for afresh.
		pa_stream_set_started_callback(fStream, _ClockMoved, this);
		pa_stream_set_underflow_callback(fStream, _ClockMoved, this);
		pa_stream_set_moved_callback(fStream, _ClockMoved, this);
		pa_stream_set_suspended_callback(fStream, _ClockMoved, this);
		// What the server asks for is counted here, so that asking the
		// library costs no system call a block.
		pa_stream_set_write_callback(fStream, _Requested, this);
		pa_stream_set_buffer_attr_callback(fStream, _BufferChanged, this);
		const char* device = fOptions.device.empty() ? nullptr : fOptions.device.c_str();
		if (pa_stream_connect_playback(fStream, device, &attributes, flags, nullptr, nullptr) < 0) {
			*problem = _StreamProblem();
			Close();
			return false;
		}
		int64 deadline = MonotonicNanoseconds() + kAnswerTimeout;
		for (;;) {
			pa_stream_state_t state = pa_stream_get_state(fStream);
			if (state == PA_STREAM_READY) {
				_BufferChanged(fStream, this);
				// The sink the server chose, or the one named: its own offset.
				const char* sink = pa_stream_get_device_name(fStream);
				fOffset = fOptions.offsets.For(sink != nullptr ? sink : "");
				// Blocks go to the server together, a request's worth in one
				// message: the server wakes once for them, not once a block.
				fStage.resize((size_t)fBufferFrames * fFrameBytes);
				fStaged = 0;
				_TimeAfresh();
				// A new song's stream is as loud as the one before.
				if (fVolume != 1.0 || fMuted)
					_ApplyVolume();
				return true;
			}
			if (!PA_STREAM_IS_GOOD(state) || !_ContextGood()) {
				*problem = _StreamProblem();
				Close();
				return false;
			}
			int64 now = MonotonicNanoseconds();
			if (now >= deadline) {
				*problem = "the server did not set up a stream";
				Close();
				return false;
			}
			Wait(deadline - now);
		}
	}

	void Close() override
	{
		_CancelQuestions();
		if (fDrain != nullptr) {
			pa_operation_cancel(fDrain);
			pa_operation_unref(fDrain);
			fDrain = nullptr;
		}
		if (fStream != nullptr) {
			pa_stream_disconnect(fStream);
			pa_stream_unref(fStream);
			fStream = nullptr;
		}
		fDrained = false;
		fClockKnown = false;
		fHolding = false;
		fCorkedForFlush = false;
		fClockRuns = false;
		fHeard = 0;
		fWritten = 0;
		fRequested = 0;
		fPaused = false;
		fBufferFrames = 0;
		fStaged = 0;
	}

	void GetState(SoundState* state) override
	{
		state->heard = Heard();
		state->writable = Writable();
		state->buffer = BufferFrames();
		state->drained = Drained();
		state->failed = Failed();
		state->problem = state->failed ? Problem() : "";
	}

	int64 Writable()
	{
		if (!_StreamGood())
			return 0;
		int64 writable = fRequested / fFrameBytes;
		// A stream waits for a full buffer before it starts, which the
		// server's requests alone might not make up: until it plays, it
		// takes what the clock says is missing. Once it plays, the server's
		// requests alone, a sink's read at a time: filling up what the clock
		// says was heard would send a message, and wake the server, a block.
		if (fClockRuns)
			return writable;
		int64 missing = BufferFrames() - (fWritten - _Heard());
		return missing > writable ? missing : writable;
	}

	int64 BufferFrames() const
	{
		return fStream != nullptr ? fBufferFrames : 0;
	}

	bool Write(const short* samples, int32 frames) override
	{
		if (!_StreamGood())
			return false;
		size_t bytes = (size_t)frames * fFrameBytes;
		if (fStaged + bytes > fStage.size() && !_Flush())
			return false;
		if (bytes > fStage.size()) {
			if (pa_stream_write(fStream, samples, bytes, nullptr, 0, PA_SEEK_RELATIVE) != 0)
				return false;
			_UncorkAfterFlush();
		} else {
			memcpy(fStage.data() + fStaged, samples, bytes);
			fStaged += bytes;
		}
		fRequested -= (int64)bytes;
		fWritten += frames;
		return true;
	}

	// Later than the server says by the offset the user gave, for a sink
	// that tells a latency shorter than it has. What is short of the
	// stream's first frame stays short of it: at 0 the block that frame
	// starts would be handed on before it is heard, as after a seek.
	int64 Heard()
	{
		int64 heard = _Heard() - (int64)(fOffset * fRate);
		return heard < 0 ? -1 : heard;
	}

	int64 _Heard()
	{
		if (!_StreamGood())
			return 0;
		int64 heard = fHeard;
		if (fClockKnown) {
			heard = fClockFrames;
			if (fClockRuns) {
				int64 now = MonotonicNanoseconds();
				// A server that does not answer may not play either: the
				// clock runs on no further than a reply could have been late.
				if (_Asking() && now - fTimingAskedAt > kLateReply)
					now = fTimingAskedAt + kLateReply;
				int64 since = now - fClockAt;
				if (since > 0)
					heard += since / kNanosecondsPerSecond * fRate
						+ since % kNanosecondsPerSecond * fRate / kNanosecondsPerSecond;
			}
			// The server's clock and ours never agree to the frame: a reply
			// that puts the stream a little behind what was said before is
			// no reason to take back what was heard.
			if (heard < fHeard)
				heard = fHeard;
		}
		// Short of the first frame written after a flush until the sink
		// reads it, so that the block it starts is not handed on before it
		// is heard; even when the flush came before the server said where
		// the stream was.
		if (fHolding && heard >= fHoldAt)
			heard = fHoldAt - 1;
		fHeard = heard;
		return heard;
	}

	void Pause(bool paused) override
	{
		fPaused = paused;
		fCorkedForFlush = false;
		if (_StreamGood())
			pa_operation_unref(pa_stream_cork(fStream, paused ? 1 : 0, nullptr, nullptr));
		// The clock stops with the sound, and starts again with the reply
		// that says it plays.
		if (fClockKnown) {
			fClockFrames = _Heard();
			fClockAt = MonotonicNanoseconds();
			fClockRuns = false;
		}
		_TimeAfresh();
	}

	void Drain() override
	{
		_Flush();
		_UncorkAfterFlush();
		if (fDrain == nullptr && _StreamGood())
			fDrain = pa_stream_drain(fStream, _DrainDone, this);
		if (fDrain == nullptr)
			fDrained = true;
	}

	bool Drained() { return fDrained || !_StreamGood(); }

	int64 Flush() override
	{
		int64 heard = _Heard();
		if (!_StreamGood())
			return heard;
		// What was staged goes with the rest, never having reached the
		// library.
		fWritten -= (int64)(fStaged / fFrameBytes);
		fStaged = 0;
		// A flush drops what the server holds for the stream, but a sink
		// that rewinds (a sound card's) takes back what it read ahead only
		// when the stream is corked: with the sink a second or two ahead, a
		// seek would play on that long. So the stream is corked for the
		// flush, and plays again once what comes next is written, which the
		// server has the sink take in at once.
		if (!fPaused) {
			pa_operation_unref(pa_stream_cork(fStream, 1, nullptr, nullptr));
			fCorkedForFlush = true;
		}
		pa_operation_unref(pa_stream_flush(fStream, nullptr, nullptr));
		if (fDrain != nullptr) {
			pa_operation_cancel(fDrain);
			pa_operation_unref(fDrain);
			fDrain = nullptr;
		}
		fDrained = false;
		// The server drops what it holds for the stream, but not what the
		// sink took from it already, and only the server knows how much
		// that is at the moment it flushes: a guess from the last reply was
		// off by up to the sink's share (titles 70 ms early after a seek as
		// the song starts).
		// The clock stands still where it is until a reply to a question
		// asked after the flush says where the stream is; what is written
		// next keeps its place in the count.
		if (fClockKnown) {
			fClockFrames = heard;
			fClockAt = MonotonicNanoseconds();
			fClockRuns = false;
		}
		// A reply soon after the flush may still say the stream plays while
		// it waits for its buffer to fill again (what the server counts as
		// played since an underrun is reset only when its sink next reads).
		// The clock running on such a reply put the titles after a seek
		// ahead of the sound by as long as the buffer took to fill, which
		// is long on a slow machine.
		fHolding = true;
		fHoldAt = fWritten;
		_CancelQuestions();
		_TimeAfresh();
		_KeepTime();
		return fWritten;
	}

	void SetVolume(double volume, bool muted) override
	{
		fVolume = volume < 0 ? 0 : volume > 1 ? 1 : volume;
		fMuted = muted;
		if (_StreamGood())
			_ApplyVolume();
	}

	void Wait(int64 nanoseconds, bool newsMayWait) override
	{
		if (newsMayWait)
			Sleep(nanoseconds);
		else
			Wait(nanoseconds);
	}

	void Wait(int64 nanoseconds)
	{
		if (nanoseconds < 0)
			nanoseconds = 0;
		_Flush();
		_KeepTime();
		if (pa_mainloop_prepare(fLoop, (int)(nanoseconds / 1000)) < 0)
			return;
		// A signal ends the poll early, which is what it should do.
		if (pa_mainloop_poll(fLoop) < 0)
			return;
		pa_mainloop_dispatch(fLoop);
	}

	void Sleep(int64 nanoseconds)
	{
		// What was written goes before any question, so that the reply
		// counts it: a stream that it starts is playing by then.
		bool sent = _Flush();
		bool asked = !_Asking() && _KeepTime();
		// While a timing reply is on its way, or the clock stands still or
		// is held on a stream that is not paused (it starts, or starts
		// again after a seek's flush or an underrun), the server's news ends
		// the wait: the clock runs as soon as the server says the stream
		// plays, rather than a sleep later (titles up to 30 ms behind the
		// sound after a seek into a full buffer).
		bool waiting = (!fClockRuns || fHolding) && !fPaused;
		if (fWakeUp < 0 || (_Asking() && !asked) || waiting) {
			Wait(nanoseconds);
			return;
		}
		// The library sends what was written, and takes in what the server
		// sent, in one pass of its loop, and only when there is something to
		// send or the server is due to have asked for more: one system call
		// a block otherwise, the sleep itself. What the server sends
		// meanwhile waits for that pass.
		if (sent || asked || _RequestDue())
			_TakeNews();
		if (nanoseconds < 0)
			nanoseconds = 0;
		pollfd wakeUp = {fWakeUp, POLLIN, 0};
		timespec timeout = {(time_t)(nanoseconds / kNanosecondsPerSecond),
			(long)(nanoseconds % kNanosecondsPerSecond)};
		// A signal ends the sleep early, which is what it should do.
		if (ppoll(&wakeUp, 1, &timeout, nullptr) > 0) {
			eventfd_t count;
			eventfd_read(fWakeUp, &count);
		}
	}

	void Wake() override
	{
		if (fWakeUp >= 0)
			eventfd_write(fWakeUp, 1);
		pa_mainloop_wakeup(fLoop);
	}

	bool Failed() { return !_ContextGood() || (fStream != nullptr && !_StreamGood()); }

	const char* Problem()
	{
		return fContext != nullptr ? pa_strerror(pa_context_errno(fContext))
								   : "no connection to the server";
	}

private:
	// The stream's own volume, as a mixer shows it beside the others; the
	// sink's stays as the user set it.
	void _ApplyVolume()
	{
		uint32_t index = pa_stream_get_index(fStream);
		if (index == PA_INVALID_INDEX)
			return;
		pa_cvolume volume;
		// On the mixer's own scale, so that a step of the keys is a step of
		// its percentage, as the mixer shows it.
		pa_cvolume_set(
			&volume, (unsigned)fChannels, (pa_volume_t)(fVolume * PA_VOLUME_NORM + 0.5));
		pa_operation* operation
			= pa_context_set_sink_input_volume(fContext, index, &volume, nullptr, nullptr);
		if (operation != nullptr)
			pa_operation_unref(operation);
		operation = pa_context_set_sink_input_mute(fContext, index, fMuted ? 1 : 0, nullptr,
			nullptr);
		if (operation != nullptr)
			pa_operation_unref(operation);
	}

	// The stream's timing is asked for soon after it starts, then less and
	// less often, as the library itself would: the clock runs on between
	// replies from the last ones.
	void _TimeAfresh()
	{
		fTimingInterval = kFirstTimingInterval;
		fTimingAt = MonotonicNanoseconds();
		fClockCheckAt = fTimingAt;
	}

	bool _Asking() const { return fTiming != nullptr || fAnswer != nullptr; }

	void _CancelQuestions()
	{
		for (pa_operation** operation : {&fTiming, &fAnswer}) {
			if (*operation == nullptr)
				continue;
			pa_operation_cancel(*operation);
			pa_operation_unref(*operation);
			*operation = nullptr;
		}
	}

	// True when it asked. The timing is asked for until the clock runs at
	// the longest interval, then every kClockCheckInterval; between those
	// the server is only asked to answer.
	bool _KeepTime()
	{
		int64 now = MonotonicNanoseconds();
		if (_Asking() || fStream == nullptr || now < fTimingAt || !_StreamGood())
			return false;
		bool steady = fTimingInterval >= kLastTimingInterval && fClockRuns && !fHolding && !fPaused;
		if (!steady || now >= fClockCheckAt) {
			fTiming = pa_stream_update_timing_info(fStream, _TimingDone, this);
			fClockCheckAt = now + kClockCheckInterval;
		} else
			fAnswer = pa_context_stat(fContext, _Answered, this);
		fTimingAskedAt = now;
		fTimingAt = now + fTimingInterval;
		fTimingInterval *= 2;
		if (fTimingInterval > kLastTimingInterval)
			fTimingInterval = kLastTimingInterval;
		return _Asking();
	}

	// One pass of the library's loop without waiting: it sends what was
	// written and takes in what is ready. A message that came in halves
	// waits for the next pass rather than costing a round of its own.
	void _TakeNews() { pa_mainloop_iterate(fLoop, 0, nullptr); }

	// Hands what was staged to the library in one write; true when there
	// was any.
	bool _Flush()
	{
		if (fStaged == 0)
			return false;
		size_t bytes = fStaged;
		fStaged = 0;
		if (_StreamGood())
			pa_stream_write(fStream, fStage.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
		_UncorkAfterFlush();
		return true;
	}

	// After a flush, the stream plays again with what was written since.
	void _UncorkAfterFlush()
	{
		if (!fCorkedForFlush)
			return;
		fCorkedForFlush = false;
		if (_StreamGood())
			pa_operation_unref(pa_stream_cork(fStream, 0, nullptr, nullptr));
	}

	// Whether the server should have asked for more by now: once the clock
	// says a request's worth was heard since the buffer was last full. The
	// sink reads ahead of the speaker, so its requests come before that.
	bool _RequestDue()
	{
		if (!fClockKnown)
			return true;
		int64 request = fRequestFrames > 0 ? fRequestFrames : fBufferFrames / 4;
		return BufferFrames() - (fWritten - _Heard()) >= request;
	}

	static void _Requested(pa_stream*, size_t bytes, void* data)
	{
		((PulseOutput*)data)->fRequested = (int64)bytes;
	}

	static void _BufferChanged(pa_stream* stream, void* data)
	{
		PulseOutput* output = (PulseOutput*)data;
		const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(stream);
		if (attributes == nullptr)
			return;
		output->fBufferFrames = attributes->tlength / output->fFrameBytes;
		output->fRequestFrames = attributes->minreq / output->fFrameBytes;
	}

	static void _ClockMoved(pa_stream*, void* data) { ((PulseOutput*)data)->_TimeAfresh(); }

	// A server that answered late may not have played meanwhile: the clock
	// stands where the lateness stopped it until the timing says more.
	static void _Answered(pa_context*, const pa_stat_info*, void* data)
	{
		PulseOutput* output = (PulseOutput*)data;
		bool late = MonotonicNanoseconds() - output->fTimingAskedAt > kLateReply;
		if (late && output->fClockKnown) {
			output->fClockFrames = output->_Heard();
			output->fClockAt = MonotonicNanoseconds();
			output->fClockRuns = false;
		}
		pa_operation_unref(output->fAnswer);
		output->fAnswer = nullptr;
		if (late)
			output->_TimeAfresh();
	}

	static void _TimingDone(pa_stream* stream, int success, void* data)
	{
		PulseOutput* output = (PulseOutput*)data;
		pa_operation_unref(output->fTiming);
		output->fTiming = nullptr;
		const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
		if (timing != nullptr && !timing->read_index_corrupt && !timing->write_index_corrupt)
			output->_SetClock(*timing);
		else if (timing != nullptr)
			output->_TimeAfresh();
	}

	// The frame at the speaker when the reply was made: what was handed to
	// the library, less what the stream and the sink still hold of it. A
	// flush moves the stream's write index back to its read index, so the
	// indices are taken only as a difference; the library adds what was
	// written after the question to the reply's write index. The reply's
	// time is the server's, on the wall clock; the clock runs on from it on
	// the monotonic one.
	void _SetClock(const pa_timing_info& timing)
	{
		timeval now;
		gettimeofday(&now, nullptr);
		int64 age = ((int64)now.tv_sec - timing.timestamp.tv_sec) * kNanosecondsPerSecond
			+ ((int64)now.tv_usec - timing.timestamp.tv_usec) * 1000;
		if (age < 0)
			age = 0;
		int64 sink = (int64)timing.sink_usec;
		int64 sinkFrames = sink / 1000000 * fRate + sink % 1000000 * fRate / 1000000;
		int64 handed = fWritten - (int64)(fStaged / fFrameBytes);
		fClockFrames = handed - (timing.write_index - timing.read_index) / fFrameBytes - sinkFrames;
		fClockAt = MonotonicNanoseconds() - age;
		fClockRuns = timing.playing != 0;
		// What the sink has read reaches past the flush: the stream plays.
		if (fHolding && fClockFrames + sinkFrames > fHoldAt)
			fHolding = false;
		// The sink plays out what it read ahead unless the server takes it
		// back: a paused stream's clock stays where the pause found it.
		if (fPaused && !fClockRuns && fClockKnown && fClockFrames > fHeard)
			fClockFrames = fHeard;
		fClockKnown = true;
	}

	void _Disconnect()
	{
		if (fContext == nullptr)
			return;
		pa_context_disconnect(fContext);
		pa_context_unref(fContext);
		fContext = nullptr;
	}

	bool _ContextGood() const
	{
		return fContext != nullptr && pa_context_get_state(fContext) == PA_CONTEXT_READY;
	}

	bool _StreamGood() const
	{
		return fStream != nullptr && pa_stream_get_state(fStream) == PA_STREAM_READY
			&& _ContextGood();
	}

	std::string _StreamProblem() const
	{
		int error = pa_context_errno(fContext);
		// With a device named, a missing entity is reported as that sink, which tells more than
		// the library's general text.
		if (error == PA_ERR_NOENTITY && !fOptions.device.empty())
			return "no such sink: " + fOptions.device;
		return pa_strerror(error);
	}

	// Ends the drain whether or not it succeeded. Clearing fDrain after giving up its reference
	// keeps Close() from cancelling and releasing it again.
	static void _DrainDone(pa_stream*, int, void* data)
	{
		PulseOutput* output = (PulseOutput*)data;
		output->fDrained = true;
		pa_operation_unref(output->fDrain);
		output->fDrain = nullptr;
	}

	SoundOptions fOptions;
	pa_mainloop* fLoop;
	// Ends a Sleep(), which waits on nothing of the library's.
	int fWakeUp;
	pa_context* fContext;
	pa_stream* fStream;
	pa_operation* fDrain;
	bool fDrained;
	// The timing reply on its way, if any, or the answer to the question
	// between, and when to ask the next; fClockCheckAt when the next is to be
	// a timing question.
	pa_operation* fTiming;
	pa_operation* fAnswer;
	int64 fTimingAt;
	int64 fClockCheckAt;
	int64 fTimingAskedAt;
	int64 fTimingInterval;
	// The stream's clock: the frame at the speaker at fClockAt, and whether
	// it runs; fHeard what Heard() said last.
	bool fClockKnown;
	bool fClockRuns;
	// After a flush the clock goes no further than fHoldAt, the first frame
	// written after it, until a reply says the sink has read some of that.
	bool fHolding = false;
	int64 fHoldAt = 0;
	int64 fClockFrames;
	int64 fClockAt;
	int64 fHeard;
	// Frames written to the stream since it was opened.
	int64 fWritten;
	// Bytes the server asked for and was not yet given.
	int64 fRequested;
	// The stream's buffer and request sizes as the server granted them.
	int64 fBufferFrames;
	int64 fRequestFrames = 0;
	bool fPaused = false;
	// Corked for a flush, until what follows it is written.
	bool fCorkedForFlush = false;
	// Blocks written and not yet handed to the library.
	std::vector<char> fStage;
	size_t fStaged;
	int32 fFrameBytes;
	int32 fRate;
	int32 fChannels;
	double fVolume;
	// Seconds added to the latency the server tells for the sink played on.
	double fOffset;
	bool fMuted;
};

} // namespace


// The caller owns the output returned; on failure it gets null, with the reason in problem.
SoundOutput*
ConnectPulse(const SoundOptions& options, std::string* problem)
{
	PulseOutput* output = new PulseOutput(options);
	if (!output->Connect(problem)) {
		delete output;
		return nullptr;
	}
	return output;
}
