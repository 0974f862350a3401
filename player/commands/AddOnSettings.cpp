/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/AddOnSettings.h"

#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include <Application.h>

#include "addons/AddOnHost.h"
#include "addons/AddOnInstance.h"
#include "addons/AddOnLoader.h"
#include "addons/AddOnProbe.h"
#include "addons/ChildProcess.h"
#include "analysis/PlayerController.h"
#include "base/WriteAll.h"
#include "settings/SettingsPlace.h"


namespace {

// What the child answers, in its first byte.
const char kAnswerStored = 'S';
const char kAnswerRefused = 'R';


// Runs in the child and answers through fd: the first byte is one of the two above, and after it
// comes the flattened message or, on refusal, the reason in plain text. Each path ends in _exit(),
// so control never goes back into the forked copy of the caller and no static destructors or exit
// handlers run.
[[noreturn]] void
RunProbe(const std::string& path, const std::string& name, const BMessage& given, int fd)
{
	const PluginDescriptor* descriptor = nullptr;
	std::string reason;
	ProblemReporter fail = [&reason](const std::string&, const std::string& why) {
		// Each report overwrites the one before, so the last one is what a refusal carries.
		reason = why;
	};
	std::unique_ptr<AddOnFile> file = OpenChosenAddOn(path, name, fail, &descriptor);
	if (file == nullptr || descriptor == nullptr) {
		WriteAll(fd, std::string(1, kAnswerRefused) + reason);
		_exit(0);
	}

	BApplication application("application/x-vnd.tunerider-settings");
	new TitleWindow();
	MemorySettings settings;
	PlayerController controller(settings);
	// Stored before Create(), so that the instance finds the given settings under its name while
	// it is being made.
	settings.stored[name] = given;
	AddOnInstance addOn;
	if (addOn.Create(descriptor, &controller, "settings") == nullptr) {
		WriteAll(fd, std::string(1, kAnswerRefused) + "the add-on refused to be created");
		_exit(0);
	}
	// Whatever lies under the name until now, the given settings included, is dropped before
	// Destroy(), so that what is found there afterwards was stored by the destroy itself.
	settings.stored.erase(name);
	addOn.Destroy();

	std::string answer(1, kAnswerStored);
	auto stored = settings.stored.find(name);
	// With nothing stored the answer is the one byte alone, which ProbeAnswer() turns into an
	// empty message.
	if (stored != settings.stored.end()) {
		ssize_t size = stored->second.FlattenedSize();
		std::string bytes(size, '\0');
		if (size > 0 && stored->second.Flatten(&bytes[0], size) == B_OK)
			answer += bytes;
	}
	WriteAll(fd, answer);
	// The add-on's teardown at exit is none of the answer's business.
	_exit(0);
}

// Declared here since both callers stand above its definition.
ProbeOutcome ProbeAnswer(const ChildOutcome& outcome, int timeoutSeconds, BMessage* stored,
	std::string* problem);

} // namespace


ProbeOutcome
ProbeAddOnSettings(const std::string& folder, const std::string& name, const BMessage& given,
	BMessage* stored, std::string* problem, int timeoutSeconds)
{
	std::vector<AddOnListing> listings;
	ProblemReporter quiet;
	if (!ListAddOns(folder, quiet, &listings, problem))
		return ProbeOutcome::kNoAddOn;
	std::string path = FindListedAddOn(listings, name);
	// The outcome alone tells this case: problem is not written here.
	if (path.empty())
		return ProbeOutcome::kNoAddOn;

	ChildOutcome outcome = RunInChild(
		[&](int fd) { RunProbe(path, name, given, fd); }, timeoutSeconds);
	return ProbeAnswer(outcome, timeoutSeconds, stored, problem);
}


LearntDefaults::~LearntDefaults()
{
	ForgetChild(&fChild);
}


void
LearntDefaults::Start(const std::string& path, const std::string& name)
{
	BMessage nothing;
	fChild = StartInChild([&](int fd) { RunProbe(path, name, nothing, fd); });
}


const BMessage*
LearntDefaults::Get()
{
	// Held through the wait for the child, so that a second caller blocks until the first has the
	// answer instead of collecting the same child again.
	std::lock_guard<std::mutex> lock(fLock);
	if (!fCollected && fChild.pid > 0) {
		std::string problem;
		ChildOutcome outcome = CollectChild(&fChild, kProbeSeconds);
		fKnown = ProbeAnswer(outcome, kProbeSeconds, &fDefaults, &problem)
			== ProbeOutcome::kStored;
	}
	// Set even when there was no child to collect, so Start() has to come before the first Get():
	// a child started later would not be asked.
	fCollected = true;
	return fKnown ? &fDefaults : nullptr;
}


namespace {

// The order of the tests matters: the status means something only for a child that started and
// ended by itself, and a crash is told as one even if part of an answer had arrived.
ProbeOutcome
ProbeAnswer(const ChildOutcome& outcome, int timeoutSeconds, BMessage* stored,
	std::string* problem)
{
	if (!outcome.started) {
		*problem = "cannot start a child process";
		return ProbeOutcome::kFailed;
	}
	if (outcome.timedOut) {
		*problem = "the add-on did not come back from create and destroy within "
			+ std::to_string(timeoutSeconds) + " s";
		return ProbeOutcome::kFailed;
	}
	if (WIFSIGNALED(outcome.status)) {
		*problem = "the add-on crashed (" + DescribeEnd(outcome.status)
			+ ") when made with these settings";
		return ProbeOutcome::kFailed;
	}
	const std::string& answer = outcome.answer;
	if (answer.empty()) {
		*problem = "the add-on ended its process (" + DescribeEnd(outcome.status)
			+ ") when made with these settings";
		return ProbeOutcome::kFailed;
	}
	if (answer[0] != kAnswerStored) {
		*problem = answer.substr(1);
		return ProbeOutcome::kFailed;
	}
	// Emptied first, so that an answer of one byte leaves an empty message and not what the caller
	// had in it.
	stored->MakeEmpty();
	if (answer.size() > 1 && stored->Unflatten(answer.data() + 1, answer.size() - 1) != B_OK) {
		*problem = "the add-on stored settings that cannot be read back";
		return ProbeOutcome::kFailed;
	}
	return ProbeOutcome::kStored;
}

} // namespace


std::string
TypeName(type_code type)
{
	switch (type) {
		case B_INT32_TYPE:
			return "int32";
		case B_BOOL_TYPE:
			return "bool";
		case B_STRING_TYPE:
			return "string";
		default:
			return CodeText(type);
	}
}
