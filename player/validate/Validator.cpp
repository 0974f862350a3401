/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Runs each test in a child process: a crash, a hang or an abort in the add-on
 * becomes that test's verdict, and the next test starts from a fresh load.
 */
#include "Validator.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "AddOnHost.h"
#include "ValidatorTests.h"


namespace {

enum Outcome { kPassed, kFailed, kCrashed, kSkipped };

struct Result {
	std::string name;
	Outcome outcome;
	std::string detail;
};


const char*
OutcomeName(Outcome outcome)
{
	switch (outcome) {
		case kPassed:
			return "passed";
		case kFailed:
			return "failed";
		case kCrashed:
			return "crashed";
		default:
			return "skipped";
	}
}


std::string
SignalName(int signal)
{
	const char* abbreviation = sigabbrev_np(signal);
	if (abbreviation != nullptr)
		return std::string("SIG") + abbreviation;
	return "signal " + std::to_string(signal);
}


void
WriteAll(int fd, const std::string& text)
{
	size_t written = 0;
	while (written < text.size()) {
		ssize_t count = write(fd, text.data() + written, text.size() - written);
		if (count < 0 && errno == EINTR)
			continue;
		if (count <= 0)
			return;
		written += count;
	}
}


[[noreturn]] void
RunChild(const ValidatorTest& test, const ValidatorOptions& options, uint64_t seed, int fd)
{
	AddOnHost host(options.path);
	TestContext context{host, options, std::mt19937_64(seed), "", false};
	bool passed = true;
	std::string reason;
	if (test.loadFirst && !host.Load(&reason)) {
		passed = false;
		context.reason = "load: " + reason;
	} else {
		passed = test.body(context);
	}
	char verdict = context.skipped ? 'S' : passed ? 'P' : 'F';
	WriteAll(fd, std::string(1, verdict) + context.reason);
	close(fd);
	// Leave at once: the add-on's own teardown is not part of the test.
	_exit(0);
}


uint64_t
TestSeed(uint64_t seed, const char* name, int run)
{
	return seed ^ std::hash<std::string>()(name) ^ (static_cast<uint64_t>(run) << 48);
}


Result
RunOne(const ValidatorTest& test, const ValidatorOptions& options, int run)
{
	Result result{test.name, kFailed, ""};
	int pipes[2];
	if (pipe(pipes) != 0) {
		result.detail = std::string("cannot make a pipe: ") + strerror(errno);
		return result;
	}
	fflush(nullptr);
	pid_t child = fork();
	if (child < 0) {
		result.detail = std::string("cannot fork: ") + strerror(errno);
		close(pipes[0]);
		close(pipes[1]);
		return result;
	}
	if (child == 0) {
		close(pipes[0]);
		RunChild(test, options, TestSeed(options.seed, test.name, run), pipes[1]);
	}
	close(pipes[1]);

	std::string verdict;
	bool timedOut = false;
	time_t deadline = time(nullptr) + options.timeoutSeconds;
	for (;;) {
		int left = static_cast<int>(deadline - time(nullptr));
		if (left <= 0) {
			timedOut = true;
			break;
		}
		pollfd wait = {pipes[0], POLLIN, 0};
		int ready = poll(&wait, 1, left * 1000);
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0) {
			timedOut = ready == 0;
			break;
		}
		char buffer[512];
		ssize_t count = read(pipes[0], buffer, sizeof(buffer));
		if (count < 0 && errno == EINTR)
			continue;
		if (count <= 0)
			break;
		verdict.append(buffer, count);
	}
	close(pipes[0]);
	if (timedOut)
		kill(child, SIGKILL);

	int status = 0;
	while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
	}

	if (timedOut) {
		result.detail = "timed out after " + std::to_string(options.timeoutSeconds) + " s";
	} else if (WIFSIGNALED(status)) {
		result.outcome = kCrashed;
		result.detail = SignalName(WTERMSIG(status));
	} else if (verdict.empty()) {
		result.detail = "the test process ended with status "
			+ std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + " and no verdict";
	} else {
		result.outcome = verdict[0] == 'P' ? kPassed : verdict[0] == 'S' ? kSkipped : kFailed;
		result.detail = verdict.substr(1);
	}
	return result;
}


std::string
JsonString(const std::string& text)
{
	std::string out = "\"";
	for (unsigned char c : text) {
		if (c == '"' || c == '\\') {
			out += '\\';
			out += static_cast<char>(c);
		} else if (c < 0x20) {
			char escape[8];
			snprintf(escape, sizeof(escape), "\\u%04x", c);
			out += escape;
		} else {
			out += static_cast<char>(c);
		}
	}
	return out + "\"";
}


std::string
Line(const Result& result)
{
	std::string line = result.name + " " + OutcomeName(result.outcome);
	if ((result.outcome == kFailed || result.outcome == kCrashed) && !result.detail.empty())
		line += ": " + result.detail;
	else if (result.outcome == kSkipped && !result.detail.empty())
		line += " (" + result.detail + ")";
	return line;
}

} // namespace


int
RunValidator(const ValidatorOptions& options, FILE* out)
{
	std::vector<Result> results;
	if (!options.json) {
		fprintf(out, "validating %s\nseed %llu, strictness %d\n", options.path.c_str(),
			static_cast<unsigned long long>(options.seed), options.strictness);
		fflush(out);
	}
	for (int run = 0; run < options.repeat; run++) {
		for (const ValidatorTest& test : ValidatorTests()) {
			Result result{test.name, kSkipped,
				"from strictness " + std::to_string(test.minimumStrictness)};
			if (options.strictness >= test.minimumStrictness)
				result = RunOne(test, options, run);
			if (!options.json) {
				fprintf(out, "%s\n", Line(result).c_str());
				fflush(out);
			}
			results.push_back(result);
		}
	}

	int passed = 0, failed = 0, skipped = 0;
	for (const Result& result : results) {
		if (result.outcome == kPassed)
			passed++;
		else if (result.outcome == kSkipped)
			skipped++;
		else
			failed++;
	}

	if (options.json) {
		fprintf(out, "{\"path\": %s, \"seed\": %llu, \"strictness\": %d, \"tests\": [",
			JsonString(options.path).c_str(), static_cast<unsigned long long>(options.seed),
			options.strictness);
		for (size_t i = 0; i < results.size(); i++) {
			fprintf(out, "%s\n  {\"name\": %s, \"result\": \"%s\", \"detail\": %s}",
				i == 0 ? "" : ",", JsonString(results[i].name).c_str(),
				OutcomeName(results[i].outcome), JsonString(results[i].detail).c_str());
		}
		fprintf(out, "\n], \"passed\": %d, \"failed\": %d, \"skipped\": %d}\n", passed, failed,
			skipped);
	} else if (skipped > 0) {
		fprintf(out, "%d passed, %d failed, %d skipped\n", passed, failed, skipped);
	} else {
		fprintf(out, "%d passed, %d failed\n", passed, failed);
	}
	return failed == 0 ? 0 : 1;
}
