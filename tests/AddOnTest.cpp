/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The add-on as a player meets it: the one exported symbol, the records, the
 * single instance and the settings it stores.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "AddOnHarness.h"
#include "addons/ElfExports.h"


namespace {

// Drives the add-on through its descriptor and the function table that create returns, with
// PlayerFixture playing the host. A typical test stores a message of pnbr: keys, creates the
// instance, sends a song name and an audio block, destroys it, then checks the window title and
// the message that destroy wrote. Since one instance may live at a time, a second create succeeds
// after a destroy and is refused before it. The constant below is the bargraph expected from the
// default style when all twenty bands are at their lowest level.
const char* const kTwentySpaces = "                    ";


TEST(AddOnFile, ExportsGetPluginListAlone)
{
	std::string path = PENNONSCOPE_ADDON_PATH;
	// If the path has no slash, rfind returns npos and adding 1 wraps to 0, so the whole path is
	// compared.
	EXPECT_EQ(path.substr(path.rfind('/') + 1), "Pennonscope");

	std::vector<std::string> names;
	std::string error;
	ASSERT_TRUE(ReadElfExports(PENNONSCOPE_ADDON_PATH, &names, &error)) << error;
	EXPECT_EQ(names, std::vector<std::string>{"get_plugin_list"});
}


TEST(AddOnFile, ListIsTheDescriptorThenNullOnEveryCall)
{
	PlayerFixture player;
	const PluginDescriptor* const* first = player.GetList()();
	const PluginDescriptor* const* second = player.GetList()();
	// Compares addresses, not contents: both calls must hand back the same array.
	EXPECT_EQ(first, second);
	ASSERT_NE(first[0], nullptr);
	EXPECT_EQ(first[1], nullptr);
}


TEST(AddOnFile, RecordsHoldTheirConstants)
{
	PlayerFixture player;
	const PluginDescriptor* descriptor = player.descriptor;
	EXPECT_EQ(descriptor->code, 0x64657363u);
	EXPECT_EQ(descriptor->number, 3);
	EXPECT_STREQ(descriptor->name, "Pennonscope");
	EXPECT_EQ(descriptor->first_number, 1);
	EXPECT_EQ(descriptor->second_number, 4);
	// Compares the pointers, so an equal copy of the text at another address would fail.
	EXPECT_EQ(descriptor->name_again, descriptor->name);
	std::string credit = descriptor->credit;
	// Needed before the substr below: with fewer than two characters, size() - 2 would wrap round
	// and substr would throw.
	ASSERT_GE(credit.size(), 3u);
	EXPECT_EQ(credit.substr(credit.size() - 2), "\n\n");
	EXPECT_EQ(credit.find('\n'), credit.size() - 2) << "one line, then two line feeds";
	EXPECT_EQ(descriptor->empty1, 0u);
	EXPECT_EQ(descriptor->empty2, 0u);
	EXPECT_NE(descriptor->create, nullptr);
	EXPECT_NE(descriptor->destroy, nullptr);

	const PluginOps* ops = player.Create();
	ASSERT_NE(ops, nullptr);
	EXPECT_EQ(ops->code, 0x76697375u);
	EXPECT_EQ(ops->number, 3);
	EXPECT_NE(ops->file_change, nullptr);
	EXPECT_NE(ops->filter, nullptr);
	EXPECT_NE(ops->configure, nullptr);
	EXPECT_EQ(ops->empty1, 0u);
	EXPECT_EQ(ops->empty2, 0u);
	EXPECT_EQ(ops->empty3, 0u);
}


TEST(Lifecycle, DefaultsShowBeforeAnythingIsStored)
{
	PlayerFixture player;
	ASSERT_NE(player.Create(), nullptr);
	EXPECT_EQ(player.settings.reads, 1);
	// The default cadence of 0 gives Render a divisor of 3 * 0 + 1 = 1, so the counter is 0 on
	// every block and this single block is enough to set the title.
	player.Block();
	EXPECT_EQ(player.Title(), std::string("TuneRider - ") + kTwentySpaces);
}


TEST(Lifecycle, SecondCreateIsRefusedAndTouchesNothing)
{
	PlayerFixture player;
	ASSERT_NE(player.Create(), nullptr);
	// A marker that is compared but never dereferenced; it would change if the refused create
	// wrote its instance-out argument.
	void* untouched = reinterpret_cast<void*>(0x1234);
	EXPECT_EQ(player.descriptor->create(&untouched, nullptr, nullptr, 0, &player.info),
		nullptr);
	EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
	EXPECT_EQ(player.settings.reads, 1);
}


TEST(Lifecycle, DestroyStoresTheSevenSettingsInOrder)
{
	PlayerFixture player;
	player.Create();
	player.Destroy();
	ASSERT_EQ(player.settings.writes, 1);

	struct Field {
		const char* name;
		type_code type;
	};
	const Field expected[] = {
		{"pnbr:graph", B_INT32_TYPE},
		{"pnbr:showtrb4", B_BOOL_TYPE},
		{"pnbr:showttlb4", B_BOOL_TYPE},
		{"pnbr:showtraf", B_BOOL_TYPE},
		{"pnbr:showttlaf", B_BOOL_TYPE},
		{"pnbr:showfft", B_BOOL_TYPE},
		{"pnbr:down_sample", B_INT32_TYPE},
	};
	const BMessage& stored = player.Stored();
	// Fatal on a mismatch, since the loop below looks up seven names by index and compares them
	// with the expected table in that order.
	ASSERT_EQ(stored.CountNames(B_ANY_TYPE), 7);
	for (int32 i = 0; i < 7; i++) {
		const char* name;
		type_code type;
		int32 count;
		ASSERT_EQ(stored.GetInfo(B_ANY_TYPE, i, &name, &type, &count), B_OK);
		EXPECT_STREQ(name, expected[i].name);
		EXPECT_EQ(type, expected[i].type) << name;
		EXPECT_EQ(count, 1) << name;
	}

	// Each variable starts at a value other than the one expected, so a lookup that leaves it
	// untouched fails the checks below.
	int32 graph = -1, downSample = -1;
	bool trBefore = false, titleBefore = true, trAfter = true, titleAfter = true, fft = false;
	stored.FindInt32("pnbr:graph", &graph);
	stored.FindBool("pnbr:showtrb4", &trBefore);
	stored.FindBool("pnbr:showttlb4", &titleBefore);
	stored.FindBool("pnbr:showtraf", &trAfter);
	stored.FindBool("pnbr:showttlaf", &titleAfter);
	stored.FindBool("pnbr:showfft", &fft);
	stored.FindInt32("pnbr:down_sample", &downSample);
	EXPECT_EQ(graph, 0);
	EXPECT_TRUE(trBefore);
	EXPECT_FALSE(titleBefore);
	EXPECT_FALSE(trAfter);
	EXPECT_FALSE(titleAfter);
	EXPECT_TRUE(fft);
	EXPECT_EQ(downSample, 0);
}


TEST(Lifecycle, CreateAfterDestroyAppliesWhatWasStored)
{
	PlayerFixture player;
	BMessage settings;
	settings.AddInt32("pnbr:graph", 9);
	settings.AddBool("pnbr:showtrb4", false);
	settings.AddBool("pnbr:showttlaf", true);
	player.Store(settings);

	player.Create();
	// No block was sent, so the title checked next comes from destroy alone.
	player.Destroy();
	EXPECT_EQ(player.Title(), "TuneRider") << "destroy resets the title whatever the settings";

	ASSERT_NE(player.Create(), nullptr) << "the count went back to zero";
	player.FileChange("Song");
	player.Block();
	// Style 9 draws its lowest level as 0. The bargraph shows although pnbr:showfft was not in the
	// message: a key that is absent keeps its default.
	EXPECT_EQ(player.Title(), "00000000000000000000 - Song");

	player.Destroy();
	int32 graph = -1;
	bool titleAfter = false;
	EXPECT_EQ(player.Stored().FindInt32("pnbr:graph", &graph), B_OK);
	EXPECT_EQ(player.Stored().FindBool("pnbr:showttlaf", &titleAfter), B_OK);
	EXPECT_EQ(graph, 9);
	EXPECT_TRUE(titleAfter);
}


// Settings whose reading creates again, as a player that loads its add-ons
// lazily might. The nesting is capped here, so that an add-on that lets it
// through fails the test instead of ending the stack.
class ReenteringSettings : public MemorySettings {
public:
	status_t
	Read(const char* name, BMessage* settings) override
	{
		if (player != nullptr && depth < kDepthCap) {
			// Raised before the nested create, because that call may come back into Read and must
			// find the new depth.
			depth++;
			void* nested = reinterpret_cast<void*>(0x1234);
			nestedResults.push_back(
				player->descriptor->create(&nested, nullptr, nullptr, 0, &player->info));
			// Pushed right after its result, so equal indexes in the two vectors belong to the
			// same nested call.
			nestedInstances.push_back(nested);
			depth--;
		}
		return MemorySettings::Read(name, settings);
	}

	static const int	kDepthCap = 8;
	// The host to create from again; while null, Read behaves as in the base class.
	AddOnHost*			player = nullptr;
	int					depth = 0;
	std::vector<const PluginOps*> nestedResults;
	std::vector<void*>	nestedInstances;
};


TEST(Lifecycle, CreateFromInsideReadSettingsIsRefused)
{
	PlayerFixture player;
	ReenteringSettings settings;
	PlayerController controller(settings);
	settings.player = &player;
	// Create reads its settings through this controller, which is how the call gets into
	// ReenteringSettings::Read.
	player.info.controller = &controller;

	ASSERT_NE(player.Create(), nullptr) << "the outer create makes the instance";
	EXPECT_EQ(settings.reads, 1) << "the nested create read the settings too";
	ASSERT_EQ(settings.nestedResults.size(), 1u);
	EXPECT_EQ(settings.nestedResults[0], nullptr);
	EXPECT_EQ(settings.nestedInstances[0], reinterpret_cast<void*>(0x1234))
		<< "the refused create wrote its instance-out argument";

	player.Destroy();
	settings.player = nullptr;
	ASSERT_NE(player.Create(), nullptr) << "the destroy counted the one instance off";
	player.Destroy();
	// The local controller is destroyed before the fixture, which was declared first, so the
	// fixture must not be left pointing at it.
	player.info.controller = &player.controller;
}


TEST(Lifecycle, DestroyWithoutInstanceDoesNothing)
{
	PlayerFixture player;
	player.Create();
	// A title that neither rendering nor destroy would produce, so any retitling by the call below
	// shows.
	player.window->SetTitle("unchanged");
	player.descriptor->destroy(nullptr, nullptr);
	EXPECT_EQ(player.settings.writes, 0);
	EXPECT_EQ(player.Title(), "unchanged");
	void* other = nullptr;
	EXPECT_EQ(player.descriptor->create(&other, nullptr, nullptr, 0, &player.info),
		nullptr) << "the live instance is still counted";
}


TEST(Lifecycle, DestroyWithoutMainWindowStillStores)
{
	PlayerFixture player;
	player.Create();
	delete player.window;
	player.window = nullptr;
	player.Destroy();
	EXPECT_EQ(player.settings.writes, 1);
	player.window = new TitleWindow();
}


TEST(Lifecycle, TitleChangesHoldTheWindowLock)
{
	PlayerFixture player;
	player.Create();
	player.Block();
	player.Destroy();
	// One change comes from the block and one from destroy resetting the title; create itself
	// makes none.
	EXPECT_EQ(player.window->titleChanges, 2);
	EXPECT_FALSE(player.window->retitledUnlocked);
}


// What a stored message does to each setting, read back from the message the
// next destroy stores. Refused values leave the default in place.
struct StoredValueCase {
	const char* what;
	const char* key;
	type_code type;
	// Holds flags as well, as 0 or 1; type decides whether it is stored as a number or a bool.
	int32 value;
	int32 expected;
};

class StoredValues : public ::testing::TestWithParam<StoredValueCase> {};

TEST_P(StoredValues, AreTakenOverOnlyWhenValid)
{
	const StoredValueCase& test = GetParam();
	PlayerFixture player;
	BMessage settings;
	if (test.type == B_INT32_TYPE)
		settings.AddInt32(test.key, test.value);
	else
		settings.AddBool(test.key, test.value != 0);
	player.Store(settings);
	player.Create();
	player.Destroy();

	int32 result = -12345;
	// Chosen by key and not by test.type, because destroy stores a setting in its own type even
	// when the input had the wrong one. A style given as a flag is read back here as the int32 0.
	if (strcmp(test.key, "pnbr:graph") == 0 || strcmp(test.key, "pnbr:down_sample") == 0) {
		ASSERT_EQ(player.Stored().FindInt32(test.key, &result), B_OK);
	} else {
		bool flag;
		ASSERT_EQ(player.Stored().FindBool(test.key, &flag), B_OK);
		result = flag;
	}
	EXPECT_EQ(result, test.expected);
}

// The cadence limit comes from Render's divisor, 3 * down_sample + 1: 715827882 gives 2147483647,
// the largest int32, and one more would overflow. The style limit comes from the table, whose 19
// rows end in a null one, leaving styles 0 to 17. The last case expects 1 because a number is
// refused for a flag and the default, on, stays.
INSTANTIATE_TEST_SUITE_P(Settings, StoredValues,
	::testing::Values(
		StoredValueCase{"last style", "pnbr:graph", B_INT32_TYPE, 17, 17},
		StoredValueCase{"style past the table", "pnbr:graph", B_INT32_TYPE, 18, 0},
		StoredValueCase{"negative style", "pnbr:graph", B_INT32_TYPE, -1, 0},
		StoredValueCase{"style stored as a flag", "pnbr:graph", B_BOOL_TYPE, 1, 0},
		StoredValueCase{"cadence 2", "pnbr:down_sample", B_INT32_TYPE, 2, 2},
		StoredValueCase{"largest cadence", "pnbr:down_sample", B_INT32_TYPE, 715827882,
			715827882},
		StoredValueCase{"cadence overflowing", "pnbr:down_sample", B_INT32_TYPE, 715827883, 0},
		StoredValueCase{"negative cadence", "pnbr:down_sample", B_INT32_TYPE, -1, 0},
		StoredValueCase{"flag off", "pnbr:showfft", B_BOOL_TYPE, 0, 0},
		StoredValueCase{"flag on", "pnbr:showttlb4", B_BOOL_TYPE, 1, 1},
		StoredValueCase{"flag stored as a number", "pnbr:showtrb4", B_INT32_TYPE, 0, 1}),
	[](const ::testing::TestParamInfo<StoredValueCase>& info) {
		// GoogleTest accepts only letters, digits and underscores here and needs the names to be
		// unique, so "cadence 2" becomes "cadence_2".
		std::string name = info.param.what;
		for (char& c : name) {
			// The cast matters where char is signed: isalnum is undefined for negative values
			// other than EOF.
			if (!isalnum(static_cast<unsigned char>(c)))
				c = '_';
		}
		return name;
	});


TEST(SongName, EveryChangeReplacesTheNameAndRefreshes)
{
	PlayerFixture player;
	BMessage settings;
	settings.AddBool("pnbr:showttlb4", true);
	player.Store(settings);
	player.Create();

	player.FileChange("First");
	player.Block();
	EXPECT_EQ(player.Title(), std::string("TuneRider - First - ") + kTwentySpaces);
	// Same name, style and levels with no refresh pending, so this block must leave the title
	// alone.
	player.Block();
	EXPECT_EQ(player.window->titleChanges, 1);

	player.FileChange("Second");
	player.Block();
	EXPECT_EQ(player.Title(), std::string("TuneRider - Second - ") + kTwentySpaces);

	// A null name counts as an empty one. Its title part is still enabled, so TitleComposer writes
	// the separators on both sides with nothing between them.
	player.FileChange(nullptr);
	player.Block();
	EXPECT_EQ(player.Title(), std::string("TuneRider -  - ") + kTwentySpaces);
	// One change for each name: the levels never differ, so it is the refresh raised by the name
	// change that gets a block past the unchanged-bargraph test.
	EXPECT_EQ(player.window->titleChanges, 3);
}

} // namespace
