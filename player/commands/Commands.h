/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef TUNERIDER_COMMANDS_H
#define TUNERIDER_COMMANDS_H

// What main() dispatches to: the options of one run, and one function per
// subcommand (playing included), each returning the process's exit status.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <SupportDefs.h>

#include "base/LatencyOffsets.h"
#include "base/ProgramFolder.h"
#include "playback/Player.h"
#include "validate/Validator.h"


const int kExitFailed = 1;
const int kExitUsage = 2;
const int kExitInterrupted = 130;
// The most --offset may say, either way: a sink late by more than that is not
// one to listen on.
const int32 kMostOffsetMs = 5000;

// The signal that ended the last run and that the process should end by in
// turn (SIGTERM, SIGHUP), once everything is stored and written, so that a
// shell, timeout or a service manager reads the status as that signal's; 0
// for none. Ctrl-C ends with kExitInterrupted, as programs that catch it do.
int EndingSignal();
extern const char* const kDefaultAddOn;
// Reported under "settings" when neither variable nor option names a folder.
extern const char* const kNoSettingsFolder;


struct Options {
	// The options the command line gave ("--sound"; "--print=FORMAT" for a
	// format after --print), which tunerider.conf does not change.
	std::set<std::string> given;
	std::vector<std::string> files;
	std::string addOnFolder;
	std::string addOnName = kDefaultAddOn;
	std::string settingsFolder;
	// --gain: the sensitivity for this run, in place of the stored one.
	int32 gain = 0;
	bool gainGiven = false;
	// --volume: where the stream's volume starts for this run, in percent.
	int32 volume = 100;
	bool volumeGiven = false;
	std::string spectrumFile;
	int32 blockFrames = kDefaultBlockFrames;
	int32 rate = 44100;
	int32 channels = 2;
	bool titles = false;
	bool fast = false;
	bool realtime = false;
	bool noTerminalTitle = false;
	// The list in a random order, and again from its start at its end.
	bool shuffle = false;
	bool loop = false;
	// "text" or "waybar" for a status bar's feed on standard output; empty
	// for the terminal.
	std::string print;
	// -L: the socket name of the tmux server --print=tmux:@OPTION tells.
	std::string tmuxSocket;
	double maxRate = 20;
	// --hide-silent: a silent bargraph's line is empty.
	bool hideSilent = false;
	bool keys = false;
	// list: each descriptor's version as well.
	bool listVersions = false;
	std::string sound = "auto";
	bool soundGiven = false;
	std::string device;
	// "heard" or "written": when a block reaches the add-on with sound.
	std::string sync = "heard";
	// --replaygain: "off", "track" or "album", in place of the stored one.
	std::string replayGain;
	// --offset: milliseconds added to the latency the server tells; else
	// for a sink of those named in tunerider.conf's [sink NAME] sections, its
	// offset there.
	int32 offsetMs = 0;
	bool offsetGiven = false;
	std::map<std::string, int32> sinkOffsets;
	// --capture: what the desktop plays, from the default sink's monitor, or
	// from captureSource when it names one.
	bool capture = false;
	std::string captureSource;
	// --name: the song name of a capture instead of the media players'.
	std::string songName;
	std::string panelPicture = "panel.svg";

	ValidatorOptions validator;
	bool seedGiven = false;

	std::string settingsName;
	std::string settingsKey;
	// settings set: the value, or the type and the value.
	std::vector<std::string> settingsTypeAndValue;
	bool settingsForce = false;
};




class TerminalWindow;

void Report(const std::string& name, const std::string& reason);
// While window draws a status line on the terminal that standard error shares,
// Report() writes above it; null when it is gone.
void ReportAboveStatusLine(TerminalWindow* window);
std::string Shown(const char* text);
// --offset for every sink, else the offsets tunerider.conf gives sinks.
LatencyOffsets Offsets(const Options& options);
std::string AddOnFolder(const Options& options);
// Empty when no folder can be found: nothing is then read or written.
std::string SettingsFolder(const Options& options);

int RunList(const Options& options);
int RunSettingsShow(const Options& options);
int RunSettingsSet(const Options& options);
int RunSettingsReset(const Options& options);
int RunSettingsKeys(const Options& options);
int RunKeys(const Options& options);
int RunPlay(const Options& options);
int RunCaptureList(const Options& options);
int RunPanel(const Options& options);
int RunStyles(const Options& options);
int RunValidate(Options& options);

#endif // TUNERIDER_COMMANDS_H
