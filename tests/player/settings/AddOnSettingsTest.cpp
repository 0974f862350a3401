/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * tunerider settings show, set and keys, with the built add-on as the judge of
 * its own settings.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "RunTunerider.h"


namespace {

// What the add-on stores when nothing was stored, in its order.
const char* const kDefaults[][3] = {
	{"pnbr:graph", "int32", "0"},
	{"pnbr:showtrb4", "bool", "true"},
	{"pnbr:showttlb4", "bool", "false"},
	{"pnbr:showtraf", "bool", "false"},
	{"pnbr:showttlaf", "bool", "false"},
	{"pnbr:showfft", "bool", "true"},
	{"pnbr:down_sample", "int32", "0"},
};

// The friendly name `settings show` prints before each key of kDefaults.
const char* const kFriendly[] = {"style", "show-tunerider-before", "show-title-before",
	"show-tunerider-after", "show-title-after", "show-bargraph", "downsample"};


// Splits tab-separated output into rows of cells. Empty cells are kept, so "a\t\tb" gives three
// cells and a line without a tab gives one; empty text gives no rows, and the newline that ends
// the output adds none.
std::vector<std::vector<std::string>>
Table(const std::string& text)
{
	std::vector<std::vector<std::string>> rows;
	std::istringstream lines(text);
	std::string line;
	while (std::getline(lines, line)) {
		std::vector<std::string> cells;
		size_t start = 0;
		// Each pass steps start past the tab just found, so when no tab is left it stands at the
		// last cell, which is pushed after the loop.
		for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
			cells.push_back(line.substr(start, tab - start));
		cells.push_back(line.substr(start));
		rows.push_back(cells);
	}
	return rows;
}


// Gives each test its own empty settings folder and a runner bound to it, so nothing stored by one
// test reaches another. Within one test, what is stored stays until it is reset or unlinked.
class AddOnSettings : public testing::Test {
protected:
	// Relies on settings being declared before tunerider: members are constructed in order of
	// declaration, and the runner needs the folder's path.
	AddOnSettings() : tunerider(settings.Path()) {}

	std::string File() const { return settings / "Pennonscope"; }

	// Puts "settings" in front of the arguments. A run with --add-ons, which goes before that
	// word, has to call tunerider.Run itself.
	RunResult
	Settings(std::vector<std::string> arguments)
	{
		arguments.insert(arguments.begin(), "settings");
		return tunerider.Run(arguments);
	}

	// The stored lines of settings show, as KEY TYPE VALUE.
	std::vector<std::vector<std::string>>
	Stored()
	{
		std::vector<std::vector<std::string>> stored;
		// A row is friendly name, key, type, value and state:
		// "style\tpnbr:graph\tint32\t9\tstored" becomes {"pnbr:graph", "int32", "9"}, and default
		// rows are dropped. The status of show is not looked at, so a run that prints nothing
		// gives an empty list.
		for (auto& row : Table(Settings({"show", "Pennonscope"}).out)) {
			if (row.size() == 5 && row[4] == "stored")
				stored.push_back({row[1], row[2], row[3]});
		}
		return stored;
	}

	ScratchFolder settings;
	// Nothing is ever put in here; given to --add-ons, it stands for a place where no add-on can
	// be found.
	ScratchFolder noAddOns;
	Tunerider tunerider;
};


TEST_F(AddOnSettings, ShowMarksWhatIsStoredAndTheAddOnsDefaults)
{
	RunResult fresh = Settings({"show", "Pennonscope"});
	EXPECT_EQ(fresh.status, 0) << fresh.err;
	std::string expected;
	// kFriendly and kDefaults are read with the same index, so the two tables must keep the same
	// length and order.
	for (size_t i = 0; i < std::size(kDefaults); i++) {
		const auto& field = kDefaults[i];
		expected += std::string(kFriendly[i]) + "\t" + field[0] + "\t" + field[1] + "\t"
			+ field[2] + "\tdefault\n";
	}
	// The whole output is compared, so the order of the rows counts and an extra row fails too.
	EXPECT_EQ(fresh.out, expected);
	EXPECT_FALSE(FileExists(File())) << "show stored something";

	ASSERT_EQ(Settings({"set", "Pennonscope", "style", "9"}).status, 0);
	// The add-on does not keep this key, so --force is needed to get it stored. It has no friendly
	// name either, which show prints as "-".
	ASSERT_EQ(Settings({"set", "--force", "Pennonscope", "other:thing", "string", "kept"}).status,
		0);
	RunResult some = Settings({"show", "Pennonscope"});
	EXPECT_EQ(some.status, 0) << some.err;
	// Stored rows come first, then the defaults of the keys that are not stored. With style
	// stored, that is two stored rows and six of the seven defaults; pnbr:graph must not appear a
	// second time.
	expected = "style\tpnbr:graph\tint32\t9\tstored\n-\tother:thing\tstring\tkept\tstored\n";
	for (size_t i = 0; i < std::size(kDefaults); i++) {
		const auto& field = kDefaults[i];
		if (std::string(field[0]) != "pnbr:graph") {
			expected += std::string(kFriendly[i]) + "\t" + field[0] + "\t" + field[1] + "\t"
				+ field[2] + "\tdefault\n";
		}
	}
	EXPECT_EQ(some.out, expected);

	// With no add-on of that name to ask, what is stored is all there is.
	RunResult alone = tunerider.Run({"--add-ons", noAddOns.Path(), "settings", "show",
		"Pennonscope"});
	// The friendly name "style" is still expected without the add-on; just the default rows go
	// away.
	EXPECT_EQ(alone.status, 0) << alone.err;
	EXPECT_EQ(alone.out,
		"style\tpnbr:graph\tint32\t9\tstored\n-\tother:thing\tstring\tkept\tstored\n");
}


TEST_F(AddOnSettings, SetStoresOnlyWhatTheAddOnKeeps)
{
	// Status 0 goes with a stored field, 1 with a setting the add-on would not keep as given, and
	// 2 with arguments that are wrong in themselves, such as a type that does not match or a value
	// that does not parse. An empty field also tells the loop to expect an unchanged file.
	const struct {
		std::vector<std::string> arguments;
		int status;
		const char* error;
		// The stored field afterwards, when the set went through.
		std::vector<std::string> field;
	} kCases[] = {
		{{"style", "12"}, 0, "", {"pnbr:graph", "int32", "12"}},
		{{"pnbr:graph", "int32", "17"}, 0, "", {"pnbr:graph", "int32", "17"}},
		{{"pnbr:graph", "5"}, 0, "", {"pnbr:graph", "int32", "5"}},
		{{"show-title-before", "true"}, 0, "", {"pnbr:showttlb4", "bool", "true"}},
		{{"show-bargraph", "bool", "false"}, 0, "", {"pnbr:showfft", "bool", "false"}},
		{{"downsample", "1"}, 0, "", {"pnbr:down_sample", "int32", "1"}},
		{{"pnbr:graph", "999"}, 1,
			"tunerider: pnbr:graph 999: Pennonscope keeps 0 instead; nothing stored (--force "
			"stores it)\n",
			{}},
		{{"style", "-1"}, 1,
			"tunerider: pnbr:graph -1: Pennonscope keeps 0 instead; nothing stored (--force "
			"stores it)\n",
			{}},
		{{"pnbr:graph", "bool", "true"}, 1,
			"tunerider: pnbr:graph true: Pennonscope keeps int32 0 instead; nothing stored "
			"(--force stores it)\n",
			{}},
		{{"pnbr:colour", "int32", "3"}, 1,
			"tunerider: pnbr:colour 3: Pennonscope does not keep pnbr:colour; nothing stored "
			"(--force stores it)\n",
			{}},
		{{"--force", "pnbr:graph", "999"}, 0, "", {"pnbr:graph", "int32", "999"}},
		{{"--force", "pnbr:colour", "int32", "3"}, 0, "", {"pnbr:colour", "int32", "3"}},
		{{"pnbr:colour", "3"}, 2,
			"tunerider: pnbr:colour: give its type before the value (int32, bool or string): "
			"Pennonscope does not tell it\n",
			{}},
		{{"style", "bool", "true"}, 2, "tunerider: style: is a setting of type int32\n", {}},
		{{"style", "nine"}, 2, "tunerider: nine: not a 32-bit integer\n", {}},
		{{"show-title-after", "yes"}, 2, "tunerider: yes: not a bool (true or false)\n", {}},
	};
	for (const auto& test : kCases) {
		std::string shown;
		for (const std::string& argument : test.arguments)
			shown += argument + " ";
		// Every case starts from the same single stored field, whatever the one before it left.
		// That field gives a refused set something to damage and a successful one something to
		// lose. In the first round reset has nothing to remove and must still return 0.
		ASSERT_EQ(Settings({"reset", "Pennonscope"}).status, 0);
		ASSERT_EQ(Settings({"set", "Pennonscope", "pnbr:showtraf", "bool", "true"}).status, 0);
		std::string before = ReadFile(File());

		// The name goes after the options and before the key.
		std::vector<std::string> arguments = {"set"};
		bool named = false;
		// For example, {"--force", "pnbr:graph", "999"} is run as set --force Pennonscope
		// pnbr:graph 999. Once the name is in, the rest is copied as it stands, so the value "-1"
		// is not affected.
		for (const std::string& argument : test.arguments) {
			if (!named && argument != "--force") {
				arguments.push_back("Pennonscope");
				named = true;
			}
			arguments.push_back(argument);
		}
		RunResult run = Settings(arguments);
		EXPECT_EQ(run.status, test.status) << shown << run.err;
		EXPECT_EQ(run.err, test.error) << shown;
		// A refusal must leave the file the same byte for byte, which is stricter than comparing
		// the fields show prints.
		if (test.field.empty()) {
			EXPECT_EQ(ReadFile(File()), before) << shown << ": the file changed";
			continue;
		}
		std::vector<std::vector<std::string>> stored = Stored();
		// Searches rather than comparing the whole list, because a set may store further fields of
		// the add-on and their order does not matter here.
		EXPECT_NE(std::find(stored.begin(), stored.end(), test.field), stored.end()) << shown;
		std::vector<std::string> earlier = {"pnbr:showtraf", "bool", "true"};
		EXPECT_NE(std::find(stored.begin(), stored.end(), earlier), stored.end()) << shown;
	}
}


TEST_F(AddOnSettings, SetWithNoAddOnToAskOrOneThatCrashes)
{
	ScratchFolder crashing;
	// The copy's file name is the name the add-on is asked for by, so "Broken" in the cases below
	// must match it.
	WriteFile(crashing / "Broken", ReadFile(BAD_ADD_ON_FOLDER "/bad6"));
	const struct {
		std::string folder;
		std::string name;
		bool force;
		int status;
		std::string error;
	} kCases[] = {
		{noAddOns.Path(), "Pennonscope", false, 1,
			"tunerider: Pennonscope: no add-on of that name in " + noAddOns.Path()
				+ " to check the setting with; nothing stored (--force stores it)\n"},
		{noAddOns.Path(), "Pennonscope", true, 0, ""},
		{crashing.Path(), "Broken", false, 1,
			"tunerider: k 1: the add-on crashed (SIGSEGV) when made with these settings; "
			"nothing stored (--force stores it)\n"},
		{crashing.Path(), "Broken", true, 0, ""},
	};
	for (const auto& test : kCases) {
		std::string file = settings / test.name;
		// The cases share one settings folder, so a file left under this name would spoil the
		// FileExists check at the end. That there may be no file yet does not matter.
		unlink(file.c_str());
		std::vector<std::string> arguments = {"--add-ons", test.folder, "settings", "set"};
		if (test.force)
			arguments.push_back("--force");
		for (const char* word : {"k", "int32", "1"})
			arguments.push_back(word);
		// The three words just added are key, type and value, so three before the end is the place
		// of the key: the name lands after "set" or "--force" and before "k".
		arguments.insert(arguments.end() - 3, test.name);
		RunResult run = tunerider.Run(arguments);
		std::string shown = test.name + (test.force ? " --force" : "");
		EXPECT_EQ(run.status, test.status) << shown << run.err;
		EXPECT_EQ(run.err, test.error) << shown;
		// A refused set must not even create the file, while a forced one must, although the
		// add-on is missing or crashes.
		EXPECT_EQ(FileExists(file), test.status == 0) << shown;
	}
}


// Every key the add-on stores has a friendly name, and each friendly name
// stores under its key.
TEST_F(AddOnSettings, KeysGiveBothSpellingsOfEveryKeyTheAddOnStores)
{
	RunResult keys = Settings({"keys", "Pennonscope"});
	ASSERT_EQ(keys.status, 0) << keys.err;
	std::vector<std::vector<std::string>> rows = Table(keys.out);
	// Together with finding each key of kDefaults below, the equal count means that the add-on
	// lists no key the table lacks.
	ASSERT_EQ(rows.size(), std::size(kDefaults)) << keys.out;
	for (const auto& field : kDefaults) {
		auto row = std::find_if(rows.begin(), rows.end(),
			[&](const std::vector<std::string>& cells) { return cells[1] == field[0]; });
		// Has to be an ASSERT, since row is dereferenced right after and must not be the end
		// iterator.
		ASSERT_NE(row, rows.end()) << field[0];
		ASSERT_EQ(row->size(), 4u) << field[0];
		const std::string& friendly = (*row)[0];
		EXPECT_NE(friendly, "-") << field[0] << " has no friendly name";
		EXPECT_EQ((*row)[2], field[1]) << field[0];
		EXPECT_FALSE((*row)[3].empty()) << field[0];

		// A value other than the default, that the add-on keeps.
		std::string value = std::string(field[1]) == "bool"
			? (std::string(field[2]) == "true" ? "false" : "true")
			: "1";
		// No type is given, so it has to be found from the friendly name. For show-bargraph, whose
		// default is true, the value is "false" and {"pnbr:showfft", "bool", "false"} must be
		// stored; for style it is "1".
		RunResult set = Settings({"set", "Pennonscope", friendly, value});
		EXPECT_EQ(set.status, 0) << friendly << ": " << set.err;
		std::vector<std::vector<std::string>> stored = Stored();
		std::vector<std::string> wanted = {field[0], field[1], value};
		EXPECT_NE(std::find(stored.begin(), stored.end(), wanted), stored.end()) << friendly;
	}

	// Unlike show, which can fall back on what is stored, keys fails with status 1 when there is
	// no add-on to ask.
	RunResult unknown = tunerider.Run({"--add-ons", noAddOns.Path(), "settings", "keys",
		"Nothing"});
	EXPECT_EQ(unknown.status, 1);
	EXPECT_EQ(unknown.err,
		"tunerider: Nothing: no add-on of that name in " + noAddOns.Path() + "\n");
}

} // namespace
