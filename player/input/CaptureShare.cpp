/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/CaptureShare.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>


namespace {

const uint32 kShareMagic = 0x53435254; // "TRCS", in the machine's own order
// Room in a reader's socket for a second or so of sound, several times what
// a reader leaves unread while it waits (kReaderHold), so that a reader busy
// for a moment misses nothing; the kernel doubles it, or caps it.
const int kReaderBuffer = 1 << 18;
const uint32 kMostRate = 1000000;


// Whether path is a folder of this user's that no one else may write into or
// read from.
bool
OwnFolder(const std::string& path)
{
	struct stat folder;
	return lstat(path.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)
		&& folder.st_uid == geteuid() && (folder.st_mode & 077) == 0;
}


bool
PeerIsUs(int socket)
{
	struct ucred peer;
	socklen_t length = sizeof(peer);
	return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
		&& peer.uid == geteuid();
}


bool
SocketAddress(const std::string& path, sockaddr_un* address)
{
	memset(address, 0, sizeof(*address));
	address->sun_family = AF_UNIX;
	if (path.size() >= sizeof(address->sun_path))
		return false;
	memcpy(address->sun_path, path.c_str(), path.size() + 1);
	return true;
}

} // namespace


std::string
ShareFolder()
{
	const char* runtime = getenv("XDG_RUNTIME_DIR");
	if (runtime == nullptr || runtime[0] != '/' || !OwnFolder(runtime))
		return "";
	std::string folder = std::string(runtime) + "/tunerider";
	if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
		return "";
	return OwnFolder(folder) ? folder : "";
}


// The names of the server and the source could be anything: a hash of them
// makes a file name of a fixed, short length.
std::string
ShareName(const std::string& server, const std::string& source)
{
	uint64 hash = 0xcbf29ce484222325ULL;
	auto add = [&hash](const std::string& text) {
		for (unsigned char c : text) {
			hash ^= c;
			hash *= 0x100000001b3ULL;
		}
		hash ^= 0xff;
		hash *= 0x100000001b3ULL;
	};
	add(server);
	add(source);
	char name[32];
	snprintf(name, sizeof(name), "capture-%016llx", (unsigned long long)hash);
	return name;
}


ShareHub::ShareHub() :
	fLock(-1),
	fListen(-1),
	fCount(0),
	fRate(0),
	fChannels(0),
	// A reader's offer is read whole whether or not this recorder takes
	// lines: a message read into nothing would look like the reader's end.
	fRequest(sizeof(ShareHeader) + kShareLongestKey)
{
}


ShareHub::~ShareHub()
{
	Release();
}


bool
ShareHub::Claim(const std::string& folder, const std::string& name)
{
	if (fListen >= 0)
		return true;
	if (folder.empty())
		return false;
	std::string lockPath = folder + "/" + name + ".lock";
	fLock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
	struct stat lock;
	if (fLock < 0 || fstat(fLock, &lock) != 0 || lock.st_uid != geteuid()
		|| flock(fLock, LOCK_EX | LOCK_NB) != 0) {
		Release();
		return false;
	}
	// Whatever socket is there is one whose recorder has gone: the lock was
	// its.
	fPath = folder + "/" + name + ".socket";
	sockaddr_un address;
	fListen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (fListen < 0 || !SocketAddress(fPath, &address)
		|| (unlink(fPath.c_str()) != 0 && errno != ENOENT)
		|| bind(fListen, (sockaddr*)&address, sizeof(address)) != 0
		|| chmod(fPath.c_str(), 0600) != 0 || listen(fListen, kShareMostReaders) != 0) {
		Release();
		return false;
	}
	return true;
}


void
ShareHub::Release()
{
	while (fCount > 0)
		_Drop(fCount - 1);
	if (fListen >= 0) {
		// Before the lock goes: a recorder after us binds only once it has
		// it, and its socket is not ours to remove.
		unlink(fPath.c_str());
		close(fListen);
		fListen = -1;
	}
	if (fLock >= 0) {
		close(fLock);
		fLock = -1;
	}
}


void
ShareHub::Accept(uint32 rate, int32 channels, share_kind state)
{
	if (fListen < 0)
		return;
	fRate = rate;
	fChannels = channels;
	int reader;
	while ((reader = accept4(fListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
		if (fCount == kShareMostReaders || !PeerIsUs(reader)) {
			close(reader);
			continue;
		}
		setsockopt(reader, SOL_SOCKET, SO_SNDBUF, &kReaderBuffer, sizeof(kReaderBuffer));
		fReaders[fCount++] = {reader, false, -1};
		ShareHeader header = {kShareMagic, SHARE_FORMAT, (uint16)channels, rate, 0, 0, 0};
		_SendTo(fCount - 1, header, nullptr, 0);
		if (!fSink.empty() && fCount > 0 && fReaders[fCount - 1].fd == reader) {
			ShareHeader sink = {
				kShareMagic, SHARE_SINK, (uint16)channels, rate, (uint32)fSink.size(), 0, 0};
			_SendTo(fCount - 1, sink, fSink.data(), fSink.size());
		}
		if (state != SHARE_SOUND && state != 0 && fCount > 0 && fReaders[fCount - 1].fd == reader) {
			header.kind = (uint16)state;
			_SendTo(fCount - 1, header, nullptr, 0);
		}
	}
}


void
ShareHub::Send(share_kind kind, uint32 rate, int32 channels, int64 frame, double at,
	const short* samples, uint32 frames)
{
	ShareHeader header = {kShareMagic, (uint16)kind, (uint16)channels, rate, frames, frame, at};
	size_t bytes = (size_t)frames * channels * sizeof(short);
	// Backwards, as a reader that is gone takes the last one's place. One
	// whose lines are written for it wants nothing more.
	for (int32 i = fCount - 1; i >= 0; i--) {
		if (!fReaders[i].mirrored)
			_SendTo(i, header, samples, bytes);
	}
}


void
ShareHub::SendSink(const std::string& sink, uint32 rate, int32 channels)
{
	fSink = sink.substr(0, kShareLongestName);
	ShareHeader header = {
		kShareMagic, SHARE_SINK, (uint16)channels, rate, (uint32)fSink.size(), 0, 0};
	for (int32 i = fCount - 1; i >= 0; i--)
		_SendTo(i, header, fSink.data(), fSink.size());
}


void
ShareHub::_SendTo(int32 index, const ShareHeader& header, const void* samples, size_t bytes)
{
	iovec parts[2] = {{(void*)&header, sizeof(header)}, {(void*)samples, bytes}};
	msghdr message = {};
	message.msg_iov = parts;
	message.msg_iovlen = bytes > 0 ? 2 : 1;
	if (sendmsg(fReaders[index].fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0 || errno == EAGAIN
		|| errno == EWOULDBLOCK || errno == ENOBUFS) {
		return;
	}
	_Drop(index);
}


void
ShareHub::_Drop(int32 index)
{
	// Its bar may still be there, waiting for the end of what it reads: the
	// copy of its output goes with it.
	if (fReaders[index].mirrored && fDropCopy)
		fDropCopy(fReaders[index].copy);
	close(fReaders[index].fd);
	fReaders[index] = fReaders[--fCount];
}


void
ShareHub::TakeLines(const std::string& key, const std::function<int32(int)>& adopt,
	const std::function<void(int32)>& drop)
{
	fKey = key;
	fAdopt = adopt;
	fDropCopy = drop;
}


int32
ShareHub::ReaderFds(struct pollfd* fds) const
{
	for (int32 i = 0; i < fCount; i++)
		fds[i] = {fReaders[i].fd, POLLIN, 0};
	return fCount;
}


void
ShareHub::Answer(const struct pollfd* fds, int32 count)
{
	for (int32 polled = 0; polled < count; polled++) {
		if (fds[polled].revents == 0)
			continue;
		// Readers may have gone and others come since the poll: by their
		// descriptor, and only what reading tells is taken.
		for (int32 i = 0; i < fCount; i++) {
			if (fReaders[i].fd == fds[polled].fd) {
				_Heard(i);
				break;
			}
		}
	}
}


// What a reader said: its going, or its lines to write.
void
ShareHub::_Heard(int32 index)
{
	Reader& reader = fReaders[index];
	int given = -1;
	union {
		cmsghdr header;
		char room[CMSG_SPACE(sizeof(int))];
	} control;
	iovec part = {fRequest.data(), fRequest.size()};
	msghdr message = {};
	message.msg_iov = &part;
	message.msg_iovlen = 1;
	message.msg_control = &control;
	message.msg_controllen = sizeof(control);
	ssize_t got = recvmsg(reader.fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
	if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
		return;
	if (got <= 0) {
		_Drop(index);
		return;
	}
	for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr;
		 part = CMSG_NXTHDR(&message, part)) {
		if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS)
			continue;
		size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
		for (size_t i = 0; i < count; i++) {
			int fd;
			memcpy(&fd, CMSG_DATA(part) + i * sizeof(int), sizeof(int));
			if (given < 0 && i == 0)
				given = fd;
			else
				close(fd);
		}
	}
	ShareHeader header;
	bool offered = (size_t)got >= sizeof(header);
	if (offered)
		memcpy(&header, fRequest.data(), sizeof(header));
	offered = offered && header.magic == kShareMagic && header.kind == SHARE_MIRROR
		&& header.frames <= kShareLongestKey && (size_t)got == sizeof(header) + header.frames
		&& (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 && given >= 0 && !reader.mirrored
		&& !fKey.empty()
		&& fKey.compare(0, std::string::npos, fRequest.data() + sizeof(header), header.frames) == 0;
	int32 copy = offered && fAdopt ? fAdopt(given) : -1;
	if (copy < 0) {
		// Not the same lines: the reader goes on with its own.
		if (given >= 0)
			close(given);
		return;
	}
	reader.mirrored = true;
	reader.copy = copy;
	ShareHeader answer = {kShareMagic, SHARE_MIRRORED, (uint16)fChannels, fRate, 0, 0, 0};
	_SendTo(index, answer, nullptr, 0);
}


ShareLink::ShareLink() :
	fSocket(-1)
{
}


ShareLink::~ShareLink()
{
	Close();
}


bool
ShareLink::Attach(const std::string& folder, const std::string& name)
{
	Close();
	if (folder.empty())
		return false;
	sockaddr_un address;
	if (!SocketAddress(folder + "/" + name + ".socket", &address))
		return false;
	fSocket = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
	if (fSocket < 0 || connect(fSocket, (sockaddr*)&address, sizeof(address)) != 0
		|| !PeerIsUs(fSocket) || fcntl(fSocket, F_SETFL, O_NONBLOCK) != 0) {
		Close();
		return false;
	}
	return true;
}


void
ShareLink::Close()
{
	if (fSocket >= 0)
		close(fSocket);
	fSocket = -1;
}


int
ShareLink::Receive(ShareHeader* header, short* samples)
{
	if (fSocket < 0)
		return -1;
	iovec parts[2] = {
		{header, sizeof(*header)}, {samples, (size_t)kShareMostFrames * 2 * sizeof(short)}};
	msghdr message = {};
	message.msg_iov = parts;
	message.msg_iovlen = 2;
	ssize_t got = recvmsg(fSocket, &message, MSG_DONTWAIT);
	if (got < 0)
		return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
	if (got == 0)
		return -1;
	// Nothing from the socket is taken as it is: a message that is not whole,
	// or says more than it holds, ends the link for good.
	if (got < (ssize_t)sizeof(*header) || (message.msg_flags & MSG_TRUNC) != 0
		|| header->magic != kShareMagic || header->kind < SHARE_FORMAT
		|| (header->kind > SHARE_SINK && header->kind != SHARE_MIRRORED) || header->channels < 1
		|| header->channels > 2 || header->rate < 1 || header->rate > kMostRate
		|| header->frames > kShareMostFrames || header->frame < 0 || !isfinite(header->at)) {
		return kShareMalformed;
	}
	size_t bytes = header->kind == SHARE_SINK
		? header->frames
		: (size_t)header->frames * header->channels * sizeof(short);
	if ((size_t)got != sizeof(*header) + bytes
		|| (header->kind != SHARE_SOUND && header->kind != SHARE_SINK && header->frames != 0)) {
		return kShareMalformed;
	}
	if (header->kind == SHARE_SINK
		&& (bytes > kShareLongestName || memchr(samples, '\0', bytes) != nullptr)) {
		return kShareMalformed;
	}
	return 1;
}


bool
ShareLink::Offer(const std::string& key, int lines)
{
	if (fSocket < 0 || key.empty() || key.size() > kShareLongestKey || lines < 0)
		return false;
	ShareHeader header = {kShareMagic, SHARE_MIRROR, 0, 0, (uint32)key.size(), 0, 0};
	iovec parts[2] = {{&header, sizeof(header)}, {(void*)key.data(), key.size()}};
	union {
		cmsghdr header;
		char room[CMSG_SPACE(sizeof(int))];
	} control;
	memset(&control, 0, sizeof(control));
	msghdr message = {};
	message.msg_iov = parts;
	message.msg_iovlen = 2;
	message.msg_control = &control;
	message.msg_controllen = sizeof(control);
	cmsghdr* part = CMSG_FIRSTHDR(&message);
	part->cmsg_level = SOL_SOCKET;
	part->cmsg_type = SCM_RIGHTS;
	part->cmsg_len = CMSG_LEN(sizeof(int));
	memcpy(CMSG_DATA(part), &lines, sizeof(int));
	return sendmsg(fSocket, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0;
}
