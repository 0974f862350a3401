/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A private D-Bus session bus: a dbus-daemon of its own, in a folder of its
 * own, stopped by its pid. Nothing of the machine's own buses is touched.
 */
#ifndef SESSION_BUS_H
#define SESSION_BUS_H

#include <sys/types.h>

#include <string>


class SessionBus {
public:
	// Starts the daemon and waits until it takes connections; throws when it
	// cannot.
	SessionBus();
	~SessionBus();

	SessionBus(const SessionBus&) = delete;
	SessionBus& operator=(const SessionBus&) = delete;

	// For DBUS_SESSION_BUS_ADDRESS.
	const std::string& Address() const { return fAddress; }
	pid_t Pid() const { return fPid; }

	// Stops the daemon (SIGTERM, then SIGKILL) and waits for it.
	void Stop();

	// Sets DBUS_SESSION_BUS_ADDRESS in this process, so that what it starts
	// from now on finds this bus.
	void Export() const;

private:
	std::string fFolder;
	std::string fAddress;
	pid_t fPid;
};

#endif // SESSION_BUS_H
