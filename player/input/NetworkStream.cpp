/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/NetworkStream.h"

#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "input/StreamDecoder.h"


namespace {

// What the stream holds decoded ahead of the player at most, and what it
// fills before the first block plays, and again after it ran dry: enough
// for the pauses of a network without making the start wait long.
const int32 kBufferSeconds = 8;
const int32 kStartMilliseconds = 1000;
// Decoded a piece at a time, as the network gives it.
const int32 kPieceFrames = 4096;
// A read that waits longer than this for the server gives up: the
// connection is taken for dropped.
const char* const kTimeoutMicroseconds = "10000000";
// A dropped connection is made again after each of these waits, in
// milliseconds, before the stream gives up: about eight seconds in all.
const int32 kRetryMilliseconds[] = {500, 1000, 2000, 4000};
// What fetches a list from the network: FFmpeg's, in the decoder library.
text_fetch_function sFetch = nullptr;
// The bytes of that index kept at most: its entries are 24 bytes.
const char* const kLargestIndex = "4096";
// Titles that came and are not yet heard; a station changes its title every
// few minutes, far fewer than the buffer holds.
const int32 kTitlesHeld = 8;


class NetworkStreamSource : public AudioSource {
public:
	NetworkStreamSource(const std::string& url, const NetworkStreamOptions& options) :
		fUrl(url),
		fOptions(options),
		fQuit(false),
		fOpened(false),
		fEnded(false),
		fFailed(false),
		fBuffering(true),
		fStarted(false),
		fRenamed(false),
		fNextSong(false),
		fCapacity(0),
		fStartFrames(0),
		fFirst(0),
		fFilled(0),
		fWritten(0),
		fRead(0),
		fWanted(1024),
		fTitleFirst(0),
		fTitleCount(0),
		fShownPercent(-1)
	{
		fSongName = url;
		fPath = url;
		// libavformat keeps an index of where each MP3 frame of the stream
		// was, for seeks that a stream never makes: a kilobyte a second at
		// 128 kb/s, up to a megabyte by default.
		fOpenOptions.options = {{"icy", "1"}, {"timeout", kTimeoutMicroseconds},
			{"indexmem", kLargestIndex}};
		fOpenOptions.stop = &fQuit;
		fThread = std::thread(&NetworkStreamSource::_Run, this);
	}

	~NetworkStreamSource() override
	{
		{
			std::lock_guard<std::mutex> lock(fLock);
			fQuit.store(true);
		}
		fChanged.notify_all();
		fThread.join();
	}

	// Until the stream is open or cannot be; the player's stop ends the
	// wait, and the connection being made with it.
	bool WaitUntilOpen(std::string* error)
	{
		std::unique_lock<std::mutex> lock(fLock);
		while (!fOpened && !fFailed) {
			fChanged.wait_for(lock, std::chrono::milliseconds(50));
			if (fOptions.stop != nullptr && fOptions.stop->load()) {
				fQuit.store(true);
				fChanged.notify_all();
			}
		}
		if (fFailed)
			*error = fError;
		return !fFailed;
	}

	bool Live() const override { return true; }

	bool Buffering() const override
	{
		std::lock_guard<std::mutex> lock(fLock);
		return !fEnded && !fFailed && (fBuffering || fFilled < fWanted);
	}

	bool TakeSongChange() override
	{
		bool renamed = fRenamed;
		fRenamed = false;
		return renamed;
	}

	bool TakeNextSong() override
	{
		bool next = fNextSong;
		fNextSong = false;
		return next;
	}

	int32 Read(short* samples, int32 frames) override
	{
		std::unique_lock<std::mutex> lock(fLock);
		fWanted = frames < fStartFrames ? frames : fStartFrames;
		// A reader that did not wait for the buffer waits here.
		while (fFilled == 0 && !fEnded && !fFailed && !fQuit.load())
			fChanged.wait(lock);
		if (fFilled == 0) {
			if (fFailed)
				return -1;
			return 0;
		}
		int32 count = fFilled < frames ? (int32)fFilled : frames;
		int32 first = count;
		if (fFirst + first > fCapacity)
			first = (int32)(fCapacity - fFirst);
		memcpy(
			samples, fRing.data() + fFirst * fChannels, (size_t)first * fChannels * sizeof(short));
		if (first < count) {
			memcpy(samples + (size_t)first * fChannels, fRing.data(),
				(size_t)(count - first) * fChannels * sizeof(short));
		}
		fFirst = (fFirst + count) % fCapacity;
		fFilled -= count;
		int64 from = fRead;
		fRead += count;
		// The titles that came while the stream started name it; a later
		// one begins the next song with the block it came in.
		if (!fStarted) {
			fStarted = true;
			if (!fStartTitle.empty()) {
				fSongName.swap(fStartTitle);
				fRenamed = true;
			}
		}
		while (fTitleCount > 0 && fTitles[fTitleFirst].frame < from + count) {
			fSongName.swap(fTitles[fTitleFirst].title);
			fTitleFirst = (fTitleFirst + 1) % kTitlesHeld;
			fTitleCount--;
			fNextSong = true;
		}
		// Run dry: it fills its buffer again before it plays on, rather than
		// stuttering block by block.
		if (fFilled == 0 && !fEnded && !fFailed)
			fBuffering = true;
		lock.unlock();
		fChanged.notify_all();
		return count;
	}

private:
	struct TitleAt {
		int64 frame = 0;
		std::string title;
	};

	void _Notice(const std::string& note)
	{
		if (fOptions.notice)
			fOptions.notice(note);
	}

	// The decoder's title when it has one, else what it was.
	bool _TitleChanged(std::string* title)
	{
		if (!fDecoder->TakeTagChange())
			return false;
		std::string now = fDecoder->Tag("StreamTitle");
		if (now.empty() || now == fLastTitle)
			return false;
		fLastTitle = now;
		title->swap(now);
		return true;
	}

	void _Run()
	{
		// Connecting reads the stream's first bytes to know it.
		_Notice("buffering");
		std::string problem;
		fDecoder = StreamDecoder::Open(fUrl, fOpenOptions, &problem);
		{
			std::lock_guard<std::mutex> lock(fLock);
			if (!fDecoder) {
				fError = problem;
				fFailed = true;
			} else {
				fSampleRate = fDecoder->SampleRate();
				fChannels = fDecoder->Channels();
				// The station's name (Icecast's icy-name) is the album of
				// each of its songs, and names the stream until it sends a
				// title of its own.
				fAlbum = fDecoder->Tag("icy-name");
				fLastTitle = fDecoder->Tag("StreamTitle");
				if (!fLastTitle.empty())
					fSongName = fLastTitle;
				else if (!fAlbum.empty())
					fSongName = fAlbum;
				fCapacity = (int64)fSampleRate * kBufferSeconds;
				fStartFrames = (int64)fSampleRate * kStartMilliseconds / 1000;
				fRing.assign((size_t)(fCapacity * fChannels), 0);
				fPiece.assign((size_t)(kPieceFrames * fChannels), 0);
				fOpened = true;
			}
		}
		fChanged.notify_all();
		if (!fDecoder) {
			_Notice("");
			return;
		}
		while (!fQuit.load()) {
			int32 got = fDecoder->Read(fPiece.data(), kPieceFrames);
			if (fQuit.load())
				break;
			if (got > 0) {
				std::string title;
				bool changed = _TitleChanged(&title);
				_Put(got, changed ? &title : nullptr);
				continue;
			}
			// A file served over the network ends; a station does not, and
			// its end is a dropped connection.
			if (got == 0 && fDecoder->TotalFrames() >= 0)
				break;
			if (!_Reconnect())
				break;
		}
		{
			std::lock_guard<std::mutex> lock(fLock);
			if (!fFailed)
				fEnded = true;
		}
		fChanged.notify_all();
		_Notice("");
	}

	void _Put(int32 frames, std::string* title)
	{
		std::unique_lock<std::mutex> lock(fLock);
		if (title != nullptr) {
			if (!fStarted)
				fStartTitle.swap(*title);
			else if (fTitleCount < kTitlesHeld) {
				TitleAt& at = fTitles[(fTitleFirst + fTitleCount) % kTitlesHeld];
				at.frame = fWritten;
				at.title.swap(*title);
				fTitleCount++;
			} else
				fTitles[(fTitleFirst + fTitleCount - 1) % kTitlesHeld].title.swap(*title);
		}
		int32 done = 0;
		while (done < frames) {
			while (fFilled == fCapacity && !fQuit.load())
				fChanged.wait(lock);
			if (fQuit.load())
				return;
			int64 at = (fFirst + fFilled) % fCapacity;
			int64 count = frames - done;
			if (count > fCapacity - fFilled)
				count = fCapacity - fFilled;
			if (count > fCapacity - at)
				count = fCapacity - at;
			memcpy(fRing.data() + at * fChannels, fPiece.data() + (size_t)done * fChannels,
				(size_t)count * fChannels * sizeof(short));
			fFilled += count;
			fWritten += count;
			done += (int32)count;
		}
		int percent = -1;
		if (fBuffering) {
			if (fFilled >= fStartFrames) {
				fBuffering = false;
				fShownPercent = -1;
				percent = 100;
			} else if (fFilled * 10 / fStartFrames != fShownPercent) {
				fShownPercent = (int)(fFilled * 10 / fStartFrames);
				percent = fShownPercent * 10;
			}
		}
		lock.unlock();
		fChanged.notify_all();
		if (percent == 100)
			_Notice("");
		else if (percent >= 0)
			_Notice("buffering " + std::to_string(percent) + "%");
	}

	// Said once for each drop; the tries after it wait longer each time.
	bool _Reconnect()
	{
		if (fOptions.report)
			fOptions.report("the connection dropped; connecting again");
		_Notice("connecting again");
		std::string problem = "the server closed it";
		for (int32 wait : kRetryMilliseconds) {
			{
				std::unique_lock<std::mutex> lock(fLock);
				fChanged.wait_for(
					lock, std::chrono::milliseconds(wait), [this]() { return fQuit.load(); });
			}
			if (fQuit.load())
				return false;
			std::unique_ptr<StreamDecoder> again =
				StreamDecoder::Open(fUrl, fOpenOptions, &problem);
			if (!again)
				continue;
			// The buffer and the song go on at the first connection's rate.
			if (again->SampleRate() != fSampleRate || again->Channels() != fChannels) {
				problem = "it came back at another rate or channel count";
				break;
			}
			fDecoder = std::move(again);
			// What was buffered may have lasted through it.
			bool buffering;
			{
				std::lock_guard<std::mutex> lock(fLock);
				buffering = fBuffering;
			}
			_Notice(buffering ? "buffering" : "");
			return true;
		}
		std::lock_guard<std::mutex> lock(fLock);
		fError = "the connection dropped and could not be made again (" + problem + ")";
		fFailed = true;
		return false;
	}

	std::string fUrl;
	NetworkStreamOptions fOptions;
	StreamOpenOptions fOpenOptions;
	std::unique_ptr<StreamDecoder> fDecoder;
	std::string fLastTitle;
	std::thread fThread;

	// What the stream's thread and the player's share.
	mutable std::mutex fLock;
	std::condition_variable fChanged;
	std::atomic<bool> fQuit;
	bool fOpened;
	bool fEnded;
	bool fFailed;
	bool fBuffering;
	// Whether the player read a block yet; a title that came before names
	// the stream's start.
	bool fStarted;
	std::string fStartTitle;
	// For the player's thread alone.
	bool fRenamed;
	bool fNextSong;
	// A ring of decoded frames, fFilled of them from fFirst on; fWritten and
	// fRead count the frames put into it and taken out since the start.
	std::vector<short> fRing;
	std::vector<short> fPiece;
	int64 fCapacity;
	int64 fStartFrames;
	int64 fFirst;
	int64 fFilled;
	int64 fWritten;
	int64 fRead;
	int64 fWanted;
	TitleAt fTitles[kTitlesHeld];
	int32 fTitleFirst;
	int32 fTitleCount;
	int fShownPercent;
};


} // namespace


void
SetTextFetcher(text_fetch_function fetch)
{
	sFetch = fetch;
}


bool
FetchNetworkText(const std::string& url, size_t limit, std::string* text, std::string* problem,
	const std::function<bool()>& stopping)
{
	if (sFetch == nullptr) {
		*problem = "cannot be fetched by this program";
		return false;
	}
	return sFetch(url, limit, text, problem, stopping);
}


std::unique_ptr<AudioSource>
OpenNetworkStream(const std::string& url, const NetworkStreamOptions& options, std::string* error)
{
	std::unique_ptr<NetworkStreamSource> source(new NetworkStreamSource(url, options));
	if (!source->WaitUntilOpen(error))
		return nullptr;
	return std::unique_ptr<AudioSource>(source.release());
}
