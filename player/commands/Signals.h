/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The signals a playing run answers: Ctrl-C, SIGTERM and a closed terminal
 * stop it between two blocks, Ctrl-Z hands the terminal back while it is
 * stopped, and a signal of the player's own wakes it out of a wait.
 */
#ifndef SIGNALS_H
#define SIGNALS_H

#include <atomic>

class TerminalWindow;


// Set by the stop signals, and by whatever else ends playback (q, a closed
// output); the player looks at it between blocks.
std::atomic<bool>* StopRequested();
// The signal that stopped playback, or 0.
int StopSignal();
// Sent to the player's thread to end the system call it waits in (a read, an
// open, a sleep) once it is to stop; its handler does nothing else.
int WakeSignal();
// Readable from the first stop signal on, for a wait that looks at nothing
// else; -1 before InstallStopHandlers().
int StopDescriptor();

// From here until RemoveSuspendHandler(), the signals stop playback; after a
// stop by job control, window (may be null) is drawn again.
void InstallStopHandlers(TerminalWindow* window);
// SIGUSR1, as cava's users send it, writes a byte to descriptor: a settings
// watch's, which reads the settings again. With -1 it does nothing.
void InstallReloadHandler(int descriptor);
void RemoveSuspendHandler();

#endif // SIGNALS_H
