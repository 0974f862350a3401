/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "Player.h"

#include <string.h>
#include <time.h>

#include "AudioSource.h"
#include "Clock.h"
#include "Pacer.h"
#include "PlayerController.h"
#include "SoundOutput.h"
#include "MainWindow.h"


namespace {

const char* const kPlayerName = "TuneRider";
const uint32 kPlayerVersion = 0x00010000;

// The longest the player sleeps between looks at the sound and the keys.
const int64 kLongestWait = 20000000LL;
// The longest it sleeps to a block's time, the server's news left waiting:
// longer than a block of the default size, short enough for a quit key.
const int64 kLongestSleep = 50000000LL;

// Blocks of a file read and analysed in one go at playback pace, 3 s at
// 44.1 kHz: one wake-up in that many does the decoding and the transforms,
// with their tables warm. The source itself is then asked to read no further
// ahead than each block.
const int32 kAheadBlocks = 128;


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
	// Two channels at most reach the filter, so one buffer serves every source.
	fBlock((size_t)options.blockFrames * 2, 0),
	fBlocksHanded(0),
	fPaused(false),
	fSoundLost(false),
	fQueueFirst(0),
	fQueued(0)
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
	if (fOptions.sound != nullptr)
		fOptions.sound->Wake();
}


bool
Player::Play(AudioSource& source, const std::string& name)
{
	fPlaying = name;
	if (fOps != nullptr)
		fOps->file_change(fInstance, source.SongName().c_str(), name.c_str());
	fWindow->SongChanged(source.SongName().c_str());

	int32 rate = source.SampleRate();
	double total = source.TotalFrames() >= 0 ? (double)source.TotalFrames() / rate : -1;
	fWindow->SetProgress(fBlocksHanded, 0, total);

	play_result result;
	SoundOutput* sound = fSoundLost ? nullptr : fOptions.sound;
	std::string problem;
	if (sound != nullptr && sound->Open(source.SongName(), rate, source.Channels(), &problem)) {
		int64 written = 0;
		int64 heard = 0;
		result = _PlayHeard(source, total, &written, &heard);
		sound->Close();
		if (result == PLAY_SOUND_LOST) {
			fSoundLost = true;
			fReport("sound", sound->Problem() + "; playing on without sound");
			// What was written but not heard yet is shown at playback pace
			// from here, then the rest of the song follows.
			Pacer pacer(true);
			pacer.Start();
			for (; fQueued > 0 && !Stopped(); fQueued--) {
				QueuedBlock& queued = fQueue[fQueueFirst];
				fQueueFirst = (fQueueFirst + 1) % fQueue.size();
				if (!_WaitWhilePaused(&pacer)
					|| !pacer.WaitUntil(queued.start - heard, rate, *fOptions.stop))
					break;
				_Hand(queued.samples, queued.frames, source, queued.spectrum, queued.start,
					total);
			}
			fQueued = 0;
			result = Stopped() ? PLAY_DONE : _PlayPaced(source, total, pacer, written - heard,
				written);
		}
	} else {
		if (sound != nullptr) {
			if (sound->Failed()) {
				fSoundLost = true;
				fReport("sound", problem + "; playing on without sound");
			} else
				fReport(name, problem + "; playing without sound");
		}
		// A live source is read ahead of its deadline, so that a block it
		// makes the player wait for goes out when it comes.
		Pacer pacer(fOptions.realtime || sound != nullptr,
			source.Live() ? fOptions.blockFrames : 0);
		pacer.Start();
		result = _PlayPaced(source, total, pacer, 0, 0);
	}
	if (result == PLAY_READ_FAILED) {
		fReport(name, source.Error());
		return false;
	}
	return true;
}


void
Player::_Hand(short* block, int32 frames, AudioSource& source, const uint16* spectrum,
	int64 position, double total, const uint16* analysed)
{
	int32 rate = source.SampleRate();
	int32 channels = source.Channels();
	fBlocksHanded++;
	fWindow->SetProgress(fBlocksHanded, (double)position / rate, total);
	// A live source's song may change as it plays; the block that follows
	// shows it.
	if (fOps != nullptr && source.TakeSongChange())
		fOps->file_change(fInstance, source.SongName().c_str(), fPlaying.c_str());
	if (fOps != nullptr) {
		fController->SetBlock(block, frames, channels, rate, spectrum, analysed);
		filter_info info = {rate, channels, frames};
		fOps->filter(fInstance, block, frames * channels, &info);
		fController->SetBlock(nullptr, 0, 0, 0);
	}
}


bool
Player::_WaitWhilePaused(Pacer* pacer)
{
	if (!fPaused.load())
		return !Stopped();
	int64 pausedAt = MonotonicNanoseconds();
	while (fPaused.load() && !Stopped()) {
		timespec nap = {0, (long)kLongestWait};
		nanosleep(&nap, nullptr);
	}
	if (pacer != nullptr)
		pacer->Postpone(MonotonicNanoseconds() - pausedAt);
	return !Stopped();
}


void
Player::_PrepareQueue(int64 bufferFrames)
{
	// Room for what the server holds twice over: the sink's own delay may
	// come on top of the stream's buffer, and the queue must never be what
	// starves the sound.
	int64 blocks = 2 * (bufferFrames + fOptions.blockFrames - 1) / fOptions.blockFrames + 4;
	size_t values = (size_t)blocks * fOptions.blockFrames * 2;
	if (fQueueStorage.size() < values)
		fQueueStorage.resize(values);
	fQueue.resize(blocks);
	// A replayed spectrum is read a frame at a time into the source's own
	// buffer, so each queued block keeps a copy of its frame.
	if (fQueueSpectra.size() < (size_t)blocks * kReplayMagnitudes)
		fQueueSpectra.resize((size_t)blocks * kReplayMagnitudes);
	for (int64 i = 0; i < blocks; i++) {
		fQueue[i].samples = fQueueStorage.data() + (size_t)i * fOptions.blockFrames * 2;
		fQueue[i].spectrumCopy = fQueueSpectra.data() + (size_t)i * kReplayMagnitudes;
	}
	fQueueFirst = 0;
	fQueued = 0;
}


// Blocks are written to the sound as far ahead as its buffer reaches, and
// each goes to the add-on once the server's timing says its first frame is
// heard. Allocates nothing per block: the queue's storage is made per song.
Player::play_result
Player::_PlayHeard(AudioSource& source, double total, int64* written, int64* heard)
{
	SoundOutput* sound = fOptions.sound;
	int32 rate = source.SampleRate();
	int32 channels = source.Channels();
	int64 buffer = sound->BufferFrames();
	_PrepareQueue(buffer);
	// Blocks are read as the server takes them, a wait between each.
	source.SetReadAhead(true);
	// A block goes out when the server has room for it, or while the clock
	// says the buffer is not full: a stream waits for a full buffer before it
	// starts, which blocks alone might not make up.
	int64 room = buffer / 2 < fOptions.blockFrames ? buffer / 2 : fOptions.blockFrames;
	if (room < 1)
		room = 1;
	// The server asks for more by the time half its buffer is played.
	int64 halfBuffer = FramesToNanoseconds(buffer / 2, rate);

	bool ended = false;
	bool readFailed = false;
	bool paused = false;
	while (!Stopped()) {
		if (fPaused.load() != paused) {
			paused = !paused;
			sound->Pause(paused);
		}
		if (sound->Failed())
			return PLAY_SOUND_LOST;
		*heard = sound->Heard();
		bool drained = ended && sound->Drained();
		while (fQueued > 0
			&& (fQueue[fQueueFirst].start <= *heard || drained || !fOptions.handWhenHeard)) {
			QueuedBlock& queued = fQueue[fQueueFirst];
			_Hand(queued.samples, queued.frames, source, queued.spectrum, queued.start, total);
			fQueueFirst = (fQueueFirst + 1) % fQueue.size();
			fQueued--;
		}
		if (drained)
			break;

		if (!ended && !paused && fQueued < fQueue.size()
			&& (sound->Writable() >= room || *written - *heard < buffer)) {
			QueuedBlock& slot = fQueue[(fQueueFirst + fQueued) % fQueue.size()];
			int32 frames = source.Read(slot.samples, fOptions.blockFrames);
			if (frames <= 0) {
				if (frames < 0 && Stopped())
					break;
				// What was read before an error still plays to its end.
				readFailed = frames < 0;
				ended = true;
				sound->Drain();
				continue;
			}
			if (!sound->Write(slot.samples, frames))
				continue;
			PadBlock(slot.samples, frames, fOptions.blockFrames, channels);
			slot.frames = frames;
			slot.start = *written;
			slot.spectrum = nullptr;
			if (source.Spectrum() != nullptr) {
				memcpy(slot.spectrumCopy, source.Spectrum(), kReplayMagnitudes * sizeof(uint16));
				slot.spectrum = slot.spectrumCopy;
			}
			*written += frames;
			fQueued++;
			continue;
		}

		// With a block to hand, the player sleeps to its time and takes the
		// server's news then: the server asks for a block at a time, so one
		// wake-up hands a block and writes the next, where each request and
		// timing reply would wake it too. Never longer than half the stream's
		// buffer, which is when the server would ask at the latest, nor than
		// a quit key may wait to be seen.
		if (fQueued > 0 && !paused) {
			int64 sleep = FramesToNanoseconds(fQueue[fQueueFirst].start - *heard, rate);
			if (halfBuffer > 0 && halfBuffer < sleep)
				sleep = halfBuffer;
			sound->Sleep(sleep < kLongestSleep ? sleep : kLongestSleep);
		} else
			sound->Wait(kLongestWait);
	}
	fWindow->SetProgress(fBlocksHanded, (double)*heard / rate, total);
	return readFailed ? PLAY_READ_FAILED : PLAY_DONE;
}


void
Player::_PrepareAhead()
{
	size_t blocks = kAheadBlocks;
	fAheadStorage.resize(blocks * fOptions.blockFrames * 2);
	fAheadSpectra.resize(blocks * kReplayMagnitudes);
	fAheadAnalyses.resize(blocks * SpectrumAnalyzer::kMagnitudeCount);
}


// Without sound, blocks go at the pace the pacer keeps (or at once). paced is
// where the pacer's clock stands in the song, position where the song is.
Player::play_result
Player::_PlayPaced(AudioSource& source, double total, Pacer& pacer, int64 paced,
	int64 position)
{
	// A block that waits for its time leaves the processor idle, and what
	// ran before it goes cold; the blocks of a file are known ahead, so they
	// are read and analysed in batches instead. A live source is handed on
	// as it comes, and a run at full speed keeps everything warm anyway.
	if (pacer.Realtime() && !source.Live() && fOps != nullptr) {
		source.SetReadAhead(false);
		return _PlayPacedAhead(source, total, pacer, paced, position);
	}
	source.SetReadAhead(pacer.Realtime());

	int32 rate = source.SampleRate();
	int32 channels = source.Channels();
	// Nobody waits between the blocks of a file at full speed: the window may
	// write in large pieces.
	bool hold = !pacer.Realtime() && !source.Live();
	if (hold)
		fWindow->HoldOutput(true);
	play_result result = PLAY_DONE;
	// The per-block path allocates nothing: the block buffer is the player's,
	// and the analysis works in buffers it made once. Each block is read, then
	// held until the one before it has played.
	while (!Stopped()) {
		short* block = fBlock.data();
		pacer.Reading();
		int32 frames = source.Read(block, fOptions.blockFrames);
		if (frames < 0) {
			if (Stopped())
				break;
			// The song ends when its last block has played, as it would
			// have had the source ended there.
			pacer.WaitUntil(paced, rate, *fOptions.stop);
			result = PLAY_READ_FAILED;
			break;
		}
		if (!_WaitWhilePaused(&pacer) || !pacer.WaitUntil(paced, rate, *fOptions.stop))
			break;
		if (frames == 0)
			break;
		PadBlock(block, frames, fOptions.blockFrames, channels);
		_Hand(block, frames, source, source.Spectrum(), position, total);
		paced += frames;
		position += frames;
	}
	if (hold)
		fWindow->HoldOutput(false);
	if (result == PLAY_DONE)
		fWindow->SetProgress(fBlocksHanded, (double)position / rate, total);
	return result;
}


// At playback pace: a batch of blocks is read, and each analysed as the
// add-on would have it analysed, before the first of them is due; each then
// waits for its time alone. The first batch of a song is its first block, so
// that the first title comes as soon as one block is decoded.
Player::play_result
Player::_PlayPacedAhead(
	AudioSource& source, double total, Pacer& pacer, int64 paced, int64 position)
{
	int32 rate = source.SampleRate();
	int32 channels = source.Channels();
	int32 blockFrames = fOptions.blockFrames;
	if (fAheadStorage.size() < (size_t)kAheadBlocks * blockFrames * 2)
		_PrepareAhead();
	SpectrumAnalyzer& analyzer = fController->Analyzer();

	int32 batch = 1;
	bool ended = false;
	bool readFailed = false;
	while (!ended && !Stopped()) {
		int32 frames[kAheadBlocks];
		const uint16* spectra[kAheadBlocks];
		int32 count = 0;
		for (; count < batch; count++) {
			short* block = fAheadStorage.data() + (size_t)count * blockFrames * 2;
			int32 read = source.Read(block, blockFrames);
			if (read <= 0) {
				readFailed = read < 0 && !Stopped();
				ended = true;
				break;
			}
			PadBlock(block, read, blockFrames, channels);
			frames[count] = read;
			// A replayed spectrum is the source's for one block only.
			spectra[count] = nullptr;
			if (source.Spectrum() != nullptr) {
				uint16* copy = fAheadSpectra.data() + (size_t)count * kReplayMagnitudes;
				memcpy(copy, source.Spectrum(), kReplayMagnitudes * sizeof(uint16));
				spectra[count] = copy;
			} else {
				memcpy(fAheadAnalyses.data() + (size_t)count * SpectrumAnalyzer::kMagnitudeCount,
					analyzer.Analyze(block, read, channels, rate),
					SpectrumAnalyzer::kMagnitudeCount * sizeof(uint16));
			}
		}
		for (int32 i = 0; i < count && !Stopped(); i++) {
			if (!_WaitWhilePaused(&pacer) || !pacer.WaitUntil(paced, rate, *fOptions.stop))
				break;
			short* block = fAheadStorage.data() + (size_t)i * blockFrames * 2;
			const uint16* analysed = spectra[i] != nullptr ? nullptr
				: fAheadAnalyses.data() + (size_t)i * SpectrumAnalyzer::kMagnitudeCount;
			_Hand(block, frames[i], source, spectra[i], position, total, analysed);
			paced += frames[i];
			position += frames[i];
		}
		batch = kAheadBlocks;
	}
	// The song ends when its last block has played, a failed read included.
	if (!Stopped())
		pacer.WaitUntil(paced, rate, *fOptions.stop);
	if (readFailed)
		return PLAY_READ_FAILED;
	fWindow->SetProgress(fBlocksHanded, (double)position / rate, total);
	return PLAY_DONE;
}
