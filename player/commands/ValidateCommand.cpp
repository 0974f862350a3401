/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "Commands.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <memory>

#include "AddOnLoader.h"


namespace {

// The file of the add-on that playback would pick. Found in a child process,
// so that the validator's own tests each load the add-on fresh.
bool
FindAddOnFile(const Options& options, std::string* path)
{
	int pipes[2];
	if (pipe(pipes) != 0)
		return false;
	fflush(nullptr);
	pid_t child = fork();
	if (child < 0) {
		close(pipes[0]);
		close(pipes[1]);
		return false;
	}
	if (child == 0) {
		close(pipes[0]);
		ProblemReporter report = [](const std::string& name, const std::string& reason) {
			Report(name, reason);
		};
		std::vector<std::unique_ptr<AddOnFile>> addOns;
		std::string problem;
		std::string folder = AddOnFolder(options);
		if (!OpenAddOns(folder, report, &addOns, &problem))
			Report(folder, problem);
		const AddOnFile* file;
		if (FindDescriptor(addOns, options.addOnName.c_str(), &file) == nullptr)
			_exit(1);
		ssize_t ignored = write(pipes[1], file->Path().data(), file->Path().size());
		(void)ignored;
		_exit(0);
	}
	close(pipes[1]);
	char buffer[PATH_MAX];
	ssize_t length;
	path->clear();
	while ((length = read(pipes[0], buffer, sizeof(buffer))) > 0)
		path->append(buffer, length);
	close(pipes[0]);
	int status;
	waitpid(child, &status, 0);
	return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !path->empty();
}

} // namespace


int
RunValidate(Options& options)
{
	ValidatorOptions& validator = options.validator;
	if (validator.path.empty() && !FindAddOnFile(options, &validator.path)) {
		Report(options.addOnName, "no such add-on in " + AddOnFolder(options));
		return kExitFailed;
	}
	if (access(validator.path.c_str(), R_OK) != 0) {
		Report(validator.path, strerror(errno));
		return kExitFailed;
	}
	if (!options.seedGiven) {
		struct timespec now;
		clock_gettime(CLOCK_REALTIME, &now);
		validator.seed = static_cast<uint64_t>(now.tv_sec) * 1000003u ^ now.tv_nsec ^ getpid();
	}
	return RunValidator(validator, stdout);
}
