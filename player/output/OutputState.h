/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef OUTPUT_STATE_H
#define OUTPUT_STATE_H

#include <atomic>

#include "base/WriteAll.h"


// What became of the output a window of playback writes to. A reader that
// closed it (EPIPE) is a quiet end, any other failure an error; either way
// nobody is left to play for, so playback is stopped.
class OutputState {
public:
	// Writes all of bytes unless the output has failed before; false once it
	// has failed.
	bool Write(int fd, const void* bytes, size_t length, std::atomic<bool>* stop)
	{
		if (Failed())
			return false;
		int error = WriteAll(fd, bytes, length);
		if (error != 0)
			Fail(error, stop);
		return error == 0;
	}

	void Fail(int error, std::atomic<bool>* stop)
	{
		if (error == EPIPE)
			fGone.store(true);
		else
			fError.store(error);
		if (stop != nullptr)
			stop->store(true);
	}

	bool Failed() const { return fGone.load() || fError.load() != 0; }
	// The reader closed the output: a quiet end.
	bool Gone() const { return fGone.load(); }
	// The errno of a write that failed otherwise, or 0.
	int Error() const { return fError.load(); }

private:
	std::atomic<bool> fGone{false};
	std::atomic<int> fError{0};
};

#endif // OUTPUT_STATE_H
