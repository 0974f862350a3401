/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/PlayerConfig.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include <Errors.h>
#include <Message.h>

#include "commands/CommandLine.h"
#include "output/FeedWindow.h"
#include "settings/ConfigText.h"
#include "settings/SettingsStore.h"


namespace {

// The sink a [sink NAME] section is of, or null for another section.
const char*
SinkOfSection(const std::string& section)
{
	// The prefix is the five characters of "sink ", so "sink hdmi" gives "hdmi". The result points
	// into section's own buffer and is good only while that string lives unchanged.
	static const size_t kPrefix = 5;
	// A bare "sink " names no sink, so it falls through to the unknown sections.
	if (section.size() <= kPrefix || section.compare(0, kPrefix, "sink ") != 0)
		return nullptr;
	return section.c_str() + kPrefix;
}

// Where the message an earlier version stored goes once it is taken over:
// kept, but never read again.
const char* const kTakenOverName = "tunerider.old";


// Writes number only on success, so a refused value leaves the caller's field alone. The bounds
// have to fit an int32, as the cast relies on them.
bool
WholeNumber(const std::string& text, long lowest, long highest, int32* number)
{
	char* end = nullptr;
	// strtol sets errno on overflow but does not clear it on success; a value left from an earlier
	// call would refuse a good number.
	errno = 0;
	long value = strtol(text.c_str(), &end, 10);
	// Empty text needs its own test: strtol gives 0 for it with end at the terminator, which would
	// pass as a number. For "12dB" end stops at the 'd', so trailing text is refused.
	if (text.empty() || *end != '\0' || errno != 0 || value < lowest || value > highest)
		return false;
	*number = static_cast<int32>(value);
	return true;
}


bool
Number(const std::string& text, double lowest, double highest, double* number)
{
	char* end = nullptr;
	double value = strtod(text.c_str(), &end);
	// The range is written as a condition that must hold, not as two that must fail: strtod also
	// reads "nan", for which both comparisons are false, so it is refused. Overflow gives an
	// infinity, which a finite bound refuses without looking at errno.
	if (text.empty() || *end != '\0' || !(value >= lowest && value <= highest))
		return false;
	*number = value;
	return true;
}


// The match is exact and minds case: "True" or "1" is refused and leaves flag as it was.
bool
Flag(const std::string& text, bool* flag)
{
	for (const char* on : {"true", "yes", "on"}) {
		if (text == on) {
			*flag = true;
			return true;
		}
	}
	for (const char* off : {"false", "no", "off"}) {
		if (text == off) {
			*flag = false;
			return true;
		}
	}
	return false;
}


bool
OneOf(const std::string& text, std::initializer_list<const char*> choices, std::string* choice)
{
	for (const char* known : choices) {
		if (text == known) {
			*choice = text;
			return true;
		}
	}
	return false;
}


// The fields stand in the order of ConfigKey. The texts for the default and the values are what
// users are shown, while the bounds are enforced in the function at the end of an entry, so a
// change to a range has to be made in both places. The functions capture nothing, which is what
// lets them convert to the plain pointer in take.
const std::vector<ConfigKey> kKeys = {
	{"gain", "0", "-40 to 40", "dB added to the spectrum before the add-on sees it", nullptr,
		[](const std::string& text, Options*, PlayerSettings* settings) {
			return WholeNumber(text, -kMostGain, kMostGain, &settings->gain);
		}},
	{"auto", "false", "true or false",
		"a slow gain on top that keeps the loudest bands near the top", nullptr,
		[](const std::string& text, Options*, PlayerSettings* settings) {
			return Flag(text, &settings->autoGain);
		}},
	{"volume", "100", "0 to 100", "the player's stream volume in percent, where it starts", nullptr,
		[](const std::string& text, Options*, PlayerSettings* settings) {
			return WholeNumber(text, 0, kMostVolume, &settings->volume);
		}},
	{"replaygain", "track", "off, track or album",
		"how songs' ReplayGain tags set their loudness, heard and shown", nullptr,
		[](const std::string& text, Options*, PlayerSettings* settings) {
			return OneOf(text, {"off", "track", "album"}, &settings->replayGain);
		}},
	{"add-on", kDefaultAddOn, "an add-on's descriptor name, or none", "the add-on to play with",
		"--add-on",
		[](const std::string& text, Options* options, PlayerSettings*) {
			// "add-on =" with nothing after it is told as a wrong value; leaving the add-on out is
			// spelled "none", which passes through here as a name like another.
			if (text.empty())
				return false;
			options->addOnName = text;
			return true;
		}},
	{"sound", "auto", "auto, pulse or none", "where the sound goes", "--sound",
		[](const std::string& text, Options* options, PlayerSettings*) {
			return OneOf(text, {"auto", "pulse", "none"}, &options->sound);
		}},
	{"device", "", "a sink's name, or nothing for the server's own", "the sink to play on",
		"--device",
		[](const std::string& text, Options* options, PlayerSettings*) {
			// Every text is taken, the empty one too, as that stands for the server's own sink.
			options->device = text;
			return true;
		}},
	{"sync", "heard", "heard or written", "when each block reaches the add-on, with sound",
		"--sync",
		[](const std::string& text, Options* options, PlayerSettings*) {
			return OneOf(text, {"heard", "written"}, &options->sync);
		}},
	{"feed", "text", "text, waybar, polybar or tmux", "the format of --print without one",
		"--print=FORMAT",
		[](const std::string& text, Options* options, PlayerSettings*) {
			// The name is checked first, so a wrong format is told even when nothing is printed.
			feed_format format;
			if (!FeedFormatNamed(text, &format))
				return false;
			// A non-empty print means that printing was asked for. Without this test, a feed line
			// in the file would turn printing on by itself.
			if (!options->print.empty())
				options->print = text;
			return true;
		}},
	{"max-rate", "20", "0.01 to 1000000", "with --print, lines a second at most", "--max-rate",
		[](const std::string& text, Options* options, PlayerSettings*) {
			return Number(text, 0.01, 1000000, &options->maxRate);
		}},
	{"block-frames", "1024", "1 to 65536", "frames per block handed to the add-on",
		"--block-frames",
		[](const std::string& text, Options* options, PlayerSettings*) {
			return WholeNumber(text, 1, kMaxBlockFrames, &options->blockFrames);
		}},
	{"rate", "44100", "1 to 1000000", "sample rate of raw PCM on standard input", "--rate",
		[](const std::string& text, Options* options, PlayerSettings*) {
			return WholeNumber(text, 1, 1000000, &options->rate);
		}},
	{"channels", "2", "1 to 64", "channels of raw PCM on standard input", "--channels",
		[](const std::string& text, Options* options, PlayerSettings*) {
			return WholeNumber(text, 1, 64, &options->channels);
		}},
	{"shuffle", "false", "true or false", "play the songs in a random order", "--shuffle",
		[](const std::string& text, Options* options, PlayerSettings*) {
			return Flag(text, &options->shuffle);
		}},
	{"loop", "false", "true or false", "play the whole list again at its end", "--loop",
		[](const std::string& text, Options* options, PlayerSettings*) {
			return Flag(text, &options->loop);
		}},
};


// The sections the file may hold: the keys above outside any, the
// bindings, and a section of a sink's own, [sink NAME], for what holds for
// that sink alone.
const char* const kOffsetKey = "offset";


bool
KnownSection(const std::string& section)
{
	return section.empty() || section == kKeysSection || SinkOfSection(section) != nullptr;
}


void
TakeBinding(const ConfigEntry& entry, KeyBindings* bindings, std::vector<ConfigProblem>* problems)
{
	std::string problem;
	KeyBindings scratch;
	// Without bindings to fill, the entry is bound into a throwaway set, so its mistakes are still
	// found and told.
	KeyBindings* into = bindings != nullptr ? bindings : &scratch;
	KeyBindings::BindResult result = into->Bind(entry.key, entry.value, &problem);
	if (result == KeyBindings::kNoSuchAction) {
		// The action is the value's first word: "foo 5" gives "foo". With no blank, find_first_of
		// returns npos and substr takes the whole value.
		std::string action = entry.value.substr(0, entry.value.find_first_of(" \t"));
		std::string nearest = NearestWord(action, KeyBindings::ActionNames());
		problem += nearest.empty() ? std::string(" (tunerider keys lists them)")
								   : "; did you mean '" + nearest + "'?";
	}
	if (result != KeyBindings::kBound)
		problems->push_back({entry.line, problem});
}


std::string
Quoted(const std::string& text)
{
	return "'" + Shown(text.c_str()) + "'";
}


// The player's settings an earlier version stored as a message, as lines of
// the file; keys the file has already stay as they are there.
void
TakeOverMessage(const SettingsStore& store)
{
	std::string problem;
	BMessage stored;
	// Leaves quietly when there is nothing to take over. This is also how a finished take-over is
	// not repeated, since the message has by then been renamed.
	if (store.Read(kPlayerSettingsName, &stored, &problem) != B_OK || stored.IsEmpty())
		return;
	status_t status = store.UpdateText(
		kConfigFileName,
		[&stored](std::string* text) {
			ConfigText config(*text);
			// Gathered before any Set() below, and from outside the sections alone: a key of the
			// same name under [keys] does not count as the player's setting.
			std::set<std::string> present;
			for (const ConfigEntry& entry : config.Entries()) {
				if (entry.section.empty())
					present.insert(entry.key);
			}
			for (const ConfigKey& key : kKeys) {
				int32 number;
				bool flag;
				const char* words;
				std::string value;
				// The message holds typed fields and the file holds text, so each type is tried in
				// turn and spelled as the file would have it.
				if (stored.FindInt32(key.key, &number) == B_OK)
					value = std::to_string(number);
				else if (stored.FindBool(key.key, &flag) == B_OK)
					value = flag ? "true" : "false";
				else if (stored.FindString(key.key, &words) == B_OK)
					value = words;
				else
					continue;
				// Throwaway targets: take() is called here just for its verdict. A stored
				// replaygain of "loud" is refused and so not written into the file.
				Options options;
				PlayerSettings settings;
				if (present.count(key.key) == 0 && key.take(value, &options, &settings))
					config.Set("", key.key, value);
			}
			*text = config.Text();
		},
		&problem);
	// The message stays where it is when the file could not be written, so a later read tries
	// again.
	if (status != B_OK) {
		Report(store.PathFor(kConfigFileName), problem);
		return;
	}
	std::string from = store.PathFor(kPlayerSettingsName);
	std::string to = store.PathFor(kTakenOverName);
	// Renamed only after the text is stored, so a failure in between loses no settings. If the
	// rename fails, the next read takes the message over again, and keys already in the file keep
	// their values.
	if (rename(from.c_str(), to.c_str()) != 0)
		Report(from,
			std::string("taken over into ") + kConfigFileName + ", but not moved aside ("
				+ strerror(errno) + ")");
}

} // namespace


LatencyOffsets
Offsets(const Options& options)
{
	LatencyOffsets offsets;
	offsets.fixed = options.offsetGiven;
	// Milliseconds to seconds, in floating point so that fractions survive: 250 becomes 0.25.
	offsets.seconds = options.offsetMs / 1000.0;
	for (const auto& sink : options.sinkOffsets)
		offsets.bySink[sink.first] = sink.second / 1000.0;
	return offsets;
}


const std::vector<ConfigKey>&
ConfigKeys()
{
	return kKeys;
}


const ConfigKey*
FindConfigKey(const std::string& key)
{
	for (const ConfigKey& known : kKeys) {
		if (key == known.key)
			return &known;
	}
	return nullptr;
}


void
TakeConfig(const std::string& text, const std::set<std::string>& given, Options* options,
	PlayerSettings* settings, std::vector<ConfigProblem>* problems, KeyBindings* bindings)
{
	ConfigText config(text);
	std::vector<int> malformed;
	// Malformed lines come back apart from the entries, so their problems are added first and the
	// list is sorted by line at the end.
	std::vector<ConfigEntry> entries = config.Entries(&malformed);
	for (int line : malformed)
		problems->push_back({line, "not a KEY = VALUE line, a [SECTION] or a # comment"});
	std::vector<std::string> names;
	for (const ConfigKey& key : kKeys)
		names.push_back(key.key);
	// Holds the last unknown section told. Starting empty hides nothing, since the empty section
	// is a known one.
	std::string toldSection;
	for (const ConfigEntry& entry : entries) {
		// Entries are applied in file order, so of two offsets for one sink the later one holds.
		if (const char* sink = SinkOfSection(entry.section)) {
			int32 offset;
			if (entry.key != kOffsetKey) {
				problems->push_back({entry.line,
					"no key " + Quoted(entry.key) + " in [" + Shown(entry.section.c_str())
						+ "]; a sink's section takes offset"});
			} else if (!WholeNumber(entry.value, -kMostOffsetMs, kMostOffsetMs, &offset)) {
				problems->push_back({entry.line,
					"offset takes -" + std::to_string(kMostOffsetMs) + " to "
						+ std::to_string(kMostOffsetMs) + ", not " + Quoted(entry.value)});
			} else
				options->sinkOffsets[sink] = offset;
			continue;
		}
		if (!KnownSection(entry.section)) {
			// Once a section: its lines are all the same slip.
			if (entry.section != toldSection)
				problems->push_back({entry.line,
					"no section [" + Shown(entry.section.c_str()) + "]; its keys are left out"});
			toldSection = entry.section;
			continue;
		}
		if (entry.section == kKeysSection) {
			TakeBinding(entry, bindings, problems);
			continue;
		}
		const ConfigKey* key = FindConfigKey(entry.key);
		if (key == nullptr) {
			std::string nearest = NearestWord(entry.key, names);
			problems->push_back({entry.line,
				"no key " + Quoted(entry.key)
					+ (nearest.empty()
							? std::string(" (tunerider settings keys tunerider lists them)")
							: "; did you mean '" + nearest + "'?")});
			continue;
		}
		// Checked as well where the command line wins: a slip is told.
		Options scratch = *options;
		// Both targets are copied, so a refused value leaves no trace in either, and the copies
		// carry over what earlier lines set.
		PlayerSettings scratchSettings = *settings;
		if (!key->take(entry.value, &scratch, &scratchSettings)) {
			problems->push_back({entry.line,
				std::string(key->key) + " takes " + key->values + ", not " + Quoted(entry.value)});
			continue;
		}
		*settings = scratchSettings;
		// With --rate given, "rate = 48000" in the file is still checked, but its scratch options
		// are dropped. Keys with a null option have no command line rival and always apply.
		if (key->option == nullptr || given.count(key->option) == 0)
			*options = scratch;
	}
	std::stable_sort(problems->begin(), problems->end(),
		[](const ConfigProblem& one, const ConfigProblem& other) { return one.line < other.line; });
}


bool
ReadConfigText(const SettingsStore& store, std::string* text, std::string* problem)
{
	// Has to come before the read, so that the text returned already holds the keys taken over.
	// Its own failures are reported there and do not make this function fail.
	TakeOverMessage(store);
	return store.ReadText(kConfigFileName, text, problem) == B_OK;
}


void
ReadPlayerConfig(const SettingsStore& store, const std::set<std::string>& given, Options* options,
	PlayerSettings* settings, bool tell)
{
	std::string text;
	std::string problem;
	if (!ReadConfigText(store, &text, &problem)) {
		if (tell)
			Report(store.PathFor(kConfigFileName), problem + "; the player's defaults are used");
		// Options and settings stay as the caller passed them in.
		return;
	}
	std::vector<ConfigProblem> problems;
	// No bindings are passed, so [keys] lines are checked here but bind nothing.
	TakeConfig(text, given, options, settings, &problems);
	for (const ConfigProblem& wrong : problems) {
		if (tell)
			Report(store.PathFor(kConfigFileName) + ":" + std::to_string(wrong.line), wrong.reason);
	}
}


status_t
StoreConfigValue(const SettingsStore& store, const std::string& key, const std::string& value,
	std::string* problem)
{
	// The value is not checked here: callers run it through the key's take() first, as SetConfig()
	// does. The change is made on the text that UpdateText() hands in, not on a copy read earlier.
	return store.UpdateText(
		kConfigFileName,
		[&key, &value](std::string* text) {
			ConfigText config(*text);
			config.Set("", key, value);
			*text = config.Text();
		},
		problem);
}
