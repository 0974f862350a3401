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
#include "base/Saturating.h"
#include "input/AudioSource.h"
#include "input/Playlist.h"
#include "output/MainWindow.h"
#include "output/SoundOutput.h"


namespace {

// Blocks of a file read and analysed in one go at playback pace without
// sound, 3 s at 44.1 kHz: one wake-up in that many does the decoding and the
// transforms, with their tables warm.
const int32 kAheadBlocks = 128;

// Previous goes to the song before only this early in a song; later it
// starts the song again, as players do.
const int64 kRestartAfter = 3000000LL;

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


std::string
AbsolutePath(const std::string& path)
{
	if (path[0] == '/')
		return path;
	char* folder = getcwd(nullptr, 0);
	if (folder == nullptr)
		return path;
	std::string absolute = std::string(folder) + "/" + path;
	free(folder);
	return absolute;
}

} // namespace


Player::Player(const PlayerOptions& options, MainWindow* window,
	PlayerController* controller, const ProblemReporter& report)
	:
	fOptions(options),
	fWindow(window),
	fController(controller),
	fReport(report),
	fBlocksHanded(0),
	fClock(new ClockOutput),
	fClockBatched(false),
	fOutput(fClock.get()),
	fOutputStart(0),
	fWait(fClock.get()),
	fSoundLost(false),
	fLookForServerAt(0),
	fQueue(options.blockFrames),
	fWritten(0),
	fReadSong(0),
	fHeardSong(0),
	fOrder(nullptr),
	fOpener(nullptr),
	fOpened(0),
	fHeardBase(0)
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
	return Interrupted() || fRequests.open.load();
}


bool
Player::Interrupted() const
{
	return (fOptions.stop != nullptr && fOptions.stop->load()) || fRequests.quit.load();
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
	SetPaused(!fRequests.paused.load());
}


void
Player::SetPaused(bool paused)
{
	if (fRequests.paused.exchange(paused) == paused)
		return;
	fWindow->SetPaused(paused);
	_Request();
}


void
Player::Quit()
{
	fRequests.quit.store(true);
	_Request();
}


void
Player::Next()
{
	fRequests.skip.fetch_add(1);
	_Request();
}


void
Player::Previous()
{
	fRequests.skip.fetch_sub(1);
	_Request();
}


void
Player::SeekBy(int64 microseconds)
{
	int64 by = fRequests.seekBy.load();
	while (!fRequests.seekBy.compare_exchange_weak(by, SaturatingSum(by, microseconds))) {
	}
	_Request();
}


void
Player::SeekTo(int64 microseconds)
{
	fRequests.seekBy.store(0);
	fRequests.seekTo.store(microseconds < 0 ? 0 : microseconds);
	_Request();
}


void
Player::SetVolume(double volume)
{
	fRequests.volume.store(volume < 0 ? 0 : volume > 1 ? 1 : volume);
	_Request();
}


void
Player::ToggleMute()
{
	fRequests.muted.store(!fRequests.muted.load());
	_Request();
}


void
Player::SetLoop(bool loop)
{
	fRequests.loop.store(loop);
	_Request();
}


void
Player::SetShuffle(bool shuffle)
{
	fRequests.shuffle.store(shuffle);
	_Request();
}


void
Player::Open(const std::string& name)
{
	{
		std::lock_guard<std::mutex> lock(fRequests.openLock);
		fRequests.opened = name;
	}
	// What is opened plays, as a remote's Open means.
	SetPaused(false);
	fRequests.open.store(true);
	_Request();
}


bool
Player::TakeOpened(std::string* name)
{
	if (!fRequests.open.load())
		return false;
	std::lock_guard<std::mutex> lock(fRequests.openLock);
	name->swap(fRequests.opened);
	fRequests.open.store(false);
	return true;
}


PlaybackState
Player::State() const
{
	PlaybackState state;
	{
		std::lock_guard<std::mutex> lock(fPublished.lock);
		state = fPublished.state;
	}
	// Asked for and not carried out yet is what a second key press steps
	// from: two presses are two steps.
	state.volume = fRequests.volume.load();
	state.muted = fRequests.muted.load();
	return state;
}


int64
Player::Position() const
{
	return fPublished.position.load();
}


void
Player::_Request()
{
	fRequests.made.fetch_add(1);
	Wake();
}


void
Player::Wake()
{
	fWait.Wake();
}


bool
Player::Play(AudioSource& source, const std::string& name)
{
	fOrder = nullptr;
	fOpener = nullptr;
	fReadSong = fHeardSong = 0;
	fSkippedTo = -1;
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

	_OpenStream(source, name);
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
	fRequests.loop.store(order.Loops());
	fRequests.shuffle.store(order.Shuffled());
	fReadSong = fHeardSong = 0;
	fSkippedTo = -1;
	if (order.Count() > 0 && _OpenSong(0, true)) {
		Song& song = fSongs[0];
		fPlaying = song.name;
		_TellSongChange(song);
		fWindow->SetProgress(fBlocksHanded, 0, song.total);
		_PublishState();
		_OpenStream(*song.source, song.name);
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
	state.status = Stopped() ? PLAYBACK_STOPPED : fRequests.paused.load() ? PLAYBACK_PAUSED
		: PLAYBACK_PLAYING;
	state.index = song.place;
	state.count = fOrder != nullptr ? fOrder->Count() : 1;
	state.volume = fRequests.volume.load();
	state.muted = fRequests.muted.load();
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
		else if (!source.Path().empty())
			state.url = FileUrl(AbsolutePath(source.Path()));
		if (!source.ArtPath().empty())
			state.artUrl = FileUrl(AbsolutePath(source.ArtPath()));
		state.canSeek = source.CanSeek();
	}
	{
		std::lock_guard<std::mutex> lock(fPublished.lock);
		fPublished.state = state;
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
Player::_OpenStream(AudioSource& source, const std::string& name)
{
	fOutputStart = 0;
	fWritten = 0;
	fHeardBase = 0;
	if (_OpenSound(source, name)) {
		fOutput.store(fOptions.sound);
		return;
	}
	_OpenClock(source, true);
	fOutput.store(fClock.get());
}


// A server that went away is looked for again once its time has come, and
// quietly: only a server that is there and will not take the song is said.
bool
Player::_OpenSound(AudioSource& source, const std::string& name)
{
	SoundOutput* sound = fOptions.sound;
	if (sound == nullptr)
		return false;
	bool lookingAgain = fSoundLost;
	if (lookingAgain) {
		if (MonotonicNanoseconds() < fLookForServerAt)
			return false;
		fLookForServerAt = MonotonicNanoseconds() + kLookForServerEvery;
	}
	std::string problem;
	if (sound->Open(source.SongName(), source.SampleRate(), source.Channels(), source.Live(),
			&problem)) {
		fSoundLost = false;
		return true;
	}
	SoundState state;
	sound->GetState(&state);
	if (lookingAgain && state.failed)
		return false;
	if (state.failed) {
		fSoundLost = true;
		fLookForServerAt = MonotonicNanoseconds() + kLookForServerEvery;
		fReport("sound", problem + "; playing on without sound");
	} else {
		fSoundLost = false;
		fReport(name, problem + "; playing without sound");
	}
	return false;
}


// The clock's options, in one place. The blocks of a file are known ahead,
// so at playback pace they are read and analysed in batches: a block that
// waits for its time leaves the processor idle, and what ran before it goes
// cold. A live source is handed on as it comes, without an add-on nothing
// is analysed, and a clock that takes over from a sound gone keeps to the
// queue the sound had.
void
Player::_OpenClock(const AudioSource& source, bool mayBatch)
{
	int32 blockFrames = fOptions.blockFrames;
	ClockOutputOptions clock;
	clock.realtime = fOptions.realtime || fOptions.sound != nullptr;
	bool batched = mayBatch && clock.realtime && !source.Live() && fAddOn.Made();
	clock.depth = batched ? (int64)kAheadBlocks * blockFrames
		: clock.realtime ? 2 * (int64)blockFrames : blockFrames;
	clock.refillBelow = blockFrames;
	clock.liveLead = source.Live() ? blockFrames : 0;
	fClock->SetOptions(clock);
	fClockOptions = clock;
	fClockBatched = batched;
	std::string none;
	fClock->Open(source.SongName(), source.SampleRate(), source.Channels(), source.Live(), &none);
}


// A song's buffer on a server is refilled a request at a time, seconds' worth
// at most, so it is read in batches too; a live source's blocks come as they
// are played.
Player::read_pattern
Player::_ReadPattern() const
{
	if (fStream.output != fClock.get())
		return fStream.source->Live() ? READ_AS_HEARD : READ_IN_BATCHES;
	if (!fClockOptions.realtime)
		return READ_AT_ONCE;
	return fClockBatched ? READ_IN_BATCHES : READ_AS_HEARD;
}


// Another output takes the song over where it is heard: what was written
// and not heard yet is written to it again.
void
Player::_SwitchOutput(SoundOutput* to)
{
	SoundOutput* from = fOutput.load();
	if (from != to)
		from->Close();
	fOutputStart = fQueue.Count() > 0 ? fQueue.At(fQueue.First()).start : fWritten;
	for (size_t i = 0; i < fQueue.Count(); i++) {
		size_t slot = fQueue.Slot(i);
		to->Write(fQueue.Samples(slot), fQueue.At(slot).frames);
	}
	fOutput.store(to);
}


// A server that comes back but will not play this song is tried again with
// the next.
void
Player::_LookForServer(AudioSource& source)
{
	fLookForServerAt = MonotonicNanoseconds() + kLookForServerEvery;
	SoundOutput* sound = fOptions.sound;
	std::string problem;
	if (!sound->Open(
			source.SongName(), source.SampleRate(), source.Channels(), source.Live(), &problem))
		return;
	fSoundLost = false;
	_SwitchOutput(sound);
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
	_BeginStream();
	while (!Stopped()) {
		_TakeOutput();
		_FollowPause();
		step_result result = _CarryOutRequests();
		if (result == STEP_ON)
			result = _Failover();
		if (result == STEP_ON) {
			if (fRequests.reload.load(std::memory_order_relaxed))
				_Reload();
			result = _HandHeard();
		}
		if (result == STEP_ON)
			result = _Fill();
		if (result == STEP_END)
			break;
		if (result == STEP_ON)
			_Wait();
	}
	_End();
	return !fStream.readFailed;
}


void
Player::_BeginStream()
{
	fStream = Stream();
	fStream.source = fSongs[fReadSong].source;
	fStream.rate = fStream.source->SampleRate();
	fStream.channels = fStream.source->Channels();
	fStream.room = fOptions.blockFrames;
	// What was asked for while the song opened (a key pressed as the player
	// starts) is carried out on the first turn.
	fStream.requestsSeen = fRequests.made.load() - 1;
	fStream.loop = fRequests.loop.load();
	fStream.shuffle = fRequests.shuffle.load();
	SoundState state;
	fOutput.load()->GetState(&state);
	fQueue.Prepare(state.buffer);
}


// The output the stream plays through now, if it changed: how to read for
// it, and how much to write at a time.
void
Player::_TakeOutput()
{
	SoundOutput* output = fOutput.load();
	if (output == fStream.output)
		return;
	Stream& stream = fStream;
	stream.output = output;
	stream.pattern = _ReadPattern();
	stream.source->SetReadAhead(stream.pattern == READ_AS_HEARD);
	// Nobody waits between the blocks of a file at full speed: the window
	// may write in large pieces.
	bool hold = stream.pattern == READ_AT_ONCE && !stream.source->Live();
	if (hold != stream.hold) {
		stream.hold = hold;
		fWindow->HoldOutput(hold);
	}
	SoundState state;
	output->GetState(&state);
	int32 blockFrames = fOptions.blockFrames;
	stream.room = state.buffer / 2 < blockFrames ? state.buffer / 2 : blockFrames;
	if (stream.room < 1)
		stream.room = 1;
	// A server asks for more by the time half its buffer is played.
	stream.halfBuffer
		= output == fClock.get() ? 0 : FramesToNanoseconds(state.buffer / 2, stream.rate);
	stream.paused = false;
	if (stream.status == STREAM_DRAINING || stream.status == STREAM_REOPENING)
		output->Drain();
}


void
Player::_FollowPause()
{
	if (fRequests.paused.load() == fStream.paused)
		return;
	fStream.paused = !fStream.paused;
	fStream.output->Pause(fStream.paused);
	_PublishState();
}


// The remotes' requests, when any came since the last turn. A seek asked for
// with a skip (n, then Right, in one read), or after it before the song
// skipped to is heard, is a seek in that song, from where it will start.
Player::step_result
Player::_CarryOutRequests()
{
	uint32 requests = fRequests.made.load();
	if (requests == fStream.requestsSeen)
		return STEP_ON;
	fStream.requestsSeen = requests;
	bool changed = false;
	if (fRequests.volume.load() != fStream.volume || fRequests.muted.load() != fStream.muted) {
		_ApplyVolume();
		changed = true;
	}
	if (fOrder != nullptr
		&& (fRequests.loop.load() != fStream.loop || fRequests.shuffle.load() != fStream.shuffle)) {
		_ApplyOrder();
		changed = true;
	}
	int32 songs = fRequests.skip.exchange(0);
	if (songs != 0) {
		if (_Skip(songs))
			return STEP_END;
		changed = true;
	}
	int64 to = fRequests.seekTo.exchange(Requests::kNoSeek);
	int64 by = fRequests.seekBy.exchange(0);
	if (to != Requests::kNoSeek || by != 0) {
		int64 target = SaturatingSum(to != Requests::kNoSeek ? to : _PositionInSong(), by);
		if (_Seek(target < 0 ? 0 : target)) {
			changed = true;
			if (fOptions.listener != nullptr)
				fOptions.listener->Seeked(fPublished.position.load());
			fWindow->SetProgress(fBlocksHanded, (double)fPublished.position.load() / 1000000,
				fSongs[fSkippedTo >= 0 ? fSkippedTo : fHeardSong].total);
		}
	}
	if (changed)
		_PublishState();
	return fOutput.load() != fStream.output ? STEP_AGAIN : STEP_ON;
}


// The numbers stay for the outputs that take over.
void
Player::_ApplyVolume()
{
	double volume = fStream.volume = fRequests.volume.load();
	bool muted = fStream.muted = fRequests.muted.load();
	SoundOutput* output = fStream.output;
	output->SetVolume(volume, muted);
	if (fOptions.sound != nullptr && fOptions.sound != output)
		fOptions.sound->SetVolume(volume, muted);
	if (output != fClock.get())
		fClock->SetVolume(volume, muted);
}


// The songs chosen after the one read now follow it.
void
Player::_ApplyOrder()
{
	fStream.loop = fRequests.loop.load();
	fStream.shuffle = fRequests.shuffle.load();
	fOrder->SetLoop(fStream.loop);
	fOrder->SetShuffle(fStream.shuffle);
	fSongs[fReadSong].place = fOrder->Place();
}


// A sound that failed hands the song over to the clock, which looks for the
// server again every little while.
Player::step_result
Player::_Failover()
{
	SoundOutput* output = fStream.output;
	SoundState state;
	output->GetState(&state);
	if (state.failed) {
		fSoundLost = true;
		fLookForServerAt = MonotonicNanoseconds() + kLookForServerEvery;
		fReport("sound", std::string(state.problem) + "; playing on without sound");
		_OpenClock(*fStream.source, false);
		_SwitchOutput(fClock.get());
		return STEP_AGAIN;
	}
	if (fSoundLost && output == fClock.get() && fOptions.sound != nullptr
		&& MonotonicNanoseconds() >= fLookForServerAt) {
		_LookForServer(*fStream.source);
		if (fOutput.load() != output)
			return STEP_AGAIN;
	}
	return STEP_ON;
}


// Every block whose first frame is heard goes to the add-on; all of them
// once the stream played out, and each as it is written when the blocks are
// not to wait for the sound.
Player::step_result
Player::_HandHeard()
{
	Stream& stream = fStream;
	SoundState state;
	stream.output->GetState(&state);
	stream.heard = fOutputStart + state.heard;
	bool ended = stream.status == STREAM_DRAINING || stream.status == STREAM_REOPENING;
	bool drained = ended && state.drained;
	while (fQueue.Count() > 0
		&& (fQueue.At(fQueue.First()).start <= stream.heard || drained
			|| !fOptions.handWhenHeard)) {
		_HandToAddOn(fQueue.First());
		stream.shownSecond = fQueue.At(fQueue.First()).songFrame / stream.rate;
		fQueue.DropFirst();
	}
	if (!drained)
		return STEP_ON;
	if (stream.status == STREAM_DRAINING)
		return STEP_END;
	// The next song's first block, heard, tells its song change.
	_Reopen();
	return STEP_AGAIN;
}


// Writes when the output takes a block: the song read's next one, or the
// next song once it is at its end.
Player::step_result
Player::_Fill()
{
	Stream& stream = fStream;
	if ((stream.status != STREAM_FILLING && stream.status != STREAM_READ) || stream.paused)
		return STEP_ON;
	SoundState state;
	stream.output->GetState(&state);
	if (state.writable < stream.room)
		return STEP_ON;
	// A stream still filling its buffer is not read: its read would wait,
	// and what is queued would not be handed meanwhile.
	if (stream.status == STREAM_FILLING && stream.source->Buffering())
		return STEP_ON;
	return stream.status == STREAM_READ ? _NextSong() : _ReadBlock();
}


// The song read is at its end: the next of the list follows it in the same
// stream when it has the same rate and channels, else once it played out.
// Short songs fill every slot: the next waits for one.
Player::step_result
Player::_NextSong()
{
	Stream& stream = fStream;
	int32 slot = (fReadSong + 1) % kSongs;
	if (slot == fHeardSong)
		return STEP_ON;
	stream.status = STREAM_DRAINING;
	if (fOrder != nullptr && fOrder->Next() && _OpenSong(slot, true)) {
		fReadSong = slot;
		if (_SameFormat(*fSongs[slot].source, *stream.source)) {
			stream.source = fSongs[slot].source;
			stream.source->SetReadAhead(stream.pattern == READ_AS_HEARD);
			stream.status = STREAM_FILLING;
			return STEP_AGAIN;
		}
		stream.status = STREAM_REOPENING;
	}
	stream.output->Drain();
	return STEP_AGAIN;
}


// One block from the song read, written and queued with its spectrum.
Player::step_result
Player::_ReadBlock()
{
	Stream& stream = fStream;
	AudioSource& source = *stream.source;
	if (fQueue.Full() && !fQueue.Grow(stream.rate)) {
		// Held as long as the player keeps anything: this one goes unheard
		// rather than the sound waiting for it.
		_HandToAddOn(fQueue.First());
		fQueue.DropFirst();
	}
	size_t slot = fQueue.Next();
	short* samples = fQueue.Samples(slot);
	int32 blockFrames = fOptions.blockFrames;
	int32 frames = source.Read(samples, blockFrames);
	if (frames > 0 && source.TakeNextSong())
		_StreamSongStarts();
	if (frames <= 0) {
		if (frames < 0 && Stopped())
			return STEP_END;
		// What was read before an error still plays to its end; in a list,
		// the songs after it too.
		if (frames < 0) {
			if (fOrder == nullptr)
				stream.readFailed = true;
			else
				fReport(fSongs[fReadSong].name, source.Error());
		}
		stream.status = STREAM_READ;
		if (fOrder == nullptr) {
			stream.status = STREAM_DRAINING;
			stream.output->Drain();
		}
		return STEP_AGAIN;
	}
	// A block the sound did not take stays queued: the output that takes
	// over from a failed one is given it again.
	stream.output->Write(samples, frames);
	PadBlock(samples, frames, blockFrames, stream.channels);
	BlockQueue::Block& block = fQueue.At(slot);
	block.frames = frames;
	block.start = fWritten;
	block.song = fReadSong;
	block.songFrame = fSongs[fReadSong].read;
	// A replayed spectrum is the source's for one block only.
	block.replayed = source.Spectrum() != nullptr;
	if (block.replayed)
		memcpy(fQueue.Replayed(slot), source.Spectrum(), kReplayMagnitudes * sizeof(uint16));
	block.analysed = !block.replayed && stream.pattern == READ_IN_BATCHES;
	if (block.analysed) {
		memcpy(fQueue.Analysis(slot),
			fController->Analyzer().Analyze(samples, frames, stream.channels, stream.rate),
			SpectrumAnalyzer::kMagnitudeCount * sizeof(uint16));
	}
	fWritten += frames;
	fSongs[fReadSong].read += frames;
	fQueue.Add();
	return STEP_AGAIN;
}


// The played time shown moves on meanwhile; playback/LoopWait says for how
// long.
void
Player::_Wait()
{
	Stream& stream = fStream;
	// A block longer than a second (a rate of a few hertz) is heard for
	// long: the played time moves on meanwhile.
	int64 inSong = _HeardFrames();
	if (inSong / stream.rate > stream.shownSecond) {
		stream.shownSecond = inSong / stream.rate;
		fWindow->SetProgress(fBlocksHanded, (double)inSong / stream.rate,
			fSongs[fHeardSong].total);
	}
	if (fQueue.Count() > 0 && !stream.paused) {
		fWait.ToBlock(stream.output,
			FramesToNanoseconds(fQueue.At(fQueue.First()).start - stream.heard, stream.rate),
			stream.halfBuffer);
		return;
	}
	bool ended = stream.status == STREAM_DRAINING || stream.status == STREAM_REOPENING;
	fWait.ForNews(stream.output,
		ended && !stream.paused ? FramesToNanoseconds(fWritten - stream.heard, stream.rate) : 0);
}


// Everything written and unheard goes, as for a seek: the next block written
// is the next heard.
void
Player::_DropQueue()
{
	fQueue.Clear();
	int64 next = fStream.output->Flush();
	fOutputStart = fWritten - next;
	if (fStream.status == STREAM_DRAINING || fStream.status == STREAM_REOPENING)
		fStream.status = STREAM_FILLING;
	fStream.heard = fWritten;
}


// The stream ends where it is heard, and another starts for the song read:
// one of another rate, or what follows a seek in one.
void
Player::_Reopen()
{
	Stream& stream = fStream;
	stream.output->Close();
	stream.source = fSongs[fReadSong].source;
	stream.rate = stream.source->SampleRate();
	stream.channels = stream.source->Channels();
	_OpenStream(*stream.source, fSongs[fReadSong].name);
	SoundState state;
	fOutput.load()->GetState(&state);
	fQueue.Prepare(state.buffer);
	stream.output = nullptr;
	stream.status = STREAM_FILLING;
	stream.heard = 0;
	stream.seekWritten = -1;
}


// Songs after the heard one, read already, go: what plays next is chosen
// afresh.
void
Player::_DropReadAhead()
{
	fSkippedTo = -1;
	_DropReadAheadAfter(fHeardSong);
}


// The same after slot, which stays.
void
Player::_DropReadAheadAfter(int32 slot)
{
	while (fReadSong != slot) {
		// A stream's next song read already holds the stream the one before
		// plays from.
		if (fSongs[fReadSong].source == fSongs[slot].source)
			fSongs[slot].owned = std::move(fSongs[fReadSong].owned);
		_ReleaseSong(fReadSong);
		fReadSong = (fReadSong + kSongs - 1) % kSongs;
	}
	if (fOrder != nullptr)
		fOrder->MoveTo(fSongs[slot].place);
	fStream.source = fSongs[fReadSong].source;
	if (fStream.status == STREAM_READ)
		fStream.status = STREAM_FILLING;
	else if (fStream.status == STREAM_REOPENING)
		fStream.status = STREAM_DRAINING;
}


// Where the heard song is heard, in frames and in microseconds.
int64
Player::_HeardFrames() const
{
	const Stream& stream = fStream;
	int64 frames = stream.heard < stream.seekWritten ? stream.soughtFrame
		: stream.heard - fHeardBase;
	return frames < 0 ? 0 : frames;
}


int64
Player::_HeardInSong() const
{
	return _HeardFrames() * 1000000 / fStream.rate;
}


// The heard song from frame on, or the song a skip moved to, nothing of which
// is heard yet: its blocks are read again from there. A skip to a song of
// another rate leaves no stream to flush until the loop takes up the new one.
bool
Player::_Seek(int64 microseconds)
{
	Stream& stream = fStream;
	bool skipped = fSkippedTo >= 0;
	Song& song = fSongs[skipped ? fSkippedTo : fHeardSong];
	if (!song.source->CanSeek())
		return false;
	int32 rate = stream.rate;
	int64 length = song.source->TotalFrames();
	int64 frame = SaturatingScale(microseconds, rate, 1000000);
	if (frame < 0)
		frame = 0;
	if (length >= 0 && frame > length)
		frame = length;
	if (skipped)
		_DropReadAheadAfter(fSkippedTo);
	else
		_DropReadAhead();
	if (!song.source->Seek(frame)) {
		// Where it reads is not known now: the song ends here.
		if (stream.output != nullptr)
			_DropQueue();
		stream.status = STREAM_READ;
		return false;
	}
	song.read = frame;
	if (stream.output != nullptr)
		_DropQueue();
	if (skipped)
		fSkippedFrame = frame;
	fHeardBase = fWritten - frame;
	fPublished.position.store(frame * 1000000 / rate);
	stream.seekWritten = fWritten;
	stream.soughtFrame = frame;
	stream.shownSecond = frame / rate;
	return true;
}


// Moves to the song after or before the heard one. True when there is none
// to move to and playback ends, as at the list's end.
bool
Player::_Skip(int32 by)
{
	// A skip before the last one is heard moves on from the song it chose.
	bool pending = fSkippedTo >= 0;
	if (fOrder == nullptr
		|| (by < 0 && (_PositionInSong() >= kRestartAfter || !fOrder->HasPrevious()))) {
		if (by < 0)
			_Seek(0);
		return by > 0;
	}
	if (pending)
		_DropReadAheadAfter(fSkippedTo);
	else
		_DropReadAhead();
	bool moved = false;
	for (; by > 0; by--)
		moved = fOrder->Next() || moved;
	for (; by < 0; by++)
		moved = fOrder->Previous() || moved;
	if (!moved)
		return true;
	int32 slot = pending ? fSkippedTo : (fHeardSong + 1) % kSongs;
	if (fStream.output != nullptr)
		_DropQueue();
	if (!_OpenSong(slot, true))
		return true;
	fReadSong = slot;
	fSkippedTo = slot;
	fSkippedFrame = 0;
	Stream& stream = fStream;
	stream.source = fSongs[slot].source;
	stream.source->SetReadAhead(stream.pattern == READ_AS_HEARD);
	// Its song change comes with its first block heard.
	if (stream.source->SampleRate() != stream.rate || stream.source->Channels() != stream.channels)
		_Reopen();
	return false;
}


// Where in its song playback is, or will start after a skip not heard yet,
// in microseconds.
int64
Player::_PositionInSong() const
{
	return fSkippedTo >= 0 ? fSkippedFrame * 1000000 / fStream.rate : _HeardInSong();
}


void
Player::_End()
{
	Stream& stream = fStream;
	if (stream.hold)
		fWindow->HoldOutput(false);
	if (!stream.readFailed) {
		int64 played = stream.heard < fWritten ? stream.heard : fWritten;
		fWindow->SetProgress(fBlocksHanded, (double)(played - fHeardBase) / stream.rate,
			fSongs[fHeardSong].total);
	}
}


void
Player::RequestReload()
{
	fRequests.reload.store(true);
	Wake();
}


// Between two blocks, quick enough that the sound, written ahead, plays on.
// The new instance is told the song heard, so that its title is right.
void
Player::_Reload()
{
	fRequests.reload.store(false);
	const PluginDescriptor* descriptor = fAddOn.Descriptor();
	const Song& song = fSongs[fHeardSong];
	if (descriptor == nullptr)
		return;
	std::string file = fAddOnFile;
	fController->BeginReload();
	Detach();
	bool attached = Attach(descriptor, file);
	fController->EndReload();
	if (!attached)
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
Player::_HandToAddOn(size_t slot)
{
	const BlockQueue::Block& block = fQueue.At(slot);
	Song& song = fSongs[block.song];
	AudioSource& source = *song.source;
	int32 rate = source.SampleRate();
	int32 channels = source.Channels();
	// Before a song change, so that the new song's first status line shows
	// its own time, not the last of the song before.
	fBlocksHanded++;
	fWindow->SetProgress(fBlocksHanded, (double)block.songFrame / rate, song.total);
	// The first block of the next song is heard: its song change comes with
	// it, and the song before is done with.
	if (block.song != fHeardSong) {
		_ReleaseSong(fHeardSong);
		fHeardSong = block.song;
		fSkippedTo = -1;
		fPlaying = song.name;
		_TellSongChange(song);
		_PublishState();
	}
	fHeardBase = block.start - block.songFrame;
	fPublished.position.store(block.songFrame * 1000000 / rate);
	fWindow->BlockComing(source.MoreNow());
	// A live source's song may change as it plays; the block that follows
	// shows it.
	if (source.TakeSongChange()) {
		song.title = source.SongName();
		_TellSongChange(song);
		_PublishState();
	}
	const uint16* answered = nullptr;
	if (fAddOn.Made()) {
		short* samples = fQueue.Samples(slot);
		fController->SetBlock(samples, block.frames, channels, rate,
			block.replayed ? fQueue.Replayed(slot) : nullptr,
			block.analysed ? fQueue.Analysis(slot) : nullptr);
		fAddOn.Filter(samples, block.frames, channels, rate);
		answered = fController->Answered();
		fController->SetBlock(nullptr, 0, 0, 0);
	}
	fWindow->BlockHanded(answered);
}
