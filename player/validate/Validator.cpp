/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Runs each test in a child process: a crash, a hang or an abort in the add-on
 * becomes that test's verdict, and the next test starts from a fresh load.
 */
#include "validate/Validator.h"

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

#include <DisplayText.h>

#include "addons/AddOnHost.h"
#include "addons/ChildProcess.h"
#include "base/WriteAll.h"
#include "validate/ValidatorChecks.h"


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


// The test that runs now, for a signal that ends the validator: its child goes
// with it, and so does anything the add-on started from there.
volatile pid_t sRunningChild = 0;


void
EndWithChild(int signal)
{
	pid_t child = sRunningChild;
	if (child > 0) {
		kill(-child, SIGKILL);
		kill(child, SIGKILL);
	}
	struct sigaction action = {};
	action.sa_handler = SIG_DFL;
	sigaction(signal, &action, nullptr);
	raise(signal);
}


class ChildKiller {
public:
	ChildKiller()
	{
		struct sigaction action = {};
		action.sa_handler = EndWithChild;
		sigemptyset(&action.sa_mask);
		for (size_t i = 0; i < kCount; i++)
			sigaction(kSignals[i], &action, &fPrevious[i]);
	}

	~ChildKiller()
	{
		for (size_t i = 0; i < kCount; i++)
			sigaction(kSignals[i], &fPrevious[i], nullptr);
	}

private:
	static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
	static const size_t kCount = sizeof(kSignals) / sizeof(kSignals[0]);
	struct sigaction fPrevious[kCount];
};


void
RunChild(const ValidatorTest& test, const ValidatorOptions& options, uint64_t seed, int fd)
{
	char verdict = 'F';
	std::string reason;
	try {
		AddOnHost host(options.path);
		TestContext context{host, options, std::mt19937_64(seed), "", false};
		bool passed = true;
		if (test.loadFirst && !host.Load(&reason)) {
			passed = false;
			context.reason = "load: " + reason;
		} else {
			passed = test.body(context);
		}
		verdict = context.skipped ? 'S' : passed ? 'P' : 'F';
		reason = context.reason;
	} catch (const std::exception& exception) {
		reason = std::string("exception: ") + exception.what();
	} catch (...) {
		reason = "an exception of no standard kind";
	}
	WriteAll(fd, std::string(1, verdict) + reason);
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
RunOne(const ValidatorTest& test, const ValidatorOptions& options, int run, bool* hung)
{
	Result result{test.name, kFailed, ""};
	uint64_t seed = TestSeed(options.seed, test.name, run);
	ChildOutcome outcome = RunInChild(
		[&](int fd) { RunChild(test, options, seed, fd); }, options.timeoutSeconds,
		&sRunningChild);
	*hung = outcome.timedOut;
	const std::string& verdict = outcome.answer;
	if (!outcome.started) {
		result.detail = outcome.answer;
	} else if (outcome.timedOut) {
		result.detail = "hung: no verdict within " + std::to_string(options.timeoutSeconds)
			+ " s";
	} else if (WIFSIGNALED(outcome.status)) {
		result.outcome = kCrashed;
		result.detail = SignalName(WTERMSIG(outcome.status));
	} else if (verdict.empty()) {
		result.detail = "the test process ended with " + DescribeEnd(outcome.status)
			+ " and no verdict";
	} else {
		result.outcome = verdict[0] == 'P' ? kPassed : verdict[0] == 'S' ? kSkipped : kFailed;
		result.detail = verdict.substr(1);
	}
	return result;
}


// Length of the well-formed UTF-8 sequence at text[at], or 0 when the byte
// there starts none (overlong forms, surrogates and code points past U+10FFFF
// included).
size_t
SequenceLength(const std::string& text, size_t at)
{
	unsigned char lead = text[at];
	if (lead < 0x80)
		return 1;
	size_t length;
	uint32_t point;
	uint32_t least;
	if ((lead & 0xe0) == 0xc0) {
		length = 2;
		point = lead & 0x1f;
		least = 0x80;
	} else if ((lead & 0xf0) == 0xe0) {
		length = 3;
		point = lead & 0x0f;
		least = 0x800;
	} else if ((lead & 0xf8) == 0xf0) {
		length = 4;
		point = lead & 0x07;
		least = 0x10000;
	} else
		return 0;
	if (text.size() - at < length)
		return 0;
	for (size_t i = 1; i < length; i++) {
		unsigned char next = text[at + i];
		if ((next & 0xc0) != 0x80)
			return 0;
		point = (point << 6) | (next & 0x3f);
	}
	if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
		return 0;
	return length;
}


// A JSON string: well-formed UTF-8 as it is, control characters escaped, and
// each byte that starts no well-formed sequence as U+FFFD, so that what an
// add-on put into a detail cannot make the document invalid.
std::string
JsonString(const std::string& text)
{
	std::string out = "\"";
	for (size_t at = 0; at < text.size();) {
		unsigned char c = text[at];
		size_t length = SequenceLength(text, at);
		if (length == 0) {
			out += "\\ufffd";
			at++;
			continue;
		}
		if (c == '"' || c == '\\') {
			out += '\\';
			out += static_cast<char>(c);
		} else if (c < 0x20 || c == 0x7f) {
			char escape[8];
			snprintf(escape, sizeof(escape), "\\u%04x", c);
			out += escape;
		} else {
			out.append(text, at, length);
		}
		at += length;
	}
	return out + "\"";
}


// Details carry what the add-on gave (titles, symbol names): a terminal sees
// them as the platform's text system shows them, never raw.
std::string
Line(const Result& result)
{
	std::string line = result.name + " " + OutcomeName(result.outcome);
	if ((result.outcome == kFailed || result.outcome == kCrashed) && !result.detail.empty())
		line += ": " + result.detail;
	else if (result.outcome == kSkipped && !result.detail.empty())
		line += " (" + result.detail + ")";
	return DisplayText(line.c_str(), line.size(), std::string::npos);
}

} // namespace


int
RunValidator(const ValidatorOptions& options, FILE* out)
{
	ChildKiller killer;
	std::vector<Result> results;
	std::string hungIn;
	if (!options.json) {
		fprintf(out, "validating %s\nseed %llu, strictness %d\n",
			DisplayText(options.path.c_str()).c_str(),
			static_cast<unsigned long long>(options.seed), options.strictness);
		fflush(out);
	}
	for (int run = 0; run < options.repeat; run++) {
		for (const ValidatorTest& test : ValidatorChecks()) {
			Result result{test.name, kSkipped,
				"from strictness " + std::to_string(test.minimumStrictness)};
			bool hung = false;
			if (!hungIn.empty())
				result.detail = "the add-on hung in " + hungIn;
			else if (options.strictness >= test.minimumStrictness)
				result = RunOne(test, options, run, &hung);
			// Every further test would wait as long again.
			if (hung)
				hungIn = test.name;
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
