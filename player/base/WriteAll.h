/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player's one way of writing bytes out, to a terminal, a pipe, a file or
 * a child's answer: a write may be cut short or interrupted by a signal, and
 * a descriptor that another program made non-blocking (a bar, a shell) is
 * waited for, as a blocking one would be.
 */
#ifndef WRITE_ALL_H
#define WRITE_ALL_H

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <string>


// Returns 0 once every byte is written, or the errno of the write that
// failed (EIO for a write that took nothing).
inline int
WriteAll(int fd, const void* bytes, size_t length)
{
	const char* next = static_cast<const char*>(bytes);
	while (length > 0) {
		ssize_t written = write(fd, next, length);
		if (written < 0 && errno == EINTR)
			continue;
		if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			pollfd ready = {fd, POLLOUT, 0};
			poll(&ready, 1, -1);
			continue;
		}
		if (written <= 0)
			return written < 0 ? errno : EIO;
		next += written;
		length -= written;
	}
	return 0;
}


inline int
WriteAll(int fd, const std::string& text)
{
	return WriteAll(fd, text.data(), text.size());
}


#endif // WRITE_ALL_H
