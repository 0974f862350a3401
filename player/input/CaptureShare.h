/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * One recording of a source for every capture of it by the same user: the
 * capture that holds a lock beside a socket in $XDG_RUNTIME_DIR records, and
 * hands what it records, with its timing, to the captures that attach to the
 * socket. When it ends, the lock is free and one of them takes over.
 */
#ifndef CAPTURE_SHARE_H
#define CAPTURE_SHARE_H

#include <SupportDefs.h>

struct pollfd;

#include <functional>
#include <string>
#include <vector>


// What one message on the socket is.
enum share_kind {
	// The recording's format, first to every reader.
	SHARE_FORMAT = 1,
	// Sound: frames of the recording from frame on, the last of them heard
	// at monotonic seconds at (0 when the timing does not tell).
	SHARE_SOUND,
	// The recorder's server is away: silence, at the pace of sound.
	SHARE_AWAY,
	// Nothing plays: the recording is closed until something does.
	SHARE_IDLE,
	// The sink whose monitor is recorded: frames bytes of its name.
	SHARE_SINK,
	// From a reader: its lines would be the recorder's own, frames bytes of
	// what makes them so, and the descriptor they go to beside it.
	SHARE_MIRROR,
	// The recorder writes the reader's lines from now on: the reader sleeps
	// until the recorder has gone.
	SHARE_MIRRORED
};

// Few enough that no message holds more than one of the server's pieces of a
// block of any size the player takes twice over.
static const uint32 kShareMostFrames = 32768;
static const int32 kShareMostReaders = 32;
static const uint32 kShareLongestName = 1024;
static const uint32 kShareLongestKey = 16384;
// What ShareLink::Receive() returns for a message no recorder sends.
static const int kShareMalformed = -2;


struct ShareHeader {
	uint32 magic;
	uint16 kind;
	uint16 channels;
	uint32 rate;
	uint32 frames;
	int64 frame;
	double at;
};


// Where the captures of a source meet: a folder of the user's own in the
// runtime folder, and a lock file and socket named by a hash of the server
// and the source. Empty when there is no runtime folder that is the user's
// alone: then every capture records for itself.
std::string ShareFolder();
std::string ShareName(const std::string& server, const std::string& source);


// The recorder's side.
class ShareHub {
public:
	ShareHub();
	~ShareHub();

	// Takes the lock and listens on the socket, removing one that
	// whoever held the lock before left behind. False when another
	// capture holds it, or there is nowhere to share.
	bool Claim(const std::string& folder, const std::string& name);
	void Release();
	bool Claimed() const { return fListen >= 0; }

	// The socket to poll for readers coming, -1 when not claimed.
	int ListenFd() const { return fListen; }
	// Takes the readers waiting, each of the user's own; each new one
	// is told format, then state (SHARE_AWAY or SHARE_IDLE; 0 for
	// none) when it is not SHARE_SOUND.
	void Accept(uint32 rate, int32 channels, share_kind state);
	int32 Readers() const { return fCount; }

	// To every reader, never waiting: a reader whose socket is full
	// misses the message, and one that is gone is dropped.
	void Send(share_kind kind, uint32 rate, int32 channels, int64 frame = 0, double at = 0,
		const short* samples = nullptr, uint32 frames = 0);
	// Tells every reader, and each that comes, the sink recorded.
	void SendSink(const std::string& sink, uint32 rate, int32 channels);

	// A reader whose lines are the recorder's own (key) hands over the
	// descriptor they go to: adopt takes it, and returns what drop is told
	// when the reader goes, or -1 to leave the reader to its own lines. No
	// key, no taking.
	void TakeLines(const std::string& key, const std::function<int32(int)>& adopt,
		const std::function<void(int32)>& drop);
	// Room for a pollfd for each reader, polled for what they say and for
	// their going; their count.
	int32 ReaderFds(struct pollfd* fds) const;
	// Answers what the readers polled said.
	void Answer(const struct pollfd* fds, int32 count);

private:
	struct Reader {
		int fd;
		// Whose lines the recorder writes, and their copy's number.
		bool mirrored;
		int32 copy;
	};

	void _SendTo(int32 index, const ShareHeader& header, const void* samples, size_t bytes);
	void _Heard(int32 index);
	void _Drop(int32 index);

	int fLock;
	int fListen;
	std::string fPath;
	Reader fReaders[kShareMostReaders];
	int32 fCount;
	std::string fSink;
	// The recording's format, as the readers were last told it.
	uint32 fRate;
	int32 fChannels;
	std::string fKey;
	std::function<int32(int)> fAdopt;
	std::function<void(int32)> fDropCopy;
	std::vector<char> fRequest;
};


// A reader's side.
class ShareLink {
public:
	ShareLink();
	~ShareLink();

	// Attaches to the recorder listening under name; false when none
	// does (yet).
	bool Attach(const std::string& folder, const std::string& name);
	void Close();
	bool Attached() const { return fSocket >= 0; }
	int Fd() const { return fSocket; }

	// The next message, without waiting: 1 with it in *header and
	// samples (room for kShareMostFrames stereo frames; a sink's name
	// is its bytes), 0 when none
	// is there, -1 when the recorder has gone, kShareMalformed when it
	// sent what no recorder sends.
	int Receive(ShareHeader* header, short* samples);
	// Asks the recorder to write this capture's lines, to lines: they would
	// be the same as its own when key is its key.
	bool Offer(const std::string& key, int lines);

private:
	int fSocket;
};

#endif // CAPTURE_SHARE_H
