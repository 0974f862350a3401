/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "Player.h"

#include <string.h>

#include "AudioSource.h"
#include "Clock.h"
#include "PlayerController.h"
#include "SoundOutput.h"
#include "MainWindow.h"


namespace {

const char* const kPlayerName = "TuneRider";
const uint32 kPlayerVersion = 0x00010000;

// The longest the player waits for news from the output and the keys.
const int64 kLongestWait = 20000000LL;
// The longest it sleeps to a block's time, the server's news left waiting:
// longer than a block of the default size, short enough for a quit key.
const int64 kLongestSleep = 50000000LL;

// Blocks of a file read and analysed in one go at playback pace without
// sound, 3 s at 44.1 kHz: one wake-up in that many does the decoding and the
// transforms, with their tables warm.
const int32 kAheadBlocks = 128;

// The most the player keeps written but unheard. A sink whose own latency
// comes on top of the stream's buffer (a network or Bluetooth sink) holds
// more than the buffer says; beyond this, blocks are handed before they
// are heard rather than the sound starved.
const int32 kMostQueuedSeconds = 30;

// How often a server that went away is looked for while playing on without.
const int64 kLookForServerEvery = kNanosecondsPerSecond;


// A song's last block, shorter than the others, is handed over whole, its
// end silent.
void
PadBlock(short* block, int32 frames, int32 blockFrames, int32 channels)
{
	if (frames < blockFrames) {
		memset(block + (size_t)frames * channels, 0,
			(size_t)(blockFrames - frames) * channels * sizeof(short));
	}
}

} // namespace


Player::Player(const PlayerOptions& options, MainWindow* window,
	PlayerController* controller, const ProblemReporter& report)
	:
	fOptions(options),
	fWindow(window),
	fController(controller),
	fReport(report),
	fDescriptor(nullptr),
	fOps(nullptr),
	fInstance(nullptr),
	fReloadRequested(false),
	fBlocksHanded(0),
	fPaused(false),
	fClock(new ClockOutput),
	fOutput(fClock.get()),
	fOutputStart(0),
	fSoundLost(false),
	fLookForServerAt(0),
	fQueueFirst(0),
	fQueued(0),
	fWritten(0)
{
	static const std::atomic<bool> kNeverStopped(false);
	if (fOptions.stop == nullptr)
		fOptions.stop = &kNeverStopped;
	fInfo.controller = controller;
	fInfo.player_name = kPlayerName;
	fInfo.player_version = kPlayerVersion;
}


Player::~Player()
{
	Detach();
}


bool
Player::Stopped() const
{
	return fOptions.stop != nullptr && fOptions.stop->load();
}


bool
Player::Attach(const PluginDescriptor* descriptor, const std::string& file)
{
	void* instance = nullptr;
	const PluginOps* ops
		= descriptor->create(&instance, kPlayerName, file.c_str(), kPlayerVersion, &fInfo);
	std::string problem;
	if (ops == nullptr)
		problem = "made no instance";
	else if (!CheckOperations(ops, &problem))
		descriptor->destroy(nullptr, instance);
	if (!problem.empty()) {
		fReport(file, problem);
		return false;
	}
	fDescriptor = descriptor;
	fOps = ops;
	fInstance = instance;
	fAddOnFile = file;
	return true;
}


void
Player::Detach()
{
	if (fDescriptor == nullptr)
		return;
	fDescriptor->destroy(nullptr, fInstance);
	fDescriptor = nullptr;
	fOps = nullptr;
	fInstance = nullptr;
}


void
Player::TogglePause()
{
	bool paused = !fPaused.load();
	fPaused.store(paused);
	fWindow->SetPaused(paused);
	Wake();
}


void
Player::Wake()
{
	fOutput.load()->Wake();
}


bool
Player::Play(AudioSource& source, const std::string& name)
{
	fPlaying = name;
	_TellSongChange(source);
	double total = source.TotalFrames() >= 0
		? (double)source.TotalFrames() / source.SampleRate() : -1;
	fWindow->SetProgress(fBlocksHanded, 0, total);

	_Open(source, name);
	bool read = _PlayThrough(source, total);
	fOutput.load()->Close();
	if (!read) {
		fReport(name, source.Error());
		return false;
	}
	return true;
}


// The sound when there is one and it takes the song, else the clock: at
// playback pace, or as fast as the source reads.
void
Player::_Open(AudioSource& source, const std::string& name)
{
	int32 blockFrames = fOptions.blockFrames;
	SoundOutput* sound = fOptions.sound;
	ClockOutputOptions clock;
	clock.realtime = fOptions.realtime || sound != nullptr;
	// The blocks of a file are known ahead, so at playback pace they are
	// read and analysed in batches: a block that waits for its time leaves
	// the processor idle, and what ran before it goes cold. A live source is
	// handed on as it comes, and without an add-on nothing is analysed.
	clock.batched = clock.realtime && !source.Live() && fOps != nullptr;
	clock.depth = clock.batched ? (int64)kAheadBlocks * blockFrames
		: clock.realtime ? 2 * (int64)blockFrames : blockFrames;
	clock.refillBelow = blockFrames;
	clock.liveLead = source.Live() ? blockFrames : 0;
	fClock->SetOptions(clock);
	fOutputStart = 0;

	if (sound != nullptr && fSoundLost && MonotonicNanoseconds() >= fLookForServerAt) {
		std::string problem;
		fLookForServerAt = MonotonicNanoseconds() + kLookForServerEvery;
		if (sound->Reconnect(&problem))
			fSoundLost = false;
	}
	if (sound != nullptr && !fSoundLost) {
		std::string problem;
		if (sound->Open(source.SongName(), source.SampleRate(), source.Channels(), &problem)) {
			fOutput.store(sound);
			return;
		}
		if (sound->Failed()) {
			fSoundLost = true;
			fLookForServerAt = MonotonicNanoseconds() + kLookForServerEvery;
			fReport("sound", problem + "; playing on without sound");
		} else
			fReport(name, problem + "; playing without sound");
	}
	std::string none;
	fClock->Open(source.SongName(), source.SampleRate(), source.Channels(), &none);
	fOutput.store(fClock.get());
}


// The one way a song plays, whatever the output: blocks are read and
// written as far ahead as the output takes them, and each goes to the add-on
// once the output says its first frame is heard. Allocates nothing per
// block: the queue's storage is made per song.
bool
Player::_PlayThrough(AudioSource& source, double total)
{
	int32 rate = source.SampleRate();
	int32 channels = source.Channels();
	int32 blockFrames = fOptions.blockFrames;
	fWritten = 0;
	_PrepareQueue(fOutput.load()->BufferFrames());

	SoundOutput* current = nullptr;
	SoundOutput::read_pattern pattern = SoundOutput::READ_AS_HEARD;
	bool hold = false;
	int64 room = blockFrames;
	int64 halfBuffer = 0;
	bool ended = false;
	bool readFailed = false;
	bool paused = false;
	int64 heard = 0;
	int64 shownSecond = 0;
	while (!Stopped()) {
		SoundOutput* output = fOutput.load();
		if (output != current) {
			current = output;
			pattern = current->ReadPattern();
			source.SetReadAhead(pattern == SoundOutput::READ_AS_HEARD);
			// Nobody waits between the blocks of a file at full speed: the
			// window may write in large pieces.
			bool holdNow = pattern == SoundOutput::READ_AT_ONCE && !source.Live();
			if (holdNow != hold) {
				hold = holdNow;
				fWindow->HoldOutput(hold);
			}
			int64 buffer = current->BufferFrames();
			room = buffer / 2 < blockFrames ? buffer / 2 : blockFrames;
			if (room < 1)
				room = 1;
			// A server asks for more by the time half its buffer is played.
			halfBuffer = current == fClock.get() ? 0 : FramesToNanoseconds(buffer / 2, rate);
			paused = false;
			if (ended)
				current->Drain();
		}
		if (fPaused.load() != paused) {
			paused = !paused;
			current->Pause(paused);
		}
		if (current->Failed()) {
			fSoundLost = true;
			fLookForServerAt = MonotonicNanoseconds() + kLookForServerEvery;
			fReport("sound", current->Problem() + "; playing on without sound");
			ClockOutputOptions clock;
			clock.depth = 2 * (int64)blockFrames;
			clock.refillBelow = blockFrames;
			clock.liveLead = source.Live() ? blockFrames : 0;
			fClock->SetOptions(clock);
			std::string none;
			fClock->Open(source.SongName(), rate, channels, &none);
			_HandOver(fClock.get());
			continue;
		}
		if (fSoundLost && current == fClock.get() && fOptions.sound != nullptr
			&& MonotonicNanoseconds() >= fLookForServerAt) {
			_LookForServer(source);
			if (fOutput.load() != current)
				continue;
		}

		if (fReloadRequested.load(std::memory_order_relaxed))
			_Reload(source);

		heard = fOutputStart + current->Heard();
		bool drained = ended && current->Drained();
		while (fQueued > 0
			&& (fQueue[fQueueFirst].start <= heard || drained || !fOptions.handWhenHeard)) {
			_Hand(fQueueFirst, source, total);
			shownSecond = fQueue[fQueueFirst].start / rate;
			fQueueFirst = (fQueueFirst + 1) % fQueue.size();
			fQueued--;
		}
		if (drained)
			break;

		if (!ended && !paused && current->Writable() >= room) {
			if (fQueued == fQueue.size() && !_GrowQueue(rate)) {
				// Held as long as the player keeps anything: this one goes
				// unheard rather than the sound waiting for it.
				_Hand(fQueueFirst, source, total);
				fQueueFirst = (fQueueFirst + 1) % fQueue.size();
				fQueued--;
			}
			size_t slot = (fQueueFirst + fQueued) % fQueue.size();
			short* samples = _Samples(slot);
			int32 frames = source.Read(samples, blockFrames);
			if (frames <= 0) {
				if (frames < 0 && Stopped())
					break;
				// What was read before an error still plays to its end.
				readFailed = frames < 0;
				ended = true;
				current->Drain();
				continue;
			}
			// A block the sound did not take stays queued: the output that
			// takes over from a failed one is given it again.
			current->Write(samples, frames);
			PadBlock(samples, frames, blockFrames, channels);
			QueuedBlock& block = fQueue[slot];
			block.frames = frames;
			block.start = fWritten;
			// A replayed spectrum is the source's for one block only.
			block.replayed = source.Spectrum() != nullptr;
			if (block.replayed)
				memcpy(_Replayed(slot), source.Spectrum(), kReplayMagnitudes * sizeof(uint16));
			block.analysed = !block.replayed && pattern == SoundOutput::READ_IN_BATCHES;
			if (block.analysed) {
				memcpy(_Analysis(slot),
					fController->Analyzer().Analyze(samples, frames, channels, rate),
					SpectrumAnalyzer::kMagnitudeCount * sizeof(uint16));
			}
			fWritten += frames;
			fQueued++;
			continue;
		}

		// A block longer than a second (a rate of a few hertz) is heard for
		// long: the played time moves on meanwhile.
		if (heard / rate > shownSecond) {
			shownSecond = heard / rate;
			fWindow->SetProgress(fBlocksHanded, (double)heard / rate, total);
		}
		// With a block to hand, the player sleeps to its time and takes the
		// server's news then: the server asks for a block at a time, so one
		// wake-up hands a block and writes the next, where each request and
		// timing reply would wake it too. Never longer than half the stream's
		// buffer, which is when the server would ask at the latest, nor than
		// a quit key may wait to be seen.
		if (fQueued > 0 && !paused) {
			int64 sleep = FramesToNanoseconds(fQueue[fQueueFirst].start - heard, rate);
			if (halfBuffer > 0 && halfBuffer < sleep)
				sleep = halfBuffer;
			current->Sleep(sleep < kLongestSleep ? sleep : kLongestSleep);
		} else {
			// The song's end, or news from the output.
			int64 wait = kLongestWait;
			int64 left = FramesToNanoseconds(fWritten - heard, rate);
			if (ended && !paused && left > 0 && left < wait)
				wait = left;
			current->Wait(wait);
		}
	}
	if (hold)
		fWindow->HoldOutput(false);
	if (!readFailed) {
		int64 played = heard < fWritten ? heard : fWritten;
		fWindow->SetProgress(fBlocksHanded, (double)played / rate, total);
	}
	return !readFailed;
}


void
Player::RequestReload()
{
	fReloadRequested.store(true);
	Wake();
}


// Between two blocks, quick enough that the sound, written ahead, plays on.
// The new instance is told the song, so that its title is right.
void
Player::_Reload(AudioSource& source)
{
	fReloadRequested.store(false);
	const PluginDescriptor* descriptor = fDescriptor;
	if (descriptor == nullptr)
		return;
	std::string file = fAddOnFile;
	Detach();
	if (!Attach(descriptor, file))
		return;
	fOps->file_change(fInstance, source.SongName().c_str(), fPlaying.c_str());
	if (fOptions.reattached)
		fOptions.reattached();
}


// The song change, for the add-on and the window alike.
void
Player::_TellSongChange(AudioSource& source)
{
	if (fOps != nullptr)
		fOps->file_change(fInstance, source.SongName().c_str(), fPlaying.c_str());
	fWindow->SongChanged(source.SongName().c_str());
}


void
Player::_Hand(size_t slot, AudioSource& source, double total)
{
	const QueuedBlock& block = fQueue[slot];
	int32 rate = source.SampleRate();
	int32 channels = source.Channels();
	fBlocksHanded++;
	fWindow->SetProgress(fBlocksHanded, (double)block.start / rate, total);
	// A live source's song may change as it plays; the block that follows
	// shows it.
	if (source.TakeSongChange())
		_TellSongChange(source);
	if (fOps != nullptr) {
		short* samples = _Samples(slot);
		fController->SetBlock(samples, block.frames, channels, rate,
			block.replayed ? _Replayed(slot) : nullptr,
			block.analysed ? _Analysis(slot) : nullptr);
		filter_info info = {rate, channels, block.frames};
		fOps->filter(fInstance, samples, block.frames * channels, &info);
		fController->SetBlock(nullptr, 0, 0, 0);
	}
}


// Another output takes the song over where it is heard: what was written
// and not heard yet is written to it again.
void
Player::_HandOver(SoundOutput* to)
{
	SoundOutput* from = fOutput.load();
	if (from != to)
		from->Close();
	fOutputStart = fQueued > 0 ? fQueue[fQueueFirst].start : fWritten;
	for (size_t i = 0; i < fQueued; i++) {
		size_t slot = (fQueueFirst + i) % fQueue.size();
		to->Write(_Samples(slot), fQueue[slot].frames);
	}
	fOutput.store(to);
}


void
Player::_LookForServer(AudioSource& source)
{
	fLookForServerAt = MonotonicNanoseconds() + kLookForServerEvery;
	SoundOutput* sound = fOptions.sound;
	std::string problem;
	if (!sound->Reconnect(&problem))
		return;
	// A server that came back but will not play this song tries again with
	// the next.
	if (!sound->Open(source.SongName(), source.SampleRate(), source.Channels(), &problem))
		return;
	fSoundLost = false;
	_HandOver(sound);
}


void
Player::_PrepareQueue(int64 bufferFrames)
{
	// Room for what the output holds twice over: a sink's own delay may come
	// on top of the stream's buffer, and the queue must never be what
	// starves the sound.
	int32 blockFrames = fOptions.blockFrames;
	size_t blocks = (size_t)(2 * ((bufferFrames + blockFrames - 1) / blockFrames) + 4);
	if (fQueue.size() < blocks) {
		fQueue.resize(blocks);
		fQueueSamples.resize(blocks * blockFrames * 2);
		fQueueReplayed.resize(blocks * kReplayMagnitudes);
		fQueueAnalyses.resize(blocks * SpectrumAnalyzer::kMagnitudeCount);
	}
	fQueueFirst = 0;
	fQueued = 0;
}


// The output takes more than the queue holds: the queue doubles, up to what
// the player keeps at most. Happens while a song learns how much its sink
// holds, never once it plays steadily.
bool
Player::_GrowQueue(int32 rate)
{
	int32 blockFrames = fOptions.blockFrames;
	size_t most = (size_t)kMostQueuedSeconds * rate / blockFrames + 4;
	size_t size = fQueue.size();
	if (size >= most)
		return false;
	size_t grown = size * 2 < most ? size * 2 : most;
	std::vector<QueuedBlock> queue(grown);
	std::vector<short> samples(grown * blockFrames * 2);
	std::vector<uint16> replayed(grown * kReplayMagnitudes);
	std::vector<uint16> analyses(grown * SpectrumAnalyzer::kMagnitudeCount);
	for (size_t i = 0; i < fQueued; i++) {
		size_t slot = (fQueueFirst + i) % size;
		queue[i] = fQueue[slot];
		memcpy(samples.data() + i * blockFrames * 2, _Samples(slot),
			(size_t)blockFrames * 2 * sizeof(short));
		memcpy(replayed.data() + i * kReplayMagnitudes, _Replayed(slot),
			kReplayMagnitudes * sizeof(uint16));
		memcpy(analyses.data() + i * SpectrumAnalyzer::kMagnitudeCount, _Analysis(slot),
			SpectrumAnalyzer::kMagnitudeCount * sizeof(uint16));
	}
	fQueue.swap(queue);
	fQueueSamples.swap(samples);
	fQueueReplayed.swap(replayed);
	fQueueAnalyses.swap(analyses);
	fQueueFirst = 0;
	return true;
}


short*
Player::_Samples(size_t slot)
{
	return fQueueSamples.data() + slot * fOptions.blockFrames * 2;
}


uint16*
Player::_Replayed(size_t slot)
{
	return fQueueReplayed.data() + slot * kReplayMagnitudes;
}


uint16*
Player::_Analysis(size_t slot)
{
	return fQueueAnalyses.data() + slot * SpectrumAnalyzer::kMagnitudeCount;
}
