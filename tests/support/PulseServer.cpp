/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "EndsWithTest.h"
#include "PulseServer.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <pulse/pulseaudio.h>


// Runs a PulseAudio daemon as a child process in a temporary folder and records what its null sink
// plays. The constructor writes the daemon's script, then _Start() forks and polls with real
// client connections until one succeeds; Kill(), Restart() and the destructor go through _Stop(),
// which reaps the child. A recorder takes the server's address during construction and keeps no
// reference to the server. From then on the client library's thread appends samples and timing
// anchors to State, and the caller's thread reads them under the mainloop lock.
extern char** environ;


namespace {

// Generous: a loaded machine under the sanitizers starts a daemon slowly.
const int64_t kAnswerTimeout = 30000000000LL;
const int64_t kStopTimeout = 5000000000LL;


// Splits the time because tv_nsec must stay below one second: 20000000 gives 0 s and 20000000 ns.
// A signal may end the pause early, which the callers tolerate since they loop on a condition.
void
Sleep(int64_t nanoseconds)
{
	timespec pause = {(time_t)(nanoseconds / 1000000000LL), (long)(nanoseconds % 1000000000LL)};
	nanosleep(&pause, nullptr);
}


void
RemoveFolder(const std::string& path)
{
	// FTW_DEPTH visits a folder's content before the folder, which remove() needs because it
	// cannot delete a folder that still has entries. FTW_PHYS keeps the walk from following
	// symbolic links out of the tree.
	nftw(
		path.c_str(),
		[](const char* name, const struct stat*, int, struct FTW*) { return remove(name); }, 16,
		FTW_DEPTH | FTW_PHYS);
}


// Whether a server answers at address: one connection attempt, bounded.
bool
Answers(const std::string& address)
{
	pa_mainloop* loop = pa_mainloop_new();
	pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "pulse-server-fixture");
	bool ready = false;
	// Without PA_CONTEXT_NOAUTOSPAWN the client library might start a daemon of its own, and the
	// probe would no longer tell whether this one is up.
	if (pa_context_connect(context, address.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
		int64_t deadline = MonotonicNanoseconds() + 2000000000LL;
		while (MonotonicNanoseconds() < deadline) {
			pa_context_state_t state = pa_context_get_state(context);
			if (state == PA_CONTEXT_READY) {
				ready = true;
				break;
			}
			if (!PA_CONTEXT_IS_GOOD(state))
				break;
			// Blocks for at most 20 ms (the argument is in microseconds), so the deadline is
			// looked at again even when the server sends nothing.
			pa_mainloop_prepare(loop, 20000);
			pa_mainloop_poll(loop);
			pa_mainloop_dispatch(loop);
		}
	}
	pa_context_disconnect(context);
	pa_context_unref(context);
	pa_mainloop_free(loop);
	return ready;
}


// The environment of the test minus everything that would lead the daemon to
// another server, bus or user's state.
std::vector<std::string>
DaemonEnvironment(const std::string& folder)
{
	std::vector<std::string> result;
	for (char** entry = environ; *entry != nullptr; entry++) {
		std::string variable = *entry;
		// rfind(prefix, 0) can match only at position 0, so this is a test for a prefix. The
		// inherited values have to go before the new ones are added below, or the daemon would get
		// two entries for the same name.
		if (variable.rfind("PULSE_", 0) == 0 || variable.rfind("XDG_", 0) == 0
			|| variable.rfind("HOME=", 0) == 0 || variable.rfind("DBUS_", 0) == 0
			|| variable.rfind("DISPLAY=", 0) == 0) {
			continue;
		}
		result.push_back(variable);
	}
	result.push_back("HOME=" + folder);
	result.push_back("XDG_RUNTIME_DIR=" + folder + "/runtime");
	result.push_back("XDG_CONFIG_HOME=" + folder + "/config");
	result.push_back("PULSE_RUNTIME_PATH=" + folder + "/runtime/pulse");
	result.push_back("PULSE_STATE_PATH=" + folder + "/state");
	// No session bus to register on: a bus a test starts for itself stays its own.
	result.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder + "/no-bus");
	return result;
}

} // namespace


int64_t
MonotonicNanoseconds()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (int64_t)now.tv_sec * 1000000000LL + now.tv_nsec;
}


int64_t
FirstLoudFrame(const std::vector<short>& samples, int channels, int threshold, int64_t from)
{
	// The index counts interleaved samples, not frames: with two channels, from = 100 starts at
	// sample 200, and a loud sample at 205 is reported as frame 102. abs() works on the sample
	// promoted to int, so -32768 is handled too. A sample equal to threshold does not count as
	// loud.
	for (size_t i = (size_t)(from * channels); i < samples.size(); i++) {
		if (abs(samples[i]) > threshold)
			return (int64_t)(i / channels);
	}
	return -1;
}


PulseServer::PulseServer(sink_kind kind)
{
	char folder[] = "/tmp/pulse-server-XXXXXX";
	if (mkdtemp(folder) == nullptr)
		throw std::runtime_error("cannot make a folder for the PulseAudio daemon");
	fFolder = folder;
	fAddress = "unix:" + fFolder + "/native";
	mkdir((fFolder + "/runtime").c_str(), 0700);

	// Without rewinds the null sink hands its monitor each frame exactly once:
	// a rewinding sink replaces the start of a new stream that the monitor has
	// already passed on as silence. A sound card's sink does rewind, and sleeps
	// longer for it.
	std::ofstream script(fFolder + "/default.pa");
	script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << fFolder
		   << "/native\n"
		   << "load-module module-null-sink sink_name=" << SinkName() << " rate=" << SinkRate()
		   << " channels=" << SinkChannels() << (kind == kExactMonitor ? " norewinds=1" : "")
		   << "\n"
		   << "set-default-sink " << SinkName() << "\n";
	// Closing flushes the stream, so a write that fails late still shows in the check below,
	// before a daemon reads a truncated script.
	script.close();
	if (!script) {
		RemoveFolder(fFolder);
		throw std::runtime_error("cannot write the PulseAudio daemon's script");
	}
	// The destructor does not run for an object whose constructor throws, so the folder is removed
	// here. The exception already carries the log's text by then.
	try {
		_Start();
	} catch (...) {
		RemoveFolder(fFolder);
		throw;
	}
}


PulseServer::~PulseServer()
{
	_Stop(SIGTERM);
	RemoveFolder(fFolder);
}


void
PulseServer::Kill()
{
	_Stop(SIGKILL);
}


void
PulseServer::Restart()
{
	// The folder, and with it the script and socket path, stays in place, so clients can reconnect
	// to the same address.
	_Stop(SIGKILL);
	_Start();
}


std::string
PulseServer::Log() const
{
	std::ifstream in(fFolder + "/log");
	std::stringstream content;
	content << in.rdbuf();
	return content.str();
}


void
PulseServer::_Start()
{
	std::vector<std::string> environment = DaemonEnvironment(fFolder);
	std::vector<std::string> arguments = {"pulseaudio", "--daemonize=no", "--system=no", "-n", "-F",
		fFolder + "/default.pa", "--exit-idle-time=-1", "--disallow-module-loading=no",
		"--disallow-exit=no", "--use-pid-file=no", "--realtime=no", "--high-priority=no",
		"--log-target=stderr"};
	// exec wants arrays of char pointers ending in null. These point into the strings of the two
	// vectors above, which must therefore stay alive and unchanged until the fork. Building them
	// beforehand leaves the child little to do before exec.
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(&argument[0]);
	argv.push_back(nullptr);
	std::vector<char*> envp;
	for (std::string& variable : environment)
		envp.push_back(&variable[0]);
	envp.push_back(nullptr);

	int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
	// O_APPEND keeps the earlier daemon's output when Restart() comes through here again, so Log()
	// covers all the runs.
	int log = open((fFolder + "/log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	pid_t test = getpid();
	fPid = fork();
	if (fPid == 0) {
		EndWithTest(test);
		dup2(input, 0);
		dup2(log, 1);
		dup2(log, 2);
		execvpe(argv[0], argv.data(), envp.data());
		_exit(127);
	}
	close(input);
	close(log);
	if (fPid < 0)
		throw std::runtime_error(std::string("cannot start pulseaudio: ") + strerror(errno));

	int64_t deadline = MonotonicNanoseconds() + kAnswerTimeout;
	while (!Answers(fAddress)) {
		int status = 0;
		// The child has ended, perhaps with 127 because exec found no program. waitpid() has
		// reaped it, so fPid is cleared to keep a later _Stop() from signalling a pid that the
		// system may have given to another process.
		if (waitpid(fPid, &status, WNOHANG) == fPid) {
			fPid = -1;
			throw std::runtime_error("pulseaudio ended at its start:\n" + Log());
		}
		if (MonotonicNanoseconds() > deadline) {
			_Stop(SIGKILL);
			throw std::runtime_error("pulseaudio does not answer:\n" + Log());
		}
		Sleep(20000000LL);
	}
}


void
PulseServer::_Stop(int signal)
{
	if (fPid <= 0)
		return;
	kill(fPid, signal);
	int64_t deadline = MonotonicNanoseconds() + kStopTimeout;
	// waitpid() returns 0 while the child still runs, and its pid once it has been reaped. After 5
	// s a daemon that ignores the signal gets SIGKILL, and the blocking wait then collects it.
	while (waitpid(fPid, nullptr, WNOHANG) != fPid) {
		if (MonotonicNanoseconds() > deadline) {
			kill(fPid, SIGKILL);
			waitpid(fPid, nullptr, 0);
			break;
		}
		Sleep(10000000LL);
	}
	fPid = -1;
}


struct MonitorRecorder::State {
	pa_threaded_mainloop* loop = nullptr;
	pa_context* context = nullptr;
	pa_stream* stream = nullptr;
	bool recording = false;
	std::vector<short> samples;
	// A recorded frame and when the sink played it, one for each read.
	struct Anchor {
		int64_t frame;
		int64_t playedAt;
	};
	std::vector<Anchor> anchors;

	~State()
	{
		// Stopping the loop joins its thread, so no callback can touch the stream, the context or
		// this State while they are released below. The loop itself is freed last because the
		// context uses its API.
		if (loop != nullptr)
			pa_threaded_mainloop_stop(loop);
		if (stream != nullptr) {
			pa_stream_disconnect(stream);
			pa_stream_unref(stream);
		}
		if (context != nullptr) {
			pa_context_disconnect(context);
			pa_context_unref(context);
		}
		if (loop != nullptr)
			pa_threaded_mainloop_free(loop);
	}
};


namespace {

void
ContextChanged(pa_context*, void* loop)
{
	pa_threaded_mainloop_signal((pa_threaded_mainloop*)loop, 0);
}


void
StreamChanged(pa_stream*, void* loop)
{
	pa_threaded_mainloop_signal((pa_threaded_mainloop*)loop, 0);
}


void
Read(pa_stream* stream, size_t, void* data)
{
	// Runs on the mainloop's thread with its lock held, which is what protects samples and anchors
	// from Samples(), Stop() and PlayedAt() on the caller's thread.
	MonitorRecorder::State* state = (MonitorRecorder::State*)data;
	const void* bytes = nullptr;
	size_t length = 0;
	while (pa_stream_readable_size(stream) > 0) {
		if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0)
			return;
		int64_t now = MonotonicNanoseconds();
		pa_usec_t latency = 0;
		int negative = 0;
		if (state->recording && bytes != nullptr) {
			int64_t frame = (int64_t)state->samples.size() / PulseServer::SinkChannels();
			if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
				// Latency comes in microseconds with its sign apart. With 3000 and not negative,
				// the frame was played 3000000 ns before now.
				int64_t age = (int64_t)latency * 1000 * (negative ? -1 : 1);
				state->anchors.push_back({frame, now - age});
			}
			const short* first = (const short*)bytes;
			state->samples.insert(state->samples.end(), first, first + length / sizeof(short));
		}
		// The same piece would be returned by the next peek until it is dropped, so this is done
		// even while not recording.
		pa_stream_drop(stream);
	}
}

} // namespace


MonitorRecorder::MonitorRecorder(const PulseServer& server, int64_t fragment) :
	fState(new State)
{
	State& state = *fState;
	state.loop = pa_threaded_mainloop_new();
	state.context = pa_context_new(pa_threaded_mainloop_get_api(state.loop), "monitor-recorder");
	pa_context_set_state_callback(state.context, ContextChanged, state.loop);
	if (pa_context_connect(
			state.context, server.ServerAddress().c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
			< 0
		|| pa_threaded_mainloop_start(state.loop) < 0) {
		// State's destructor releases whatever exists so far: fState is already a complete member,
		// so it is destroyed even though this constructor throws.
		throw std::runtime_error("cannot reach the PulseAudio daemon to record");
	}

	pa_threaded_mainloop_lock(state.loop);
	// The state is checked with the lock held, and wait() gives the lock up only while sleeping,
	// so a change signalled by ContextChanged cannot slip in between. The lock must be released
	// before throwing, because State's destructor stops the loop and must not hold it.
	while (pa_context_get_state(state.context) != PA_CONTEXT_READY) {
		if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(state.context))) {
			pa_threaded_mainloop_unlock(state.loop);
			throw std::runtime_error("cannot reach the PulseAudio daemon to record");
		}
		pa_threaded_mainloop_wait(state.loop);
	}

	pa_sample_spec spec = {
		PA_SAMPLE_S16LE, (uint32_t)PulseServer::SinkRate(), (uint8_t)PulseServer::SinkChannels()};
	state.stream = pa_stream_new(state.context, "monitor", &spec, nullptr);
	pa_stream_set_state_callback(state.stream, StreamChanged, state.loop);
	pa_stream_set_read_callback(state.stream, Read, &state);
	pa_buffer_attr attributes;
	// All bits set is (uint32_t)-1, with which PulseAudio picks its own default for a field. Only
	// fragsize is then chosen: 5000 microseconds at 44100 Hz come to 220 whole frames of 4 bytes,
	// 880 bytes.
	memset(&attributes, 0xff, sizeof(attributes));
	attributes.fragsize = (uint32_t)pa_usec_to_bytes((pa_usec_t)fragment, &spec);
	std::string monitor = PulseServer::MonitorName();
	pa_stream_connect_record(state.stream, monitor.c_str(), &attributes,
		(pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING
			| PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE));
	while (pa_stream_get_state(state.stream) != PA_STREAM_READY) {
		if (!PA_STREAM_IS_GOOD(pa_stream_get_state(state.stream))) {
			pa_threaded_mainloop_unlock(state.loop);
			throw std::runtime_error("cannot record the monitor of " + monitor);
		}
		pa_threaded_mainloop_wait(state.loop);
	}
	// Pieces that arrived before this point were dropped, so frame 0 is the first one stored from
	// here on.
	state.recording = true;
	pa_threaded_mainloop_unlock(state.loop);
}


// Defined here, where State is a complete type, because unique_ptr needs that to delete it.
MonitorRecorder::~MonitorRecorder() {}


std::vector<short>
MonitorRecorder::Samples() const
{
	pa_threaded_mainloop_lock(fState->loop);
	std::vector<short> copy = fState->samples;
	pa_threaded_mainloop_unlock(fState->loop);
	return copy;
}


std::vector<short>
MonitorRecorder::Stop()
{
	// What a client has just finished playing is still on its way through the
	// sink and the monitor's buffers: record on until the sink has been silent
	// for a while, so that the end of what was played is never cut off.
	const size_t quiet = (size_t)PulseServer::SinkRate() / 5 * PulseServer::SinkChannels();
	// quiet is 44100 / 5 * 2 = 17640 samples, or 0.2 s of both channels. Each try counts zeros
	// back from the end; a recording shorter than that cannot pass yet. The lock is released
	// before sleeping so that Read can go on appending, and 300 tries of 10 ms bound the wait to
	// about 3 s.
	for (int tries = 0; tries < 300; tries++) {
		pa_threaded_mainloop_lock(fState->loop);
		const std::vector<short>& samples = fState->samples;
		size_t silent = 0;
		while (silent < samples.size() && silent < quiet
			&& samples[samples.size() - 1 - silent] == 0)
			silent++;
		pa_threaded_mainloop_unlock(fState->loop);
		if (silent >= quiet)
			break;
		usleep(10000);
	}

	pa_threaded_mainloop_lock(fState->loop);
	fState->recording = false;
	std::vector<short> copy = fState->samples;
	pa_threaded_mainloop_unlock(fState->loop);
	return copy;
}


int64_t
MonitorRecorder::PlayedAt(int64_t frame) const
{
	pa_threaded_mainloop_lock(fState->loop);
	int64_t result = -1;
	// The latest read at or before frame: the server's timing of it is the
	// freshest, and the frames after it follow at the sink's rate.
	for (const State::Anchor& anchor : fState->anchors) {
		if (anchor.frame > frame)
			break;
		// Anchors are in ascending frame order, so the last one to get here wins. For an anchor at
		// frame 4410, frame 4851 lies 441 frames later, which adds 10000000 ns.
		result = anchor.playedAt + (frame - anchor.frame) * 1000000000LL / PulseServer::SinkRate();
	}
	pa_threaded_mainloop_unlock(fState->loop);
	return result;
}
