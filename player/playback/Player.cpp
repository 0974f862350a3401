/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "playback/Player.h"

#include <stdlib.h>
#include <ctype.h>
#include <string.h>
#include <unistd.h>

#include "analysis/PlayerController.h"
#include "base/Clock.h"
#include "input/AudioSource.h"
#include "input/Playlist.h"
#include "output/MainWindow.h"
#include "output/SoundOutput.h"


namespace {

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

// Previous goes to the song before only this early in a song; later it
// starts the song again, as players do.
const int64 kRestartAfter = 3000000LL;

// No seek asked for.
const int64 kNoSeek = -1;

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

// A file:// URL of an absolute path, its bytes outside the unreserved
// characters and the separators percent-encoded, as MPRIS and desktops read
// it.
std::string
FileUrl(const std::string& path)
{
	static const char kHex[] = "0123456789ABCDEF";
	std::string url = "file://";
	for (unsigned char c : path) {
		if (isalnum(c) || strchr("/-._~", c) != nullptr)
			url += (char)c;
		else {
			url += '%';
			url += kHex[c >> 4];
			url += kHex[c & 15];
		}
	}
	return url;
}

} // namespace


Player::Player(const PlayerOptions& options, MainWindow* window,
	PlayerController* controller, const ProblemReporter& report)
	:
	fOptions(options),
	fWindow(window),
	fController(controller),
	fReport(report),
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
	fWritten(0),
	fReadSong(0),
	fHeardSong(0),
	fOrder(nullptr),
	fOpener(nullptr),
	fOpened(0),
	fHeardBase(0),
	fRequests(0),
	fQuit(false),
	fSkip(0),
	fSeekBy(0),
	fSeekTo(kNoSeek),
	fVolume(1.0),
	fMuted(false),
	fLoop(false),
	fShuffle(false),
	fPosition(0)
{
	static const std::atomic<bool> kNeverStopped(false);
	if (fOptions.stop == nullptr)
		fOptions.stop = &kNeverStopped;
}


Player::~Player()
{
	Detach();
}


bool
Player::Stopped() const
{
	return (fOptions.stop != nullptr && fOptions.stop->load()) || fQuit.load();
}


bool
Player::Attach(const PluginDescriptor* descriptor, const std::string& file)
{
	const PluginOps* ops = fAddOn.Create(descriptor, fController, file.c_str());
	std::string problem;
	if (ops == nullptr)
		problem = "made no instance";
	else if (!CheckOperations(ops, &problem))
		fAddOn.Destroy();
	if (!problem.empty()) {
		fReport(file, problem);
		return false;
	}
	fAddOnFile = file;
	return true;
}


void
Player::Detach()
{
	fAddOn.Destroy();
}


void
Player::TogglePause()
{
	SetPaused(!fPaused.load());
}


void
Player::SetPaused(bool paused)
{
	if (fPaused.exchange(paused) == paused)
		return;
	fWindow->SetPaused(paused);
	_Request();
}


void
Player::Quit()
{
	fQuit.store(true);
	_Request();
}


void
Player::Next()
{
	fSkip.fetch_add(1);
	_Request();
}


void
Player::Previous()
{
	fSkip.fetch_sub(1);
	_Request();
}


void
Player::SeekBy(int64 microseconds)
{
	fSeekBy.fetch_add(microseconds);
	_Request();
}


void
Player::SeekTo(int64 microseconds)
{
	fSeekBy.store(0);
	fSeekTo.store(microseconds < 0 ? 0 : microseconds);
	_Request();
}


void
Player::SetVolume(double volume)
{
	fVolume.store(volume < 0 ? 0 : volume > 1 ? 1 : volume);
	_Request();
}


void
Player::ToggleMute()
{
	fMuted.store(!fMuted.load());
	_Request();
}


void
Player::SetLoop(bool loop)
{
	fLoop.store(loop);
	_Request();
}


void
Player::SetShuffle(bool shuffle)
{
	fShuffle.store(shuffle);
	_Request();
}


PlaybackState
Player::State() const
{
	PlaybackState state;
	{
		std::lock_guard<std::mutex> lock(fStateLock);
		state = fState;
	}
	// Asked for and not carried out yet is what a second key press steps
	// from: two presses are two steps.
	state.volume = fVolume.load();
	state.muted = fMuted.load();
	return state;
}


int64
Player::Position() const
{
	return fPosition.load();
}


void
Player::_Request()
{
	fRequests.fetch_add(1);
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
	fOrder = nullptr;
	fOpener = nullptr;
	fReadSong = fHeardSong = 0;
	Song& song = fSongs[0];
	song.source = &source;
	song.name = name;
	song.title = source.SongName();
	song.place = 0;
	song.read = 0;
	song.total = source.TotalFrames() >= 0
		? (double)source.TotalFrames() / source.SampleRate() : -1;
	fPlaying = name;
	_TellSongChange(song);
	fWindow->SetProgress(fBlocksHanded, 0, song.total);
	_PublishState();

	_Open(source, name);
	bool read = _PlayThrough();
	fOutput.load()->Close();
	for (int32 slot = 0; slot < kSongs; slot++)
		_ReleaseSong(slot);
	if (!read) {
		fReport(name, source.Error());
		return false;
	}
	return true;
}


int32
Player::PlayList(PlayOrder& order, const SongOpener& open)
{
	fOrder = &order;
	fOpener = &open;
	fOpened = 0;
	fLoop.store(order.Loops());
	fShuffle.store(order.Shuffled());
	fReadSong = fHeardSong = 0;
	if (order.Count() > 0 && _OpenSong(0, true)) {
		Song& song = fSongs[0];
		fPlaying = song.name;
		_TellSongChange(song);
		fWindow->SetProgress(fBlocksHanded, 0, song.total);
		_PublishState();
		_Open(*song.source, song.name);
		_PlayThrough();
		fOutput.load()->Close();
	}
	for (int32 slot = 0; slot < kSongs; slot++)
		_ReleaseSong(slot);
	fOrder = nullptr;
	fOpener = nullptr;
	return fOpened;
}


// Opens the song at the order's place into slot; one that cannot be played
// is passed over, forward or back, once round the list at most.
bool
Player::_OpenSong(int32 slot, bool forward)
{
	Song& song = fSongs[slot];
	_ReleaseSong(slot);
	for (int32 tries = 0; tries < fOrder->Count() && !Stopped(); tries++) {
		std::string name;
		std::unique_ptr<AudioSource> source = (*fOpener)(fOrder->Current(), &name);
		if (source) {
			fOpened++;
			song.owned = std::move(source);
			song.source = song.owned.get();
			song.name = name;
			song.title = song.source->SongName();
			song.place = fOrder->Place();
			song.read = 0;
			song.total = song.source->TotalFrames() >= 0
				? (double)song.source->TotalFrames() / song.source->SampleRate() : -1;
			return true;
		}
		if (!(forward ? fOrder->Next() : fOrder->Previous()))
			break;
	}
	return false;
}


void
Player::_ReleaseSong(int32 slot)
{
	fSongs[slot].owned.reset();
	fSongs[slot].source = nullptr;
}


bool
Player::_SameFormat(const AudioSource& a, const AudioSource& b)
{
	return a.SampleRate() == b.SampleRate() && a.Channels() == b.Channels();
}


// What a remote shows: the heard song, the list, the stream. Made when it
// changes, never per block.
void
Player::_PublishState()
{
	const Song& song = fSongs[fHeardSong];
	PlaybackState state;
	state.status = Stopped() ? PLAYBACK_STOPPED : fPaused.load() ? PLAYBACK_PAUSED
		: PLAYBACK_PLAYING;
	state.index = song.place;
	state.count = fOrder != nullptr ? fOrder->Count() : 1;
	state.volume = fVolume.load();
	state.muted = fMuted.load();
	state.loop = fOrder != nullptr && fOrder->Loops();
	state.shuffle = fOrder != nullptr && fOrder->Shuffled();
	state.canNext = fOrder != nullptr && fOrder->HasNext();
	state.canPrevious = fOrder != nullptr;
	if (song.source != nullptr) {
		AudioSource& source = *song.source;
		state.length = source.TotalFrames() >= 0 && source.SampleRate() > 0
			? source.TotalFrames() * 1000000 / source.SampleRate() : -1;
		state.title = song.title;
		state.artist = source.Artist();
		state.album = source.Album();
		if (source.Path().find("://") != std::string::npos)
			state.url = source.Path();
		else if (!source.Path().empty()) {
			std::string path = source.Path();
			if (path[0] != '/') {
				char* folder = getcwd(nullptr, 0);
				if (folder != nullptr) {
					path = std::string(folder) + "/" + path;
					free(folder);
				}
			}
			state.url = FileUrl(path);
		}
		state.canSeek = source.CanSeek();
	}
	{
		std::lock_guard<std::mutex> lock(fStateLock);
		fState = state;
	}
	if (fOptions.listener != nullptr)
		fOptions.listener->StateChanged();
	// The window shows the song's place in the list and its tags' name.
	std::string shown = state.artist.empty() ? state.title : state.artist + " - " + state.title;
	fWindow->SongPlaying(state.index + 1, state.count, shown.c_str());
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
	clock.batched = clock.realtime && !source.Live() && fAddOn.Made();
	clock.depth = clock.batched ? (int64)kAheadBlocks * blockFrames
		: clock.realtime ? 2 * (int64)blockFrames : blockFrames;
	clock.refillBelow = blockFrames;
	clock.liveLead = source.Live() ? blockFrames : 0;
	fClock->SetOptions(clock);
	fOutputStart = 0;
	fWritten = 0;
	fHeardBase = 0;

	if (sound != nullptr && fSoundLost && MonotonicNanoseconds() >= fLookForServerAt) {
		std::string problem;
		fLookForServerAt = MonotonicNanoseconds() + kLookForServerEvery;
		if (sound->Reconnect(&problem))
			fSoundLost = false;
	}
	if (sound != nullptr && !fSoundLost) {
		std::string problem;
		if (sound->Open(source.SongName(), source.SampleRate(), source.Channels(), source.Live(),
				&problem)) {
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
	fClock->Open(source.SongName(), source.SampleRate(), source.Channels(), source.Live(), &none);
	fOutput.store(fClock.get());
}


// The one way songs play, whatever the output: blocks are read and written
// as far ahead as the output takes them, and each goes to the add-on once
// the output says its first frame is heard. The songs of a list that share
// a rate and channels follow each other in the same stream, so that nothing
// is heard between them; each block knows its song, and the song change is
// told as the first block of the next is heard. Requests are carried out
// between blocks. Allocates nothing per block: the queue's storage is made
// per stream, and songs are opened per song.
bool
Player::_PlayThrough()
{
	AudioSource* source = fSongs[fReadSong].source;
	int32 rate = source->SampleRate();
	int32 channels = source->Channels();
	int32 blockFrames = fOptions.blockFrames;
	_PrepareQueue(fOutput.load()->BufferFrames());

	SoundOutput* current = nullptr;
	SoundOutput::read_pattern pattern = SoundOutput::READ_AS_HEARD;
	bool hold = false;
	int64 room = blockFrames;
	int64 halfBuffer = 0;
	// Nothing more to write to this stream; readDone: the song read is at
	// its end; reopen: the next song, read, waits for a stream of its own.
	bool ended = false;
	bool readDone = false;
	bool reopen = false;
	bool readFailed = false;
	bool paused = false;
	int64 heard = 0;
	int64 shownSecond = 0;
	uint32 requestsSeen = fRequests.load();
	double volume = 1.0;
	bool muted = false;
	bool loop = fLoop.load();
	bool shuffle = fShuffle.load();
	// The first frame written after the last seek, and the song's frame it
	// sought: until that frame is heard, what the sink held before the seek
	// still plays, and the song is where it was sought.
	int64 seekWritten = -1;
	int64 soughtFrame = 0;

	// Everything written and unheard goes, as for a seek: the next block
	// written is the next heard.
	auto dropQueue = [&]() {
		fQueued = 0;
		int64 next = current->Flush();
		fOutputStart = fWritten - next;
		ended = false;
		heard = fWritten;
	};
	// The stream ends where it is heard, and another starts for the song
	// read: one of another rate, or what follows a seek in one.
	auto reopenWith = [&]() {
		current->Close();
		source = fSongs[fReadSong].source;
		rate = source->SampleRate();
		channels = source->Channels();
		_Open(*source, fSongs[fReadSong].name);
		_PrepareQueue(fOutput.load()->BufferFrames());
		current = nullptr;
		ended = false;
		reopen = false;
		heard = 0;
		seekWritten = -1;
	};
	// Songs after the heard one, read already, go: what plays next is
	// chosen afresh.
	auto dropReadAhead = [&]() {
		while (fReadSong != fHeardSong) {
			// A stream's next song read already holds the stream the heard
			// one plays from.
			if (fSongs[fReadSong].source == fSongs[fHeardSong].source)
				fSongs[fHeardSong].owned = std::move(fSongs[fReadSong].owned);
			_ReleaseSong(fReadSong);
			fReadSong = (fReadSong + kSongs - 1) % kSongs;
		}
		if (fOrder != nullptr)
			fOrder->MoveTo(fSongs[fHeardSong].place);
		source = fSongs[fReadSong].source;
		readDone = false;
		reopen = false;
	};
	// Where the heard song is heard, in frames and in microseconds.
	auto heardFrames = [&]() -> int64 {
		int64 frames = heard < seekWritten ? soughtFrame : heard - fHeardBase;
		return frames < 0 ? 0 : frames;
	};
	auto heardInSong = [&]() -> int64 { return heardFrames() * 1000000 / rate; };
	// The heard song from frame on, or the song just skipped to, nothing of
	// which is written yet: its blocks are read again from there. A skip to
	// a song of another rate leaves no stream to flush until the loop takes
	// up the new one.
	auto seek = [&](int64 microseconds, bool skipped) -> bool {
		Song& song = fSongs[skipped ? fReadSong : fHeardSong];
		if (!song.source->CanSeek())
			return false;
		int64 length = song.source->TotalFrames();
		int64 frame = microseconds / 1000000 * rate + microseconds % 1000000 * rate / 1000000;
		if (frame < 0)
			frame = 0;
		if (length >= 0 && frame > length)
			frame = length;
		if (!skipped)
			dropReadAhead();
		if (!song.source->Seek(frame)) {
			// Where it reads is not known now: the song ends here.
			if (current != nullptr)
				dropQueue();
			readDone = true;
			return false;
		}
		song.read = frame;
		if (current != nullptr)
			dropQueue();
		fHeardBase = fWritten - frame;
		fPosition.store(frame * 1000000 / rate);
		seekWritten = fWritten;
		soughtFrame = frame;
		shownSecond = frame / rate;
		return true;
	};
	// Moves to the song after or before the heard one. True when there is
	// none to move to and playback ends, as at the list's end.
	auto skip = [&](int32 by) -> bool {
		if (fOrder == nullptr || (by < 0
			&& (heardInSong() >= kRestartAfter || !fOrder->HasPrevious()))) {
			if (by < 0)
				seek(0, false);
			return by > 0;
		}
		dropReadAhead();
		bool moved = false;
		for (; by > 0; by--)
			moved = fOrder->Next() || moved;
		for (; by < 0; by++)
			moved = fOrder->Previous() || moved;
		if (!moved)
			return true;
		int32 slot = (fHeardSong + 1) % kSongs;
		dropQueue();
		if (!_OpenSong(slot, true))
			return true;
		fReadSong = slot;
		source = fSongs[slot].source;
		source->SetReadAhead(pattern == SoundOutput::READ_AS_HEARD);
		// Its song change comes with its first block heard.
		if (!_SameFormat(*source, *fSongs[fHeardSong].source))
			reopenWith();
		return false;
	};

	while (!Stopped()) {
		SoundOutput* output = fOutput.load();
		if (output != current) {
			current = output;
			pattern = current->ReadPattern();
			source->SetReadAhead(pattern == SoundOutput::READ_AS_HEARD);
			// Nobody waits between the blocks of a file at full speed: the
			// window may write in large pieces.
			bool holdNow = pattern == SoundOutput::READ_AT_ONCE && !source->Live();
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
			_PublishState();
		}
		uint32 requests = fRequests.load();
		if (requests != requestsSeen) {
			requestsSeen = requests;
			bool changed = false;
			if (fVolume.load() != volume || fMuted.load() != muted) {
				volume = fVolume.load();
				muted = fMuted.load();
				current->SetVolume(volume, muted);
				// The numbers stay for the outputs that take over.
				if (fOptions.sound != nullptr && fOptions.sound != current)
					fOptions.sound->SetVolume(volume, muted);
				if (current != fClock.get())
					fClock->SetVolume(volume, muted);
				changed = true;
			}
			if (fOrder != nullptr && (fLoop.load() != loop || fShuffle.load() != shuffle)) {
				// The songs chosen after the one read now follow it.
				loop = fLoop.load();
				shuffle = fShuffle.load();
				fOrder->SetLoop(loop);
				fOrder->SetShuffle(shuffle);
				fSongs[fReadSong].place = fOrder->Place();
				changed = true;
			}
			// A seek asked for with a skip (n, then Right, in one read) is a
			// seek in the song skipped to, from its start.
			int32 songs = fSkip.exchange(0);
			bool skipped = false;
			if (songs != 0) {
				if (skip(songs))
					break;
				skipped = fReadSong != fHeardSong;
				changed = true;
			}
			int64 to = fSeekTo.exchange(kNoSeek);
			int64 by = fSeekBy.exchange(0);
			if (to != kNoSeek || by != 0) {
				int64 target = (to != kNoSeek ? to : skipped ? 0 : heardInSong()) + by;
				if (seek(target < 0 ? 0 : target, skipped)) {
					changed = true;
					if (fOptions.listener != nullptr)
						fOptions.listener->Seeked(fPosition.load());
					fWindow->SetProgress(fBlocksHanded, (double)fPosition.load() / 1000000,
						fSongs[skipped ? fReadSong : fHeardSong].total);
				}
			}
			if (changed)
				_PublishState();
			if (fOutput.load() != current)
				continue;
		}
		if (current->Failed()) {
			fSoundLost = true;
			fLookForServerAt = MonotonicNanoseconds() + kLookForServerEvery;
			fReport("sound", current->Problem() + "; playing on without sound");
			ClockOutputOptions clock;
			clock.depth = 2 * (int64)blockFrames;
			clock.refillBelow = blockFrames;
			clock.liveLead = source->Live() ? blockFrames : 0;
			fClock->SetOptions(clock);
			std::string none;
			fClock->Open(source->SongName(), rate, channels, source->Live(), &none);
			_HandOver(fClock.get());
			continue;
		}
		if (fSoundLost && current == fClock.get() && fOptions.sound != nullptr
			&& MonotonicNanoseconds() >= fLookForServerAt) {
			_LookForServer(*source);
			if (fOutput.load() != current)
				continue;
		}

		if (fReloadRequested.load(std::memory_order_relaxed))
			_Reload();

		heard = fOutputStart + current->Heard();
		bool drained = ended && current->Drained();
		while (fQueued > 0
			&& (fQueue[fQueueFirst].start <= heard || drained || !fOptions.handWhenHeard)) {
			_Hand(fQueueFirst);
			shownSecond = fQueue[fQueueFirst].songFrame / rate;
			fQueueFirst = (fQueueFirst + 1) % fQueue.size();
			fQueued--;
		}
		if (drained) {
			if (!reopen)
				break;
			// The next song's first block, heard, tells its song change.
			reopenWith();
			readDone = false;
			continue;
		}

		// A stream still filling its buffer is not read: its read would wait,
		// and what is queued would not be handed meanwhile.
		if (!ended && !paused && (readDone || !source->Buffering())
			&& current->Writable() >= room) {
			if (readDone) {
				int32 slot = (fReadSong + 1) % kSongs;
				// Short songs fill every slot: the next waits for one.
				if (slot != fHeardSong) {
					readDone = false;
					if (fOrder != nullptr && fOrder->Next() && _OpenSong(slot, true)) {
						fReadSong = slot;
						if (_SameFormat(*fSongs[slot].source, *source)) {
							source = fSongs[slot].source;
							source->SetReadAhead(pattern == SoundOutput::READ_AS_HEARD);
							continue;
						}
						reopen = true;
					}
					ended = true;
					current->Drain();
					continue;
				}
			} else {
				if (fQueued == fQueue.size() && !_GrowQueue(rate)) {
					// Held as long as the player keeps anything: this one goes
					// unheard rather than the sound waiting for it.
					_Hand(fQueueFirst);
					fQueueFirst = (fQueueFirst + 1) % fQueue.size();
					fQueued--;
				}
				size_t slot = (fQueueFirst + fQueued) % fQueue.size();
				short* samples = _Samples(slot);
				int32 frames = source->Read(samples, blockFrames);
				if (frames > 0 && source->TakeNextSong())
					_StreamSongStarts();
				if (frames <= 0) {
					if (frames < 0 && Stopped())
						break;
					// What was read before an error still plays to its end;
					// in a list, the songs after it too.
					if (frames < 0) {
						if (fOrder == nullptr)
							readFailed = true;
						else
							fReport(fSongs[fReadSong].name, source->Error());
					}
					readDone = true;
					if (fOrder == nullptr) {
						ended = true;
						current->Drain();
					}
					continue;
				}
				// A block the sound did not take stays queued: the output that
				// takes over from a failed one is given it again.
				current->Write(samples, frames);
				PadBlock(samples, frames, blockFrames, channels);
				QueuedBlock& block = fQueue[slot];
				block.frames = frames;
				block.start = fWritten;
				block.song = fReadSong;
				block.songFrame = fSongs[fReadSong].read;
				// A replayed spectrum is the source's for one block only.
				block.replayed = source->Spectrum() != nullptr;
				if (block.replayed)
					memcpy(_Replayed(slot), source->Spectrum(), kReplayMagnitudes * sizeof(uint16));
				block.analysed = !block.replayed && pattern == SoundOutput::READ_IN_BATCHES;
				if (block.analysed) {
					memcpy(_Analysis(slot),
						fController->Analyzer().Analyze(samples, frames, channels, rate),
						SpectrumAnalyzer::kMagnitudeCount * sizeof(uint16));
				}
				fWritten += frames;
				fSongs[fReadSong].read += frames;
				fQueued++;
				continue;
			}
		}

		// A block longer than a second (a rate of a few hertz) is heard for
		// long: the played time moves on meanwhile.
		int64 inSong = heardFrames();
		if (inSong / rate > shownSecond) {
			shownSecond = inSong / rate;
			fWindow->SetProgress(fBlocksHanded, (double)inSong / rate,
				fSongs[fHeardSong].total);
		}
		// With a block to hand, the player sleeps to its time and takes the
		// server's news then: one wake-up hands a block and, when the
		// server has asked, writes what it asked for, where each request and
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
		fWindow->SetProgress(fBlocksHanded, (double)(played - fHeardBase) / rate,
			fSongs[fHeardSong].total);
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
// The new instance is told the song heard, so that its title is right.
void
Player::_Reload()
{
	fReloadRequested.store(false);
	const PluginDescriptor* descriptor = fAddOn.Descriptor();
	const Song& song = fSongs[fHeardSong];
	if (descriptor == nullptr)
		return;
	std::string file = fAddOnFile;
	Detach();
	if (!Attach(descriptor, file))
		return;
	if (song.source != nullptr)
		fAddOn.SongChange(song.title.c_str(), fPlaying.c_str());
	if (fOptions.reattached)
		fOptions.reattached();
}


// The song change, for the add-on and the window alike.
void
Player::_TellSongChange(const Song& song)
{
	fAddOn.SongChange(song.title.c_str(), fPlaying.c_str());
	fWindow->SongChanged(song.title.c_str());
}


// The block just read begins the next song of the stream read: it becomes a
// song of its own, in the next slot, which takes the source over, so that
// it is told when its first block is heard and its time counts from there.
// With every slot in play, the song read takes the new title, its time going
// on.
void
Player::_StreamSongStarts()
{
	Song& from = fSongs[fReadSong];
	int32 slot = (fReadSong + 1) % kSongs;
	if (slot == fHeardSong) {
		from.title = from.source->SongName();
		return;
	}
	Song& to = fSongs[slot];
	_ReleaseSong(slot);
	to.owned = std::move(from.owned);
	to.source = from.source;
	to.name = from.name;
	to.title = from.source->SongName();
	to.place = from.place;
	to.total = -1;
	to.read = 0;
	fReadSong = slot;
}


void
Player::_Hand(size_t slot)
{
	const QueuedBlock& block = fQueue[slot];
	// The first block of the next song is heard: its song change comes with
	// it, and the song before is done with.
	if (block.song != fHeardSong) {
		_ReleaseSong(fHeardSong);
		fHeardSong = block.song;
		Song& song = fSongs[fHeardSong];
		fPlaying = song.name;
		_TellSongChange(song);
		_PublishState();
	}
	Song& song = fSongs[fHeardSong];
	AudioSource& source = *song.source;
	int32 rate = source.SampleRate();
	int32 channels = source.Channels();
	fHeardBase = block.start - block.songFrame;
	fPosition.store(block.songFrame * 1000000 / rate);
	fBlocksHanded++;
	fWindow->SetProgress(fBlocksHanded, (double)block.songFrame / rate, song.total);
	fWindow->BlockComing(source.MoreNow());
	// A live source's song may change as it plays; the block that follows
	// shows it.
	if (source.TakeSongChange()) {
		song.title = source.SongName();
		_TellSongChange(song);
		_PublishState();
	}
	if (fAddOn.Made()) {
		short* samples = _Samples(slot);
		fController->SetBlock(samples, block.frames, channels, rate,
			block.replayed ? _Replayed(slot) : nullptr,
			block.analysed ? _Analysis(slot) : nullptr);
		fAddOn.Filter(samples, block.frames, channels, rate);
		fController->SetBlock(nullptr, 0, 0, 0);
	}
	fWindow->BlockHanded();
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
	if (!sound->Open(
			source.SongName(), source.SampleRate(), source.Channels(), source.Live(), &problem))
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
