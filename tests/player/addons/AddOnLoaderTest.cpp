/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * What the player takes for an add-on, and how it says no.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "addons/AddOnLoader.h"
#include "addons/AddOnProbe.h"
#include "RunTunerider.h"


namespace {

std::string
BadAddOn(int number)
{
	return std::string(BAD_ADD_ON_FOLDER) + "/bad" + std::to_string(number);
}

} // namespace


TEST(AddOnLoader, TakesTheBuiltAddOn)
{
	std::string reason;
	std::unique_ptr<AddOnFile> addOn = OpenAddOn(PENNONSCOPE_ADDON_PATH, nullptr, &reason);
	ASSERT_TRUE(addOn) << reason;
	ASSERT_EQ(1u, addOn->Descriptors().size());
	EXPECT_STREQ("Pennonscope", addOn->Descriptors()[0]->name);
	EXPECT_EQ(addOn->Descriptors()[0], addOn->Find("Pennonscope"));
	EXPECT_EQ(nullptr, addOn->Find("Other"));
}


TEST(AddOnLoader, RefusesFilesWhoseRecordsDoNotMatch)
{
	ScratchFolder folder;
	WriteFile(folder / "notes.txt", "not a library");
	const struct {
		std::string path;
		std::string reason;
		std::string reported;
	} cases[] = {
		{BadAddOn(1), "no usable descriptor",
			"entry 0: descriptor record code 'dexc' is not 'desc'"},
		{BadAddOn(2), "no usable descriptor", "entry 0: descriptor record number 2 is not 3"},
		{BadAddOn(4), "descriptor list is empty", ""},
		{BadAddOn(5), "no get_plugin_list: not a TuneRider add-on", ""},
		{folder / "notes.txt", "", ""},
	};
	for (const auto& item : cases) {
		std::vector<std::string> reported;
		std::string reason;
		std::unique_ptr<AddOnFile> addOn = OpenAddOn(
			item.path,
			[&](const std::string& name, const std::string& problem) {
				EXPECT_EQ(item.path, name);
				reported.push_back(problem);
			},
			&reason);
		EXPECT_FALSE(addOn) << item.path;
		if (item.reason.empty()) {
			EXPECT_FALSE(reason.empty()) << item.path;
		} else {
			EXPECT_EQ(item.reason, reason) << item.path;
		}
		EXPECT_EQ(item.reported.empty() ? 0u : 1u, reported.size()) << item.path;
		if (!item.reported.empty() && !reported.empty()) {
			EXPECT_EQ(item.reported, reported[0]);
		}
	}
}


// The player starts up while the first file is looked at: the work given to
// the search runs once in every case, while a child is out when there is one.
TEST(AddOnLoader, TheSearchRunsTheStartUpOnceWhileItsFirstChildLooks)
{
	ScratchFolder empty;
	ScratchFolder two;
	ASSERT_EQ(0, symlink(PENNONSCOPE_ADDON_PATH, (two / "a").c_str())) << strerror(errno);
	WriteFile(two / "b", "not a library");
	const struct {
		std::string folder;
		bool listed;
		bool childOut;
	} cases[] = {
		{two.Path(), true, true},
		{empty.Path(), true, false},
		{empty / "missing", false, false},
	};
	for (const auto& item : cases) {
		int runs = 0;
		bool childOut = false;
		std::vector<AddOnListing> listings;
		std::string reason;
		bool listed = ListAddOns(item.folder, nullptr, &listings, &reason, [&]() {
			runs++;
			// Looks for a child without reaping it: ECHILD when there is none.
			siginfo_t info = {};
			childOut = waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
		});
		EXPECT_EQ(item.listed, listed) << item.folder;
		EXPECT_EQ(1, runs) << item.folder;
		EXPECT_EQ(item.childOut, childOut) << item.folder;
	}
}


TEST(AddOnLoader, ListReportsWhatItSkipsAndShowsTheRest)
{
	ScratchFolder settings;
	ScratchFolder folder;
	WriteFile(folder / "Pennonscope", ReadFile(PENNONSCOPE_ADDON_PATH));
	WriteFile(folder / "notes.txt", "not a library");
	WriteFile(folder / ".hidden", "skipped without a word");
	WriteFile(folder / "wrong-code", ReadFile(BadAddOn(1)));

	Tunerider tunerider(settings.Path());
	RunResult result = tunerider.Run({"--add-ons", folder.Path(), "list"});
	EXPECT_EQ(1, result.status);
	EXPECT_EQ("Pennonscope\n"
			  "\tfile\t"
			+ folder / "Pennonscope"
			+ "\n"
			  "\trecord\t'desc' 3\n"
			  "\tnumbers\t1 4\n"
			  "\tname again\tPennonscope\n",
		result.out.substr(0, result.out.find("\tcredit\t")));
	EXPECT_EQ(0u, result.err.find("tunerider: " + folder / "notes.txt" + ": ")) << result.err;
	EXPECT_NE(std::string::npos,
		result.err.find("tunerider: " + folder / "wrong-code"
			+ ": entry 0: descriptor record code 'dexc' is not 'desc'\n"));
	EXPECT_EQ(std::string::npos, result.err.find(".hidden"));
}


TEST(AddOnLoader, AnOperationsRecordThatDoesNotMatchIsRefusedAndPlayGoesOn)
{
	ScratchFolder settings;
	ScratchFolder folder;
	WriteFile(folder / "broken", ReadFile(BadAddOn(3)));
	ScratchFolder files;
	WriteFile(files / "one.spectrum", std::string(512, '\0'));

	Tunerider tunerider(settings.Path());
	RunResult result = tunerider.Run({"--titles", "--add-ons", folder.Path(), "--add-on", "Broken",
		"--spectrum", files / "one.spectrum"});
	EXPECT_EQ(1, result.status);
	EXPECT_EQ("tunerider: " + folder / "broken" + ": operations record code 'visx' is not 'visu'\n",
		result.err);
	EXPECT_EQ("", result.out);
}


// Each of these add-ons would take the player down if the player loaded it,
// or read its records as they stand. Beside Pennonscope in the add-ons
// folder, each must cost only its own entry in the list, and playback with
// Pennonscope must not notice it.
TEST(AddOnLoader, HostileFilesBesideTheChosenAddOnCostOnlyThemselves)
{
	const struct {
		int number;
		std::string reported; // the start of its line, after "tunerider: FILE: "
		bool listed;		  // its good entry is listed all the same
	} cases[] = {
		{8, "entry 1: descriptor at 0x10 cannot be read", true},
		{9, "entry 0: descriptor name at 0x10 cannot be read", false},
		{10, "entry 0: descriptor name at 0x", false},
		{11, "the add-on ended the process that loaded it (exit status 0)", false},
		{15, "descriptor list at 0x10 cannot be read at entry 0", false},
	};
	ScratchFolder files;
	WriteFile(files / "one.spectrum", std::string(512, '\0'));
	for (const auto& item : cases) {
		SCOPED_TRACE("bad" + std::to_string(item.number));
		ScratchFolder settings;
		ScratchFolder folder;
		std::string hostile = folder / "hostile";
		WriteFile(folder / "Pennonscope", ReadFile(PENNONSCOPE_ADDON_PATH));
		WriteFile(hostile, ReadFile(BadAddOn(item.number)));
		std::string line = "tunerider: " + hostile + ": " + item.reported;

		Tunerider tunerider(settings.Path());
		RunResult listed = tunerider.Run({"--add-ons", folder.Path(), "list"});
		EXPECT_EQ(1, listed.status);
		EXPECT_NE(std::string::npos, listed.err.find(line)) << listed.err;
		EXPECT_EQ(
			item.listed, listed.out.find("Broken\n\tfile\t" + hostile + "\n") != std::string::npos)
			<< listed.out;
		EXPECT_NE(std::string::npos, listed.out.find("Pennonscope\n\tfile\t")) << listed.out;

		RunResult played = tunerider.Run(
			{"--titles", "--add-ons", folder.Path(), "--spectrum", files / "one.spectrum"});
		EXPECT_EQ(0, played.status) << played.err;
		EXPECT_NE(std::string::npos, played.err.find(line)) << played.err;
		EXPECT_EQ("1\tTuneRider - " + std::string(20, ' ') + "\n1\tTuneRider\n", played.out);
	}
}


// None of the broken add-ons has a panel: its configure entry is null.
TEST(AddOnLoader, AnAddOnWithoutAPanelIsSaidToHaveNone)
{
	ScratchFolder settings;
	ScratchFolder folder;
	WriteFile(folder / "broken", ReadFile(BadAddOn(7)));
	Tunerider tunerider(settings.Path());
	RunResult result = tunerider.Run(
		{"--add-ons", folder.Path(), "--add-on", "Broken", "panel", "--svg", folder / "p.svg"});
	EXPECT_EQ(1, result.status);
	EXPECT_EQ("tunerider: Broken: the add-on has no configuration panel\n", result.err);
	EXPECT_FALSE(FileExists(folder / "p.svg"));
}
