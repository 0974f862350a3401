/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "addons/AddOnMemory.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>


namespace {

size_t
PageSize()
{
	static const size_t kPageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
	return kPageSize;
}


// Where the kernel refuses to read a process's memory for itself (a sandbox
// that forbids it), a pipe does the same: a write from memory that is not
// there fails with EFAULT.
bool
CopyThroughPipe(const void* address, void* buffer, size_t length)
{
	int pipes[2];
	if (pipe2(pipes, O_CLOEXEC) != 0)
		return false;
	bool copied = write(pipes[1], address, length) == static_cast<ssize_t>(length)
		&& read(pipes[0], buffer, length) == static_cast<ssize_t>(length);
	close(pipes[0]);
	close(pipes[1]);
	return copied;
}


// Copies bytes that lie within one page, so that a page that is not there
// fails the copy whole.
bool
CopyWithinPage(uintptr_t address, void* buffer, size_t length)
{
	static std::atomic<bool> sReadRefused(false);
	void* from = reinterpret_cast<void*>(address);
	if (!sReadRefused.load(std::memory_order_relaxed)) {
		iovec local = {buffer, length};
		iovec remote = {from, length};
		ssize_t count = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
		if (count == static_cast<ssize_t>(length))
			return true;
		if (count >= 0 || errno == EFAULT)
			return false;
		if (errno != ENOSYS && errno != EPERM)
			return false;
		sReadRefused.store(true, std::memory_order_relaxed);
	}
	return CopyThroughPipe(from, buffer, length);
}

} // namespace


bool
CopyFromAddOn(const void* address, void* buffer, size_t length)
{
	uintptr_t at = reinterpret_cast<uintptr_t>(address);
	if (at == 0 || at + length < at)
		return false;
	char* to = static_cast<char*>(buffer);
	while (length > 0) {
		size_t piece = std::min(length, PageSize() - at % PageSize());
		if (!CopyWithinPage(at, to, piece))
			return false;
		at += piece;
		to += piece;
		length -= piece;
	}
	return true;
}


bool
CopyTextFromAddOn(const char* address, size_t maxBytes, std::string* text, std::string* reason)
{
	text->clear();
	uintptr_t at = reinterpret_cast<uintptr_t>(address);
	char piece[4096];
	while (text->size() < maxBytes) {
		size_t length =
			std::min({sizeof(piece), PageSize() - at % PageSize(), maxBytes - text->size()});
		if (at == 0 || at + length < at || !CopyWithinPage(at, piece, length)) {
			*reason = text->empty() ? "cannot be read"
									: "runs into memory that cannot be read after "
					+ std::to_string(text->size()) + " bytes";
			return false;
		}
		const char* end = static_cast<const char*>(memchr(piece, '\0', length));
		if (end != nullptr) {
			text->append(piece, end - piece);
			return true;
		}
		text->append(piece, length);
		at += length;
	}
	*reason = "does not end within " + std::to_string(maxBytes) + " bytes";
	return false;
}
