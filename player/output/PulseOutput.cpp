/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Sound through a PulseAudio-protocol server. The client library's main loop
 * runs on the player's own thread, iterated while the player waits, so no
 * thread of the library's meets the add-on's and no lock is shared with it.
 */
#include "Clock.h"
#include "SoundOutput.h"

#include <time.h>

#include <pulse/pulseaudio.h>
#include <pulse/utf8.h>


namespace {

// How long a server may take to answer, or a stream to be set up.
const int64 kAnswerTimeout = 5 * kNanosecondsPerSecond;


// Holds one server connection for its lifetime and one stream per Open(). Connect() must succeed
// before Open(). Answers from the server are taken in while Wait() runs the loop, so a caller that
// waits for a state, for room to write or for the end of a drain has to keep calling Wait() in
// between.
class PulseOutput : public SoundOutput {
public:
	PulseOutput(const SoundOptions& options) :
		fOptions(options),
		fLoop(pa_mainloop_new()),
		fContext(nullptr),
		fStream(nullptr),
		fDrain(nullptr),
		fDrained(false),
		fFrameBytes(4),
		fRate(44100)
	{
	}

	~PulseOutput() override
	{
		// The stream goes before the context it belongs to, and the loop last, since the context
		// works through the loop's API.
		Close();
		if (fContext != nullptr) {
			pa_context_disconnect(fContext);
			pa_context_unref(fContext);
		}
		pa_mainloop_free(fLoop);
	}

	// On failure the context stays in fContext for the destructor to release.
	bool Connect(std::string* problem)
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
		int64 deadline = MonotonicNanoseconds() + kAnswerTimeout;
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
			// Any event can end this early, so the state is looked at again; the deadline is
			// fixed, so early returns do not stretch the five seconds.
			Wait(deadline - now);
		}
	}

	bool Open(
		const std::string& songName, int32 rate, int32 channels, std::string* problem) override
	{
		// With the old stream gone, Failed() judges the connection alone, and a broken stream does
		// not keep the next song from opening.
		Close();
		if (Failed()) {
			*problem = Problem();
			return false;
		}
		pa_sample_spec spec;
		spec.format = PA_SAMPLE_S16NE;
		spec.rate = (uint32_t)rate;
		spec.channels = (uint8_t)channels;
		if (!pa_sample_spec_valid(&spec)) {
			*problem = "the server cannot play " + std::to_string(rate) + " Hz, "
				+ std::to_string(channels) + " channels";
			return false;
		}
		// Samples are 16 bits, so stereo gives 4 bytes a frame.
		fFrameBytes = (int32)pa_frame_size(&spec);
		fRate = rate;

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

		// The whole way to the speaker, the sink's part included, near the
		// latency asked for rather than the server's default of seconds.
		pa_buffer_attr attributes;
		// The value -1 leaves a size to the server; only the target length is asked for.
		attributes.maxlength = (uint32_t)-1;
		// The latency is in microseconds: 100000 at 44100 Hz stereo is 4410 frames, or 17640
		// bytes.
		attributes.tlength = (uint32_t)pa_usec_to_bytes(fOptions.latency, &spec);
		attributes.prebuf = (uint32_t)-1;
		attributes.minreq = (uint32_t)-1;
		attributes.fragsize = (uint32_t)-1;
		// Interpolated timing lets Heard() answer between the server's timing updates, without a
		// round trip for each call.
		pa_stream_flags_t flags = (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY
			| PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
		const char* device = fOptions.device.empty() ? nullptr : fOptions.device.c_str();
		if (pa_stream_connect_playback(fStream, device, &attributes, flags, nullptr, nullptr) < 0) {
			*problem = _StreamProblem();
			// The problem was read first, since further calls on the context can replace its last
			// error.
			Close();
			return false;
		}
		int64 deadline = MonotonicNanoseconds() + kAnswerTimeout;
		for (;;) {
			pa_stream_state_t state = pa_stream_get_state(fStream);
			if (state == PA_STREAM_READY)
				return true;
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

	// May be called repeatedly or with nothing open. The drain is cancelled first, so that
	// _DrainDone() cannot report the old stream's end against a later one.
	void Close() override
	{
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
	}

	int64 Writable() override
	{
		if (!_StreamGood())
			return 0;
		size_t bytes = pa_stream_writable_size(fStream);
		return bytes == (size_t)-1 ? 0 : (int64)(bytes / fFrameBytes);
	}

	int64 BufferFrames() const override
	{
		if (fStream == nullptr)
			return 0;
		// The target length the server settled on, which may differ from the one Open() asked for.
		const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(fStream);
		return attributes != nullptr ? attributes->tlength / fFrameBytes : 0;
	}

	bool Write(const short* samples, int32 frames) override
	{
		if (!_StreamGood())
			return false;
		// With no free callback given the library copies the samples, so the caller may reuse its
		// buffer on return.
		return pa_stream_write(
				   fStream, samples, (size_t)frames * fFrameBytes, nullptr, 0, PA_SEEK_RELATIVE)
			== 0;
	}

	int64 Heard() override
	{
		pa_usec_t time = 0;
		if (!_StreamGood() || pa_stream_get_time(fStream, &time) < 0)
			return 0;
		// Whole seconds and the rest are scaled apart, which keeps the products small: 2500000
		// microseconds at 44100 Hz is 88200 + 22050 = 110250 frames.
		return (int64)(time / 1000000 * fRate + time % 1000000 * fRate / 1000000);
	}

	void Pause(bool paused) override
	{
		if (_StreamGood())
			pa_operation_unref(pa_stream_cork(fStream, paused ? 1 : 0, nullptr, nullptr));
	}

	void Drain() override
	{
		// A drain already under way is not started twice. If none can be started, the output
		// counts as drained at once, so that a caller waiting for the end does not wait forever.
		if (fDrain == nullptr && _StreamGood())
			fDrain = pa_stream_drain(fStream, _DrainDone, this);
		if (fDrain == nullptr)
			fDrained = true;
	}

	bool Drained() override { return fDrained || !_StreamGood(); }

	void Wait(int64 nanoseconds) override
	{
		// The library takes a negative timeout as no limit at all.
		if (nanoseconds < 0)
			nanoseconds = 0;
		if (pa_mainloop_prepare(fLoop, (int)(nanoseconds / 1000)) < 0)
			return;
		// A signal ends the poll early, which is what it should do.
		if (pa_mainloop_poll(fLoop) < 0)
			return;
		// Callbacks run here, _DrainDone() among them, on the thread that called Wait().
		pa_mainloop_dispatch(fLoop);
	}

	void Wake() override { pa_mainloop_wakeup(fLoop); }

	// Having no stream is no failure, but one that is not ready yet counts as failed.
	bool Failed() override { return !_ContextGood() || (fStream != nullptr && !_StreamGood()); }

	std::string Problem() override { return pa_strerror(pa_context_errno(fContext)); }

private:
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
	pa_context* fContext;
	pa_stream* fStream;
	pa_operation* fDrain;
	bool fDrained;
	int32 fFrameBytes;
	int32 fRate;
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
