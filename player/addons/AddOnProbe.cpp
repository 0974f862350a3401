/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "addons/AddOnProbe.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "addons/ChildProcess.h"
#include "base/WriteAll.h"


namespace {

// The child's answer: records of a tag byte and fields, each text as a 32-bit
// length and its bytes. 'P' a problem with one entry, 'D' a usable
// descriptor, 'R' why the file was refused, 'E' the end of an answer.
void
PutNumber(std::string* answer, uint32 number)
{
	// Number bytes go out in host order; writer and reader are the same program on either side of
	// a fork, so they agree.
	answer->append(reinterpret_cast<const char*>(&number), sizeof(number));
}


void
PutText(std::string* answer, const std::string& text)
{
	PutNumber(answer, static_cast<uint32>(text.size()));
	*answer += text;
}


// Cursor over the child's answer. fAt never passes the end, so the size minus fAt cannot wrap. A
// false result means the answer is damaged and reading must stop: Text may by then have consumed
// the length without its bytes.
class AnswerReader {
public:
	explicit AnswerReader(const std::string& answer) :
		fAnswer(answer),
		fAt(0)
	{
	}

	bool AtEnd() const { return fAt == fAnswer.size(); }

	bool Tag(char* tag)
	{
		if (fAt >= fAnswer.size())
			return false;
		*tag = fAnswer[fAt++];
		return true;
	}

	bool Number(uint32* number)
	{
		if (fAnswer.size() - fAt < sizeof(*number))
			return false;
		memcpy(number, fAnswer.data() + fAt, sizeof(*number));
		fAt += sizeof(*number);
		return true;
	}

	bool Text(std::string* text)
	{
		uint32 length;
		// The length comes from the child and may be anything, so it is compared with the bytes
		// left, not added to fAt. With 10 bytes left, a length of 4294967295 fails here before
		// assign is asked for it.
		if (!Number(&length) || fAnswer.size() - fAt < length)
			return false;
		text->assign(fAnswer, fAt, length);
		fAt += length;
		return true;
	}

private:
	// Held by reference, so the string must outlive the reader; ProbeAddOn passes outcome.answer,
	// which lives to the end of the call.
	const std::string& fAnswer;
	size_t fAt;
};


// Runs in the child and never returns. Field order here is the format ProbeAddOn reads back, so
// the two must change together.
void
AnswerFor(const std::string& path, int fd)
{
	std::string answer;
	std::string reason;
	std::unique_ptr<AddOnFile> addOn = OpenAddOn(
		path,
		[&answer](const std::string&, const std::string& problem) {
			// The path is dropped, since the parent knows it and supplies it when it reports the
			// problem.
			answer += 'P';
			PutText(&answer, problem);
		},
		&reason);
	if (addOn) {
		for (const DescriptorCopy& copy : addOn->Copies()) {
			answer += 'D';
			PutNumber(&answer, copy.code);
			PutNumber(&answer, static_cast<uint32>(copy.number));
			PutNumber(&answer, static_cast<uint32>(copy.firstNumber));
			PutNumber(&answer, static_cast<uint32>(copy.secondNumber));
			PutText(&answer, copy.name);
			PutText(&answer, copy.nameAgain);
			PutText(&answer, copy.credit);
		}
	} else {
		answer += 'R';
		PutText(&answer, reason);
	}
	// Written last, so an add-on that ends the process while it is being loaded leaves an answer
	// without it.
	answer += 'E';
	WriteAll(fd, answer);
	// Leave at once: neither the add-on's teardown nor the player's belongs
	// to this process.
	_exit(0);
}

} // namespace


bool
ProbeAddOn(const std::string& path, const ProblemReporter& report, AddOnListing* listing,
	std::string* reason, int seconds, const std::function<void()>& meanwhile)
{
	ChildOutcome outcome =
		RunInChild([&path](int fd) { AnswerFor(path, fd); }, seconds, nullptr, meanwhile);
	// When nothing was started, answer holds the error text of RunInChild rather than records, so
	// it must not reach the reader.
	if (!outcome.started) {
		*reason = outcome.answer;
		return false;
	}
	// Tested before the status is looked at: a child killed for being late ends by SIGKILL and
	// would otherwise be described as a crash.
	if (outcome.timedOut) {
		*reason =
			"the add-on hung when loaded (no answer within " + std::to_string(seconds) + " s)";
		return false;
	}

	listing->path = path;
	listing->descriptors.clear();
	AnswerReader reader(outcome.answer);
	std::vector<std::string> problems;
	std::string refusal;
	bool complete = false;
	bool garbled = false;
	char tag;
	while (!complete && !garbled && reader.Tag(&tag)) {
		if (tag == 'P') {
			std::string problem;
			garbled = !reader.Text(&problem);
			problems.push_back(problem);
		} else if (tag == 'R') {
			garbled = !reader.Text(&refusal);
		} else if (tag == 'D') {
			DescriptorCopy copy;
			uint32 number = 0, first = 0, second = 0;
			// Reading stops at the first field that fails. The half-filled copy is still appended
			// below, but a garbled answer clears the whole list after the loop.
			garbled = !reader.Number(&copy.code) || !reader.Number(&number)
				|| !reader.Number(&first) || !reader.Number(&second) || !reader.Text(&copy.name)
				|| !reader.Text(&copy.nameAgain) || !reader.Text(&copy.credit);
			// Undoes the cast made for sending: -1 travels as 4294967295 and comes back as -1.
			copy.number = static_cast<int32>(number);
			copy.firstNumber = static_cast<int32>(first);
			copy.secondNumber = static_cast<int32>(second);
			listing->descriptors.push_back(copy);
		} else if (tag == 'E') {
			complete = true;
		} else {
			garbled = true;
		}
	}

	// An answer counts only when it ends in 'E' with nothing after it. The exit status is used
	// only to explain a bad one: a constructor that calls exit(0) gives status 0 but no 'E', and
	// is reported as having ended the process.
	if (!complete || garbled || !reader.AtEnd()) {
		listing->descriptors.clear();
		if (WIFSIGNALED(outcome.status)) {
			*reason = "the add-on crashed the process that loaded it ("
				+ DescribeEnd(outcome.status) + ")";
		} else if (WEXITSTATUS(outcome.status) != 0 || !complete) {
			*reason =
				"the add-on ended the process that loaded it (" + DescribeEnd(outcome.status) + ")";
		} else
			*reason = "the add-on garbled the answer of the process that loaded it";
		return false;
	}
	// Held back until the answer has proved whole, so a failed child yields one reason and no
	// partial list of problems.
	if (report) {
		for (const std::string& problem : problems)
			report(path, problem);
	}
	if (!refusal.empty() || listing->descriptors.empty()) {
		*reason = refusal.empty() ? "no usable descriptor" : refusal;
		listing->descriptors.clear();
		return false;
	}
	return true;
}


bool
ListAddOns(const std::string& folder, const ProblemReporter& report,
	std::vector<AddOnListing>* listings, std::string* reason,
	const std::function<void()>& meanwhile)
{
	// True until meanwhile has been handed on or run; clearing it before either use is what keeps
	// it to one run.
	bool waiting = static_cast<bool>(meanwhile);
	auto runMeanwhile = [&]() {
		if (waiting) {
			waiting = false;
			meanwhile();
		}
	};
	DIR* directory = opendir(folder.c_str());
	if (directory == nullptr) {
		*reason = strerror(errno);
		// Runs on failure too, so the caller can count on its work being done. The errno text is
		// taken first, as meanwhile may change errno.
		runMeanwhile();
		return false;
	}
	std::vector<std::string> names;
	while (dirent* entry = readdir(directory)) {
		if (entry->d_name[0] != '.')
			names.push_back(entry->d_name);
	}
	closedir(directory);
	// readdir gives no fixed order. Sorting also settles which file wins when two offer the same
	// descriptor name.
	std::sort(names.begin(), names.end());

	for (const std::string& name : names) {
		std::string path = folder + "/" + name;
		struct stat info;
		// stat follows links, so a link to a regular file is probed, while folders and dangling
		// links are passed over without a report.
		if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
			continue;
		AddOnListing listing;
		std::string problem;
		bool probed;
		if (waiting) {
			// RunInChild calls meanwhile even when it cannot make a pipe or a process, so handing
			// it over here is enough.
			waiting = false;
			probed = ProbeAddOn(path, report, &listing, &problem, kProbeSeconds, meanwhile);
		} else
			probed = ProbeAddOn(path, report, &listing, &problem);
		if (probed)
			listings->push_back(listing);
		else if (report)
			report(path, problem);
	}
	runMeanwhile();
	return true;
}


std::string
FindListedAddOn(const std::vector<AddOnListing>& listings, const std::string& name)
{
	for (const AddOnListing& listing : listings) {
		for (const DescriptorCopy& descriptor : listing.descriptors) {
			// The first match wins: if a.so and b.so both offer the same name, the path of a.so is
			// returned.
			if (descriptor.name == name)
				return listing.path;
		}
	}
	return "";
}


std::string
FindNamedAddOn(const std::string& folder, const std::string& name, const ProblemReporter& note,
	const ProblemReporter& fail, const std::function<void()>& meanwhile)
{
	std::vector<AddOnListing> listings;
	std::string problem;
	// Probes the whole folder one file after another, even if an early file has the name. Three
	// files that hang cost about 30 s at kProbeSeconds each.
	if (!ListAddOns(folder, note, &listings, &problem, meanwhile)) {
		fail(folder, problem);
		return "";
	}
	std::string path = FindListedAddOn(listings, name);
	if (path.empty())
		fail(name, "no such add-on in " + folder);
	return path;
}


std::unique_ptr<AddOnFile>
OpenChosenAddOn(const std::string& path, const std::string& name, const ProblemReporter& fail,
	const PluginDescriptor** descriptor)
{
	// The child has reported the file's problems already.
	std::string problem;
	// Loads the file afresh in this process, so the child's findings are not relied on: the name
	// is looked up again and may be gone.
	std::unique_ptr<AddOnFile> addOn = OpenAddOn(path, nullptr, &problem);
	*descriptor = addOn ? addOn->Find(name.c_str()) : nullptr;
	if (*descriptor == nullptr) {
		// On this path *descriptor is already null, and an add-on that did open is destroyed on
		// return.
		fail(path, addOn ? "no descriptor " + name + " when loaded again" : problem);
		return nullptr;
	}
	return addOn;
}
