/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Runs the built tunerider as a user would, in a scratch folder of its own,
 * and collects what it wrote.
 */
#ifndef RUN_TUNERIDER_H
#define RUN_TUNERIDER_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>


struct RunResult {
	int					status = -1;	// exit status, or 128 + signal
	std::string			out;
	std::string			err;
};


// A temporary folder, removed with everything in it at the end.
class ScratchFolder {
public:
						ScratchFolder();
						~ScratchFolder();

	const std::string&	Path() const { return fPath; }
	std::string			operator/(const std::string& name) const { return fPath + "/" + name; }

private:
	std::string			fPath;
};


std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);
// The lines of text, without their line ends; a last line needs none.
std::vector<std::string> Lines(const std::string& text);
// Sets each variable to its value, unsetting those whose value is empty; for
// a child about to run the program.
void ChangeEnvironment(const std::map<std::string, std::string>& environment);

// Writes interleaved 16-bit samples as a sound file of format (SF_FORMAT_...)
// with title and artist as its tags when not empty.
void WriteSoundFile(const std::string& path, const std::vector<short>& samples, int channels,
	int rate, int format, const std::string& title = "", const std::string& artist = "");


// Runs a program of the machine's (looked up in PATH) to its end, with no
// standard input, waiting up to a minute.
RunResult RunProgram(const std::vector<std::string>& arguments);


// The built program.
std::string TuneriderPath();


class Tunerider {
public:
	// settings: the --settings-dir every run gets, none when empty; program:
	// the player to run,
	// the built one unless another is named.
						Tunerider(const std::string& settings,
							const std::string& program = TuneriderPath());

	// Runs to the end with stdin from input, waiting up to a minute.
	RunResult			Run(const std::vector<std::string>& arguments,
							const std::string& input = "");

	// Starts a run in the background; Finish() collects it.
	void				Start(const std::vector<std::string>& arguments);
	// The process of the run going on. Asked with none going on it aborts
	// the test rather than return -1, which kill() takes for every process
	// the tests may signal (as root, all of them).
	pid_t				Pid() const;
	// Standard output goes to path (/dev/full, say) from the next run on;
	// RunResult::out is then empty.
	void				SendOutputTo(const std::string& path) { fOutput = path; }
	// Standard output closed from the next run on, as a shell's >&- leaves it.
	void				CloseOutput() { fOutputClosed = true; }
	std::string			OutputSoFar() const;
	RunResult			Finish();

private:
	std::string			fSettings;
	std::string			fProgram;
	ScratchFolder		fFiles;
	pid_t				fPid = -1;
	std::string			fOutput;
	bool				fOutputClosed = false;
};


#endif // RUN_TUNERIDER_H
