/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "panel/Keyboard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>


namespace {

// How long the rest of an escape sequence may take to follow its ESC; a lone
// ESC is the Escape key.
const int kSequenceWait = 50;

// What a signal handler needs to put the terminal back: set before the
// handlers go in, read-only from then on but for sRawActive.
struct termios sSaved;
struct termios sRaw;
int sTerminal = -1;
volatile sig_atomic_t sRawActive = 0;
bool sHandlersInstalled = false;

const int kRestoringSignals[] = {SIGHUP, SIGQUIT, SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV,
	SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};


void
RestoreTerminal()
{
	if (sRawActive) {
		tcsetattr(sTerminal, TCSAFLUSH, &sSaved);
		sRawActive = 0;
	}
}


// Puts the terminal back, then lets the signal do what it would have done.
void
RestoreAndRaise(int signal)
{
	int savedErrno = errno;
	RestoreTerminal();
	struct sigaction action = {};
	action.sa_handler = SIG_DFL;
	sigemptyset(&action.sa_mask);
	sigaction(signal, &action, nullptr);
	raise(signal);
	errno = savedErrno;
}


void
InstallHandlers()
{
	if (sHandlersInstalled)
		return;
	sHandlersInstalled = true;
	atexit(RestoreTerminal);
	struct sigaction action = {};
	sigemptyset(&action.sa_mask);
	for (int signal : kRestoringSignals) {
		struct sigaction previous;
		// What the program chose to ignore stays ignored.
		if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
			continue;
		if (previous.sa_handler != SIG_DFL)
			continue;
		action.sa_handler = RestoreAndRaise;
		sigaction(signal, &action, nullptr);
	}
}

} // namespace


Keyboard::Keyboard()
	:
	fInput(-1),
	fWakePipe{-1, -1},
	fPendingLength(0)
{
}


Keyboard::~Keyboard()
{
	Close();
}


bool
Keyboard::Open(int input)
{
	if (IsOpen() || !isatty(input))
		return false;
	struct termios saved;
	if (tcgetattr(input, &saved) != 0)
		return false;
	if (pipe2(fWakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
		return false;

	// Keys one at a time and unechoed; signals from Ctrl-C and output
	// processing stay, so the status line and the shell's view of an
	// interrupt are as without keys.
	struct termios raw = saved;
	raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
	raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
	raw.c_cc[VMIN] = 1;
	raw.c_cc[VTIME] = 0;

	sSaved = saved;
	sRaw = raw;
	sTerminal = input;
	InstallHandlers();
	// Set before the change, so that a signal in between restores rather
	// than leaves it.
	sRawActive = 1;
	if (tcsetattr(input, TCSANOW, &raw) != 0) {
		sRawActive = 0;
		close(fWakePipe[0]);
		close(fWakePipe[1]);
		fWakePipe[0] = fWakePipe[1] = -1;
		return false;
	}
	fInput = input;
	fPendingLength = 0;
	return true;
}


void
Keyboard::Close()
{
	if (!IsOpen())
		return;
	RestoreTerminal();
	close(fWakePipe[0]);
	close(fWakePipe[1]);
	fWakePipe[0] = fWakePipe[1] = -1;
	fInput = -1;
}


bool
Keyboard::LeaveRawMode()
{
	bool wasRaw = sRawActive;
	RestoreTerminal();
	return wasRaw;
}


void
Keyboard::ReturnToRawMode()
{
	if (sTerminal >= 0 && tcsetattr(sTerminal, TCSANOW, &sRaw) == 0)
		sRawActive = 1;
}


void
Keyboard::Wake()
{
	if (fWakePipe[1] >= 0) {
		char byte = 0;
		ssize_t ignored = write(fWakePipe[1], &byte, 1);
		(void)ignored;
	}
}


// Reads what is there within timeout into the pending bytes; false on a wake,
// a timeout, or the end of input (fInput then closed for reading).
bool
Keyboard::_Fill(int timeout)
{
	struct pollfd polls[2] = {{fInput, POLLIN, 0}, {fWakePipe[0], POLLIN, 0}};
	int ready = poll(polls, 2, timeout);
	if (ready <= 0)
		return false;
	if ((polls[1].revents & POLLIN) != 0) {
		char drained[16];
		while (read(fWakePipe[0], drained, sizeof(drained)) > 0) {
		}
		return false;
	}
	if ((polls[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
		return false;
	ssize_t count = read(fInput, fPending + fPendingLength, sizeof(fPending) - fPendingLength);
	if (count <= 0) {
		if (count < 0 && (errno == EINTR || errno == EAGAIN))
			return false;
		fPendingLength = -1;
		return false;
	}
	fPendingLength += count;
	return true;
}


Key
Keyboard::Read(int timeout)
{
	Key key;
	if (!IsOpen() || fPendingLength < 0) {
		key.kind = KEY_END;
		return key;
	}
	if (fPendingLength == 0 && !_Fill(timeout)) {
		if (fPendingLength < 0)
			key.kind = KEY_END;
		return key;
	}
	int32 used = 0;
	key = Decode(fPending, fPendingLength, &used);
	// The start of a sequence: the rest follows at once or not at all.
	while (used == 0 && fPendingLength < (int32)sizeof(fPending) && _Fill(kSequenceWait))
		key = Decode(fPending, fPendingLength, &used);
	if (fPendingLength < 0) {
		key.kind = KEY_END;
		return key;
	}
	if (used == 0) {
		// A lone ESC is the Escape key; a sequence cut short is dropped whole,
		// lest its tail be read as keys of its own.
		key.kind = fPendingLength == 1 ? KEY_ESCAPE : KEY_NONE;
		used = fPendingLength;
	}
	memmove(fPending, fPending + used, fPendingLength - used);
	fPendingLength -= used;
	return key;
}


Key
Keyboard::Decode(const char* bytes, int32 length, int32* used)
{
	Key key;
	*used = 0;
	if (length <= 0)
		return key;
	unsigned char first = bytes[0];
	if (first != 0x1b) {
		*used = 1;
		switch (first) {
			case '\t':
				key.kind = KEY_TAB;
				break;
			case '\r':
			case '\n':
				key.kind = KEY_ENTER;
				break;
			default:
				key.kind = KEY_CHARACTER;
				key.character = (char)first;
		}
		return key;
	}
	if (length == 1)
		return key;
	if (bytes[1] == 0x1b) {
		key.kind = KEY_ESCAPE;
		*used = 1;
		return key;
	}
	if (bytes[1] != '[' && bytes[1] != 'O') {
		// ESC and a key: Alt with it.
		int32 inner;
		key = Decode(bytes + 1, length - 1, &inner);
		key.modifiers |= KEY_ALT;
		*used = 1 + inner;
		return key;
	}
	// A control sequence: parameter bytes, then one final byte.
	int32 i = 2;
	while (i < length && (unsigned char)bytes[i] >= 0x20 && (unsigned char)bytes[i] <= 0x3f)
		i++;
	if (i == length)
		return key;
	*used = i + 1;
	// CSI 1;5C: the number after the ';' is one more than the modifiers'
	// bits.
	const char* separator = (const char*)memchr(bytes + 2, ';', i - 2);
	if (separator != nullptr) {
		int held = atoi(separator + 1) - 1;
		if (held > 0)
			key.modifiers = (uint8)(held & (KEY_SHIFT | KEY_ALT | KEY_CTRL));
	}
	switch (bytes[i]) {
		case 'A': key.kind = KEY_UP; break;
		case 'B': key.kind = KEY_DOWN; break;
		case 'C': key.kind = KEY_RIGHT; break;
		case 'D': key.kind = KEY_LEFT; break;
		case 'Z': key.kind = KEY_BACK_TAB; break;
		default: break;
	}
	return key;
}
