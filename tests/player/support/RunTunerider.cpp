/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "RunTunerider.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sndfile.h>


// Gives the tests scratch folders, small file helpers and a way to run a program as a child
// process. A Tunerider keeps the child's standard streams as files in its own scratch folder:
// Start() opens them in the child, and Finish() waits, then reads them into a RunResult. Run()
// does both after storing the input. An object follows one child at a time through fPid, so each
// Start() needs its Finish() before the next.
ScratchFolder::ScratchFolder()
{
	char path[] = "/tmp/tunerider-test-XXXXXX";
	if (mkdtemp(path) == nullptr)
		throw std::runtime_error("cannot make a scratch folder");
	fPath = path;
}


ScratchFolder::~ScratchFolder()
{
	// FTW_DEPTH visits contents before their folder, since remove() fails on a folder that is not
	// empty. FTW_PHYS does not follow symbolic links, so a link is removed and its target outside
	// stays.
	nftw(
		fPath.c_str(),
		[](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
		FTW_DEPTH | FTW_PHYS);
}


std::string
ReadFile(const std::string& path)
{
	// A file that cannot be opened reads as an empty string; callers that care must ask
	// FileExists().
	std::ifstream in(path, std::ios::binary);
	std::stringstream content;
	content << in.rdbuf();
	return content.str();
}


void
WriteFile(const std::string& path, const std::string& content)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << content;
	if (!out)
		throw std::runtime_error("cannot write " + path);
}


bool
FileExists(const std::string& path)
{
	struct stat info;
	return stat(path.c_str(), &info) == 0;
}


std::vector<std::string>
Lines(const std::string& text)
{
	std::vector<std::string> lines;
	size_t start = 0;
	// Empty lines in between are kept, but a final line end adds none: "a\n\nb\n" gives "a", ""
	// and "b".
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		lines.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	return lines;
}


void
ChangeEnvironment(const std::map<std::string, std::string>& environment)
{
	for (const auto& variable : environment) {
		if (variable.second.empty())
			unsetenv(variable.first.c_str());
		else
			setenv(variable.first.c_str(), variable.second.c_str(), 1);
	}
}


void
WriteSoundFile(const std::string& path, const std::vector<short>& samples, int channels,
	int rate, int format, const std::string& title, const std::string& artist)
{
	SF_INFO info = {};
	info.channels = channels;
	info.samplerate = rate;
	info.format = format;
	SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
	if (file == nullptr)
		throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
	if (!title.empty())
		sf_set_string(file, SF_STR_TITLE, title.c_str());
	if (!artist.empty())
		sf_set_string(file, SF_STR_ARTIST, artist.c_str());
	// Float data then holds full scale as 1, as encoders write it; libsndfile
	// would otherwise store the integers as they are.
	sf_command(file, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
	sf_writef_short(file, samples.data(), samples.size() / channels);
	sf_close(file);
}


std::string
TuneriderPath()
{
	return TUNERIDER_PATH;
}


Tunerider::Tunerider(const std::string& settings, const std::string& program)
	:
	fSettings(settings),
	fProgram(program)
{
}


// The empty settings string keeps --settings-dir off the command line, so other programs can run
// this way too. arguments must hold at least the program's name.
RunResult
RunProgram(const std::vector<std::string>& arguments)
{
	Tunerider program("", arguments.front());
	program.Start(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
	return program.Finish();
}


void
Tunerider::Start(const std::vector<std::string>& arguments)
{
	std::vector<std::string> all = {fProgram};
	if (!fSettings.empty())
		all.insert(all.end(), {"--settings-dir", fSettings});
	all.insert(all.end(), arguments.begin(), arguments.end());
	std::vector<char*> argv;
	// argv points into the strings of all, which must not change from here until the child has
	// called execvp().
	for (std::string& argument : all)
		argv.push_back(&argument[0]);
	argv.push_back(nullptr);

	std::string in = fFiles / "in";
	std::string out = fOutput.empty() ? fFiles / "out" : fOutput;
	std::string err = fFiles / "err";
	// A bare Start() gets an empty file, so the child meets end of input at once. After an earlier
	// Run() the file is still there, and its input is read again.
	if (!FileExists(in))
		WriteFile(in, "");
	fPid = fork();
	if (fPid == 0) {
		int input = open(in.c_str(), O_RDONLY);
		// A path from SendOutputTo() is opened without O_CREAT or O_TRUNC: it must exist already,
		// and it is not emptied.
		int output = fOutput.empty() ? open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
			: open(out.c_str(), O_WRONLY);
		int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(input, 0);
		if (fOutputClosed)
			close(1);
		else
			dup2(output, 1);
		dup2(error, 2);
		execvp(argv[0], argv.data());
		// Reached only when execvp() fails; 127 is what shells return for a command not found.
		// _exit() keeps the child from flushing stdio buffers copied from the test.
		_exit(127);
	}
}


std::string
Tunerider::OutputSoFar() const
{
	// The child may still be writing, so the text can stop in the middle of a line.
	return ReadFile(fFiles / "out");
}


pid_t
Tunerider::Pid() const
{
	if (fPid <= 0) {
		fprintf(stderr, "Tunerider::Pid(): no run of the player is going on\n");
		abort();
	}
	return fPid;
}


RunResult
Tunerider::Finish()
{
	RunResult result;
	int status = 0;
	// Generous: a loaded machine under the sanitizers is slow.
	for (int waited = 0; waited < 12000; waited++) {
		pid_t done = waitpid(fPid, &status, WNOHANG);
		if (done == fPid)
			break;
		// 12000 rounds of 10 ms make about two minutes. The last round kills the child and waits
		// for it, so status is filled in and the result becomes 128 + 9 = 137.
		if (waited == 11999) {
			kill(fPid, SIGKILL);
			waitpid(fPid, &status, 0);
		}
		usleep(10000);
	}
	fPid = -1;
	result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	result.out = fOutput.empty() ? ReadFile(fFiles / "out") : "";
	result.err = ReadFile(fFiles / "err");
	return result;
}


RunResult
Tunerider::Run(const std::vector<std::string>& arguments, const std::string& input)
{
	WriteFile(fFiles / "in", input);
	Start(arguments);
	return Finish();
}
