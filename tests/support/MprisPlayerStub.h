/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Drives mpris_player_stub: the built desktop library's media player server,
 * with a playback of the test's own behind it, on the session bus that
 * DBUS_SESSION_BUS_ADDRESS names.
 */
#ifndef MPRIS_PLAYER_STUB_H
#define MPRIS_PLAYER_STUB_H

#include <sys/types.h>

#include <string>
#include <vector>


class MprisPlayerStub {
public:
	// Starts the stub and waits until its server runs; throws when it does
	// not answer.
	MprisPlayerStub();
	~MprisPlayerStub();

	MprisPlayerStub(const MprisPlayerStub&) = delete;
	MprisPlayerStub& operator=(const MprisPlayerStub&) = delete;

	// Whether the server started: false without a session bus.
	bool OnBus() const { return fOnBus; }
	pid_t Pid() const { return fPid; }

	// One command (see MprisPlayerStubMain.cpp); throws when the stub does
	// not take it.
	void Send(const std::string& command);
	// What the remotes asked of the playback since the last call, in order.
	std::vector<std::string> Requests();

	// Ends the stub, which stops its server, and waits for it; what it wrote
	// to standard error, and its exit status.
	int Quit(std::string* errors);

private:
	std::string _ReadLine();

	pid_t fPid;
	int fInput;
	int fOutput;
	int fErrors;
	bool fOnBus;
	std::string fRead;
};

#endif // MPRIS_PLAYER_STUB_H
