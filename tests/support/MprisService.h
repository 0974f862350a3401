/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Drives the test media player (mpris_service) on the session bus that
 * DBUS_SESSION_BUS_ADDRESS names.
 */
#ifndef MPRIS_SERVICE_H
#define MPRIS_SERVICE_H

#include <sys/types.h>

#include <string>


class MprisService {
public:
	enum answers {
		kAnswers,
		// GetAll calls are taken and never answered; changes are still
		// announced by signal.
		kNeverAnswers
	};

	// Starts the player as org.mpris.MediaPlayer2.name and waits until it owns
	// the name; throws when it cannot.
	MprisService(const std::string& name, answers answering = kAnswers);
	~MprisService();

	MprisService(const MprisService&) = delete;
	MprisService& operator=(const MprisService&) = delete;

	// One command ("title TEXT", "artist TEXT", "play", "pause", "stop"),
	// returning once the change is on the bus; throws when the player does
	// not answer.
	void Send(const std::string& command);

	// Ends the player, which gives its name up, and waits for it.
	void Quit();

	// How many GetAll calls a player that never answers has taken so far;
	// does not wait. Between commands only.
	int Questions();

private:
	std::string _ReadLine(int milliseconds);

	pid_t fPid;
	int fInput;
	int fOutput;
	std::string fRead;
	int fQuestions;
};

#endif // MPRIS_SERVICE_H
