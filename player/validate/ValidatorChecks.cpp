/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The battery. Each test runs alone in a fresh child process with the add-on
 * loaded anew, returns true when it passed, or false with a reason.
 */
#include "validate/ValidatorChecks.h"

#include <limits.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "addons/AddOnHost.h"
#include "addons/AddOnLoader.h"
#include "addons/AddOnMemory.h"
#include "addons/ElfExports.h"
#include "addons/SharedLibrary.h"
#include "validate/AllocationProbe.h"
#include "validate/PanelProbe.h"


namespace {

// Judges an add-on by driving it through a host and looking at what it leaves behind: the title,
// the stored settings, its records and its allocations. A test takes a TestContext with the host,
// the options and a seeded random engine, and answers through its return value and context.reason,
// which Fail and Skip fill in. The bargraph tests go through InEveryStyle, which stores settings
// for a style, creates an instance, learns the lowest glyph from silence and then hands over to
// the test's own check. A failing test may return with its instance still alive, as the next one
// starts in another process. The table in ValidatorChecks gives the order and the conditions under
// which the tests run.
const char* const kReset = "TuneRider";
// Upper bound that CheckStoredSettings accepts for a stored cadence. RandomSettings offers both
// this value and the one above it, so the edge is tried from both sides.
const int32 kLargestCadence = 715827882;


// Returns false so that a test can end with return Fail(...). It replaces an earlier reason; a
// caller that wants to keep that one puts context.reason into the new text, which is built before
// the replacement.
bool
Fail(TestContext& context, const std::string& reason)
{
	context.reason = reason;
	return false;
}


// Returns true, yet the test does not count as passed: RunChild looks at skipped before the return
// value. Once set, the flag would also hide a later Fail, so a test skips as its last act.
bool
Skip(TestContext& context, const std::string& reason)
{
	context.skipped = true;
	context.reason = reason;
	return true;
}


// Flattened bytes let two messages be compared with ==, names, types and values at once.
std::string
Flat(const BMessage& message)
{
	std::string bytes(message.FlattenedSize(), '\0');
	message.Flatten(&bytes[0], bytes.size());
	return bytes;
}


// Keeps printable ASCII and writes every other byte, the quote and the backslash as hex, so that
// glyphs which look alike or show nothing can be told apart in a reason: U+2588 comes out as
// \xE2\x96\x88.
std::string
Quoted(const std::string& text)
{
	std::string quoted = "\"";
	// Unsigned, as a negative char would be widened to an int and print as FFFFFFE2 instead of E2.
	for (unsigned char c : text) {
		if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
			quoted += static_cast<char>(c);
		} else {
			char escape[8];
			snprintf(escape, sizeof(escape), "\\x%02X", c);
			quoted += escape;
		}
	}
	return quoted + "\"";
}


// The styles as the add-on's panel shows them; empty when it has no panel.
struct Styles {
	std::vector<std::string> labels;
	int selected = -1;
};


// Needs a created instance, since the panel comes from the host's operations record. A label's
// index is used as its style number by InEveryStyle, so the order of the radio buttons matters.
Styles
ReadStyles(AddOnHost& host)
{
	Styles styles;
	PanelSnapshot panel;
	if (SnapshotPanel(host.Ops(), &panel)) {
		styles.labels = panel.radioLabels;
		styles.selected = panel.radioOn;
	}
	return styles;
}


// Checks the title after a worked block, with the bargraph alone shown in
// style, whose glyphs joined are label.
bool
CheckBargraph(TestContext& context, const std::string& label, bool emptyLowest,
	const char* situation)
{
	std::string title = context.host.Title();
	if (!IsBargraph(title, label, emptyLowest)) {
		return Fail(context, std::string(situation) + ": title " + Quoted(title)
			+ " is not 20 glyphs of " + Quoted(label));
	}
	return true;
}


// Renders silence in the current style and learns its lowest glyph: the
// title must be that glyph 20 times, and the glyph must begin the label.
bool
LearnLowestGlyph(TestContext& context, const std::string& label, bool* empty)
{
	AddOnHost& host = context.host;
	host.SetAll(0);
	// The song change raises a refresh, so the single block below is worked on whatever the
	// cadence.
	host.FileChange("silence");
	short samples[2] = {};
	host.Filter(samples, 1, 2);
	std::string title = host.Title();
	// Twenty glyphs of three bytes make 60 bytes, and the first three are taken as the glyph. An
	// empty title passes as well: the glyph is then empty, and the caller learns through empty
	// that later titles may hold fewer than 20 visible glyphs.
	if (title.size() % 20 != 0)
		return Fail(context, "silence: title " + Quoted(title) + " is not 20 equal glyphs");
	std::string glyph = title.substr(0, title.size() / 20);
	std::string repeated;
	for (int i = 0; i < 20; i++)
		repeated += glyph;
	// The prefix test ties the glyph to the style: labels list the glyphs joined, the lowest
	// first.
	if (repeated != title || label.compare(0, glyph.size(), glyph) != 0) {
		return Fail(context, "silence: title " + Quoted(title)
			+ " is not 20 times the lowest glyph of " + Quoted(label));
	}
	*empty = glyph.empty();
	return true;
}


// --- load ---

bool
TestLoad(TestContext& context)
{
	std::string reason;
	// Opens the file itself, as the table has this test run without the host's Load(); a library
	// that does not open is then reported as this test's own failure.
	std::unique_ptr<SharedLibrary> library = SharedLibrary::Open(context.host.Path(), &reason);
	if (library == nullptr)
		return Fail(context, reason);
	// Left loaded, so that unloading it is no part of this check.
	library->Keep();
	if (library->Symbol("get_plugin_list") == nullptr)
		return Fail(context, "no get_plugin_list");
	return true;
}


bool
TestExports(TestContext& context)
{
	std::vector<std::string> names;
	std::string error;
	if (!ReadElfExports(context.host.Path().c_str(), &names, &error))
		return Fail(context, error);
	// Exactly one name may be exported, so an extra symbol fails as surely as a missing
	// get_plugin_list.
	if (names != std::vector<std::string>{"get_plugin_list"}) {
		// In name order, so that a report does not change with the order the
		// linker happened to give the table.
		std::sort(names.begin(), names.end());
		std::string list;
		for (const std::string& name : names)
			list += (list.empty() ? "" : ", ") + name;
		return Fail(context, "exports " + std::to_string(names.size()) + " symbols: " + list);
	}
	return true;
}


bool
TestListStable(TestContext& context)
{
	get_plugin_list_func getList = context.host.GetList();
	const PluginDescriptor* const* first = getList();
	const PluginDescriptor* const* second = getList();
	if (first != second)
		return Fail(context, "the second call returns another list");
	for (int i = 0;; i++) {
		// Tested before the read, so no entry past the limit is touched: the null has to stand
		// among the first kMaxListedDescriptors entries.
		if (i == kMaxListedDescriptors) {
			return Fail(context, "no null entry among the first "
				+ std::to_string(kMaxListedDescriptors));
		}
		const PluginDescriptor* entries[2];
		// Copied rather than dereferenced, so that an entry in unreadable memory becomes a reason
		// with its index instead of a crash of the test.
		if (!CopyFromAddOn(first + i, &entries[0], sizeof(entries[0]))
			|| !CopyFromAddOn(second + i, &entries[1], sizeof(entries[1]))) {
			return Fail(context, "entry " + std::to_string(i) + " cannot be read");
		}
		if (entries[0] != entries[1])
			return Fail(context, "entry " + std::to_string(i) + " differs between calls");
		if (entries[0] == nullptr)
			break;
	}
	return true;
}


bool
TestRecords(TestContext& context)
{
	AddOnHost& host = context.host;
	const PluginDescriptor* descriptor = host.descriptor;
	char reason[128];
	if (descriptor->code != kDescriptorCode || descriptor->number != kRecordNumber) {
		snprintf(reason, sizeof(reason), "descriptor record 0x%08X number %d",
			descriptor->code, descriptor->number);
		return Fail(context, reason);
	}
	// Every entry to the null end, with every text, read as the player reads
	// them: what would crash the player's list or playback fails here.
	const PluginDescriptor* const* list = host.GetList()();
	for (int32 index = 0;; index++) {
		if (index == kMaxListedDescriptors) {
			return Fail(context, "the list has no null end within "
				+ std::to_string(kMaxListedDescriptors) + " entries");
		}
		const PluginDescriptor* entry;
		DescriptorCopy copy;
		std::string problem;
		// The loop leaves only at LIST_END. An entry that is neither the end nor usable fails the
		// test, even when the entries before it are good.
		list_entry read = ReadListEntry(list, index, &entry, &copy, &problem);
		if (read == LIST_END)
			break;
		if (read != ENTRY_USABLE)
			return Fail(context, "entry " + std::to_string(index) + ": " + problem);
	}
	const PluginOps* ops = host.Create();
	if (ops == nullptr)
		return Fail(context, "create returns null");
	PluginOps record;
	// The copy serves only to show that the whole record can be read; the checks below then go
	// through ops itself.
	if (!CopyFromAddOn(ops, &record, sizeof(record)))
		return Fail(context, "the operations record create returns cannot be read");
	if (ops->code != kOperationsCode || ops->number != kRecordNumber) {
		snprintf(reason, sizeof(reason), "operations record 0x%08X number %d", ops->code,
			ops->number);
		return Fail(context, reason);
	}
	// Only these two operations are required. A null configure is allowed and means that the
	// add-on has no panel.
	if (ops->file_change == nullptr || ops->filter == nullptr)
		return Fail(context, "the operations record lacks file change or filter");
	host.Destroy();
	return true;
}


// --- lifecycle ---

bool
Cycle(TestContext& context, int blocks)
{
	AddOnHost& host = context.host;
	if (host.Create() == nullptr)
		return Fail(context, "create returns null with no instance alive");
	host.FileChange("cycle");
	short samples[2048] = {};
	for (int i = 0; i < blocks; i++)
		host.Filter(samples, 1024, 2);
	host.Destroy();
	if (host.Title() != kReset)
		return Fail(context, "destroy leaves the title " + Quoted(host.Title()));
	if (host.window->retitledUnlocked)
		return Fail(context, "the title changed without the window's lock");
	return true;
}


bool
TestColdAndWarm(TestContext& context)
{
	int writesBefore = context.host.settings.writes;
	// The second cycle starts from the settings the first one stored, so create is tried both
	// before and after a store.
	if (!Cycle(context, 4) || !Cycle(context, 4))
		return false;
	// Counted over both cycles, so a write during create or a filter call, on top of the one in
	// destroy, fails too.
	if (context.host.settings.writes != writesBefore + 2)
		return Fail(context, "destroy does not store the settings once");
	return true;
}


bool
TestManyCycles(TestContext& context)
{
	int cycles = context.options.strictness >= 5 ? 1000 : 100;
	for (int i = 0; i < cycles; i++) {
		// Between 0 and 3 blocks, so that some instances are destroyed before they have seen a
		// single block.
		if (!Cycle(context, static_cast<int>(context.random() % 4)))
			return Fail(context, "cycle " + std::to_string(i) + ": " + context.reason);
	}
	return true;
}


bool
TestSecondCreate(TestContext& context)
{
	AddOnHost& host = context.host;
	if (host.Create() == nullptr)
		return Fail(context, "create returns null");
	// A marker that is never dereferenced, only compared afterwards to see whether the refused
	// create wrote to its out-argument.
	void* untouched = reinterpret_cast<void*>(0x5a5a5a5a);
	int reads = host.settings.reads;
	// Calls the descriptor directly, so that the out-argument is this test's own while the first
	// instance stays alive.
	if (host.descriptor->create(&untouched, nullptr, nullptr, 0, &host.info) != nullptr)
		return Fail(context, "a second create succeeds");
	if (untouched != reinterpret_cast<void*>(0x5a5a5a5a))
		return Fail(context, "a refused create writes its out-argument");
	if (host.settings.reads != reads)
		return Fail(context, "a refused create reads the settings");
	host.Destroy();
	// A full cycle afterwards shows that the refusal did not leave the add-on unable to create
	// again.
	return Cycle(context, 1);
}


// --- settings ---

bool
TestSettingsRoundTrip(TestContext& context)
{
	AddOnHost& host = context.host;
	const char* name = host.descriptor->name;
	host.Create();
	host.Destroy();
	// The first pass stores what the add-on starts out with; the second has to read that and store
	// the same bytes.
	std::string first = Flat(host.settings.stored[name]);
	host.Create();
	host.Destroy();
	std::string second = Flat(host.settings.stored[name]);
	// Looking up a name that was never stored adds an empty message, so an add-on that stores
	// nothing arrives here with two equal strings and is skipped.
	if (host.settings.stored[name].IsEmpty())
		return Skip(context, "the add-on stores no settings");
	if (first != second)
		return Fail(context, "settings read back and stored again differ");
	return true;
}


// Builds a message of 0 to 11 fields. About four in five use a name from known, the rest one the
// add-on does not store; without known names all use the latter. A name drawn again with the same
// type gets a further value, so repeated fields occur as well.
BMessage
RandomSettings(TestContext& context, const BMessage& known)
{
	std::mt19937_64& random = context.random;
	BMessage settings;
	int32 count = known.CountNames(B_ANY_TYPE);
	int fields = static_cast<int>(random() % 12);
	const int32 extremes[] = {INT_MIN, -1, 0, 1, 2, 17, 18, 19, 20, kLargestCadence,
		kLargestCadence + 1, INT_MAX};
	for (int i = 0; i < fields; i++) {
		const char* name = "validator:unknown";
		// The count is tested first, as an empty message would otherwise lead to a modulo by zero.
		if (count > 0 && random() % 5 != 0)
			known.GetInfo(B_ANY_TYPE, static_cast<int32>(random() % count), &name, nullptr);
		switch (random() % 4) {
			case 0:
				settings.AddInt32(name, static_cast<int32>(random()));
				break;
			case 1:
				settings.AddInt32(name, extremes[random() % (sizeof(extremes) / sizeof(int32))]);
				break;
			case 2:
				settings.AddBool(name, random() & 1);
				break;
			default:
				settings.AddString(name, "validator");
				break;
		}
	}
	return settings;
}


// Every hostile message must leave settings the add-on can render with: a
// style the panel offers and a cadence whose divisor stays positive.
bool
CheckStoredSettings(TestContext& context, const BMessage& stored, int styleCount)
{
	// A key that is missing or has another type passes, as FindInt32 then fails. With three styles
	// 0 to 2 are accepted and 3 is refused; with no styles known only a negative style is.
	int32 value;
	if (stored.FindInt32(kPennonscopeStyleKey, &value) == B_OK
		&& (value < 0 || (styleCount > 0 && value >= styleCount))) {
		return Fail(context, "stored style " + std::to_string(value) + " is outside 0 to "
			+ std::to_string(styleCount - 1));
	}
	if (stored.FindInt32(kPennonscopeCadenceKey, &value) == B_OK
		&& (value < 0 || value > kLargestCadence)) {
		return Fail(context, "stored cadence " + std::to_string(value)
			+ " makes no positive divisor");
	}
	return true;
}


bool
TestHostileSettings(TestContext& context)
{
	AddOnHost& host = context.host;
	const char* name = host.descriptor->name;
	host.Create();
	Styles styles = ReadStyles(host);
	host.Destroy();
	// A copy, as every case below overwrites the stored message while RandomSettings still draws
	// its names from this one.
	BMessage known = host.settings.stored[name];

	std::vector<BMessage> cases;
	cases.push_back(BMessage());
	// Truncated: the first fields of a real message only.
	for (int32 keep = 0; keep < known.CountNames(B_ANY_TYPE); keep++) {
		BMessage truncated;
		for (int32 i = 0; i < keep; i++) {
			const char* field;
			type_code type;
			known.GetInfo(B_ANY_TYPE, i, &field, &type);
			if (type == B_INT32_TYPE)
				truncated.AddInt32(field, 1);
			else
				truncated.AddBool(field, true);
		}
		cases.push_back(truncated);
	}
	// Mistyped: every known key with the other type.
	BMessage mistyped;
	for (int32 i = 0; i < known.CountNames(B_ANY_TYPE); i++) {
		const char* field;
		type_code type;
		known.GetInfo(B_ANY_TYPE, i, &field, &type);
		if (type == B_INT32_TYPE)
			mistyped.AddBool(field, true);
		else
			mistyped.AddInt32(field, INT_MAX);
	}
	cases.push_back(mistyped);
	// Grows with strictness: 25 messages at 1, 125 at 5 and 250 at 10.
	int randomCases = 25 * context.options.strictness;
	for (int i = 0; i < randomCases; i++)
		cases.push_back(RandomSettings(context, known));

	short samples[2048] = {};
	for (size_t i = 0; i < cases.size(); i++) {
		// Stored before Create(), which is when the add-on reads its settings.
		host.settings.stored[name] = cases[i];
		if (host.Create() == nullptr)
			return Fail(context, "create refused after settings case " + std::to_string(i));
		host.FileChange("hostile");
		for (uint16& magnitude : host.magnitudes)
			magnitude = static_cast<uint16>(context.random());
		// The blocks put the accepted settings to use, so a style or cadence that breaks rendering
		// shows here as a crash or a hang.
		for (int block = 0; block < 8; block++)
			host.Filter(samples, 1024, 2);
		host.Destroy();
		// Destroy() has stored the settings again by now, so this looks at what the add-on made of
		// the case, not at the case itself.
		if (!CheckStoredSettings(context, host.settings.stored[name],
				static_cast<int>(styles.labels.size()))) {
			return Fail(context, "settings case " + std::to_string(i) + ": " + context.reason);
		}
	}
	return true;
}


// --- processing ---

enum Signal { kSilence, kNoise, kSquare };


void
FillSignal(TestContext& context, Signal signal, short* samples, int32 frames, int32 channels,
	int32 rate)
{
	// Frames in one square wave: 100 at 44100 Hz, 50 high and 50 low, and 18 at 8000 Hz. The lower
	// limit of 2 keeps both halves present and the modulo below away from zero.
	int32 period = std::max(2, rate / 440);
	for (int32 frame = 0; frame < frames; frame++) {
		for (int32 channel = 0; channel < channels; channel++) {
			short value = 0;
			if (signal == kNoise)
				value = static_cast<short>(context.random());
			else if (signal == kSquare)
				value = (frame % period) < period / 2 ? 32767 : -32768;
			// Samples are interleaved, so the buffer must hold frames times channels values. Noise
			// is drawn anew for every channel, while the square wave is the same in all.
			samples[frame * channels + channel] = value;
		}
	}
}


// Styles to try: the default, and at higher strictness every one the panel
// offers.
std::vector<int32>
StylesToTry(TestContext& context, const Styles& styles)
{
	// Style 0 is taken without looking at the labels, so the caller has to rule out an empty list
	// first, as InEveryStyle does.
	std::vector<int32> tried = {0};
	if (context.options.strictness >= 3) {
		for (int32 style = 1; style < static_cast<int32>(styles.labels.size()); style++)
			tried.push_back(style);
	}
	return tried;
}


// Runs check(style, label, emptyLowest) in every style to try, each with the
// bargraph alone shown and its lowest glyph learned from silence first.
template<typename Check>
bool
InEveryStyle(TestContext& context, Check check)
{
	AddOnHost& host = context.host;
	// This first instance serves only to read the styles; each style then gets an instance of its
	// own, as settings are read on create.
	host.Create();
	Styles styles = ReadStyles(host);
	host.Destroy();
	if (styles.labels.empty())
		return Skip(context, "the add-on shows no styles");

	for (int32 style : StylesToTry(context, styles)) {
		host.settings.stored[host.descriptor->name] = BargraphOnlySettings(style);
		host.Create();
		const std::string& label = styles.labels[style];
		bool emptyLowest;
		// Set anew for every style, since the check in TestBlocks makes the same call with true,
		// and the silence of LearnLowestGlyph comes from the magnitudes.
		host.controller.ChooseSpectrum(host.magnitudes);
		// The order matters: emptyLowest has a value only after LearnLowestGlyph succeeded, and
		// the check is not called otherwise.
		if (!LearnLowestGlyph(context, label, &emptyLowest) || !check(style, label, emptyLowest))
			return false;
		host.Destroy();
	}
	return true;
}


bool
TestBlocks(TestContext& context)
{
	AddOnHost& host = context.host;
	const int32 sizes[] = {1, 64, 250, 512, 1024, 4096};
	const int32 rates[] = {8000, 44100, 96000};
	const Signal signals[] = {kSilence, kNoise, kSquare};
	// Sized for the largest block in stereo; a larger entry in sizes needs a larger buffer here.
	std::vector<short> samples(4096 * 2);
	// Every shape to the instance, each checked by check(situation).
	auto everyShape = [&](const std::function<bool(const char*)>& check) {
		// Six sizes, two channel counts, three rates and three signals make 108 blocks per call.
		// Each follows a song change, so that it is worked on rather than skipped by the cadence.
		host.controller.ChooseSpectrum(host.magnitudes, true);
		for (int32 frames : sizes) {
			for (int32 channels = 1; channels <= 2; channels++) {
				for (int32 rate : rates) {
					for (Signal signal : signals) {
						FillSignal(context, signal, samples.data(), frames, channels, rate);
						host.FileChange("block");
						host.Filter(samples.data(), frames, channels, rate);
						char situation[96];
						snprintf(situation, sizeof(situation),
							"%d frames, %d channels, %d Hz, signal %d", frames, channels, rate,
							signal);
						if (!check(situation))
							return false;
					}
				}
			}
		}
		return true;
	};

	// An add-on without styles gets every shape all the same: one that dies
	// on a shape takes the player down with it on blocks of that shape.
	host.Create();
	bool styled = !ReadStyles(host).labels.empty();
	host.Destroy();
	if (!styled) {
		host.Create();
		// Without styles there is no glyph set to compare with, so the check accepts every title
		// and the test passes when the add-on survives all shapes.
		bool passed = everyShape([](const char*) { return true; });
		host.Destroy();
		return passed;
	}
	return InEveryStyle(context, [&](int32 style, const std::string& label, bool emptyLowest) {
		return everyShape([&](const char* shape) {
			std::string situation = "style " + std::to_string(style) + ", " + shape;
			return CheckBargraph(context, label, emptyLowest, situation.c_str());
		});
	});
}


bool
TestMagnitudes(TestContext& context)
{
	AddOnHost& host = context.host;
	int rounds = 20 * context.options.strictness;
	return InEveryStyle(context, [&](int32 style, const std::string& label, bool emptyLowest) {
		for (int round = 0; round < rounds; round++) {
			// Four patterns in turn: everything at full level, noise over the whole range, about a
			// third of the values full and the rest zero, and low levels below 4096. At strictness
			// 5 the 100 rounds give each pattern 25 turns.
			switch (round % 4) {
				case 0:
					host.SetAll(65535);
					break;
				case 1:
					for (uint16& magnitude : host.magnitudes)
						magnitude = static_cast<uint16>(context.random());
					break;
				case 2:
					for (uint16& magnitude : host.magnitudes)
						magnitude = context.random() % 3 == 0 ? 65535 : 0;
					break;
				default:
					for (uint16& magnitude : host.magnitudes)
						magnitude = static_cast<uint16>(context.random() % 4096);
					break;
			}
			host.FileChange("magnitudes");
			short samples[2] = {};
			// One frame is enough, as the levels come from host.magnitudes and not from the
			// samples.
			host.Filter(samples, 1, 2);
			std::string situation = "style " + std::to_string(style) + ", round "
				+ std::to_string(round);
			if (!CheckBargraph(context, label, emptyLowest, situation.c_str()))
				return false;
		}
		return true;
	});
}


bool
TestNullSpectrum(TestContext& context)
{
	AddOnHost& host = context.host;
	host.Create();
	host.FileChange("null");
	short samples[2048] = {};
	host.Filter(samples, 1024, 2);
	// The title that has to stay while no magnitudes are given. It is taken again after each block
	// with magnitudes, so the comparison does not depend on whether that block changed it.
	std::string shown = host.Title();
	for (int i = 0; i < 50 * context.options.strictness; i++) {
		host.controller.AnswerNothing(true);
		// The same song: a title that shows it has no cause to change.
		host.FileChange("null");
		host.Filter(samples, 1024, 2);
		if (host.Title() != shown)
			return Fail(context, "the title changed on a block without magnitudes");
		host.controller.AnswerNothing(false);
		// Flips the low 15 bits of one value, 0 becoming 32767, so the bargraph has cause to move
		// between null answers. At strictness 5 the 250 rounds touch each of the first 250 values
		// once.
		host.magnitudes[i % 250] ^= 0x7fff;
		host.Filter(samples, 1024, 2);
		shown = host.Title();
	}
	host.Destroy();
	return true;
}


// --- real-time rules ---

bool
TestNoAllocation(TestContext& context)
{
	if (!AllocationProbe::Available())
		return Skip(context, "allocations cannot be counted in this build");
	AddOnHost& host = context.host;
	host.settings.stored[host.descriptor->name] = BargraphOnlySettings(0, 1);
	host.Create();
	host.FileChange("real time");
	short samples[2048] = {};
	host.SetAll(1000);
	// Run before counting starts, so that what the add-on allocates on its first blocks is not
	// held against it.
	for (int i = 0; i < 8; i++)
		host.Filter(samples, 1024, 2);

	// Four blocks from here: three skipped by the cadence, one worked whose
	// bargraph is unchanged.
	int rounds = 10 * context.options.strictness;
	for (int round = 0; round < rounds; round++) {
		// The probe counts for the whole process, this test included, so only the filter calls
		// stand between Start() and Stop(); the reason is put together after that.
		AllocationProbe::Start();
		for (int i = 0; i < 4; i++)
			host.Filter(samples, 1024, 2);
		long allocations = AllocationProbe::Stop();
		if (allocations != 0) {
			return Fail(context, std::to_string(allocations)
				+ " allocations in filter calls on skipped or unchanged blocks");
		}
	}

	// Titles that change. Both levels are shown once first, so that the
	// window's own copy of the title has room for either, and so that the
	// add-on shows it follows them at all: one whose title does not (no
	// bargraph, a cadence of its own beyond kMostBlocks) has no changing
	// titles to count here.
	if (context.options.strictness >= 9) {
		const uint16 kLevels[] = {1000, 65535};
		const int kMostBlocks = 64;
		// Blocks at level until the title changes, 4 at least, the cadence
		// of Pennonscope's downsampling; whether it changed.
		auto showLevel = [&](uint16 level) {
			host.SetAll(level);
			int before = host.window->titleChanges;
			for (int i = 0; i < kMostBlocks; i++) {
				host.Filter(samples, 1024, 2);
				if (i >= 3 && host.window->titleChanges != before)
					return true;
			}
			return false;
		};
		bool follows = showLevel(kLevels[0]) && showLevel(kLevels[1]);
		for (int round = 0; follows && round < rounds; round++) {
			AllocationProbe::Start();
			bool changed = showLevel(kLevels[round % 2]);
			long allocations = AllocationProbe::Stop();
			if (allocations != 0) {
				return Fail(context, std::to_string(allocations)
					+ " allocations in filter calls that changed the title");
			}
			if (!changed)
				return Fail(context, "a changed bargraph left the title as it was");
		}
	}
	host.Destroy();
	return true;
}


// --- threads ---

bool
TestPanelWhileRendering(TestContext& context)
{
	AddOnHost& host = context.host;
	host.Create();
	std::string reason;
	int clicks = 20 * context.options.strictness;
	// The seed comes from the context's engine, so the seed the validator prints repeats the
	// choice of clicks, though not how the two threads interleave.
	PanelThreadsResult result = ClickPanelWhileRendering(host, clicks, context.random(), &reason);
	// Destroyed before the result is looked at, so that every outcome ends the instance; the probe
	// has closed its window by then.
	host.Destroy();
	if (result == kPanelAbsent)
		return Skip(context, "the add-on has no panel");
	if (result != kPanelSettled)
		return Fail(context, reason);
	return true;
}

} // namespace


// Built on the first call and kept for the life of the program, so the reference stays valid for
// the validator's loop and for its child processes.
const std::vector<ValidatorTest>&
ValidatorChecks()
{
	// Each row holds the name, the lowest strictness that runs it, whether the host loads the
	// add-on first, and the body. Rows run in this order, and after a hang the later ones are
	// skipped. The name also enters the test's seed, so renaming a test changes its random choices
	// under the same printed seed, while adding a row leaves those of the others alone.
	static const std::vector<ValidatorTest> tests = {
		{"load.dlopen", 1, false, TestLoad},
		{"load.exports", 1, false, TestExports},
		{"load.list-stable", 1, true, TestListStable},
		{"load.records", 1, true, TestRecords},
		{"lifecycle.cold-and-warm", 1, true, TestColdAndWarm},
		{"lifecycle.second-create", 1, true, TestSecondCreate},
		{"lifecycle.many-cycles", 2, true, TestManyCycles},
		{"settings.round-trip", 1, true, TestSettingsRoundTrip},
		{"settings.hostile", 1, true, TestHostileSettings},
		{"processing.blocks", 1, true, TestBlocks},
		{"processing.magnitudes", 1, true, TestMagnitudes},
		{"processing.null-spectrum", 1, true, TestNullSpectrum},
		{"threads.panel-while-rendering", 3, true, TestPanelWhileRendering},
		{"realtime.no-allocation", 1, true, TestNoAllocation},
	};
	return tests;
}
