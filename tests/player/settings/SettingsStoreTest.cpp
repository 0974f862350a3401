/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Errors.h>
#include <Message.h>

#include "analysis/PlayerController.h"
#include "settings/SettingsKeeper.h"
#include "RunTunerider.h"
#include "settings/SettingsStore.h"


namespace {

// Exercises the settings store on real files, with a new scratch folder for each test. The tests
// follow a message through writing, reading back, updating and removal, then look at what the
// folder holds: which names are there, whether the file was replaced, where damaged bytes went.
// One test goes through PlayerController and SettingsKeeper instead of calling the store, to see a
// failed write reported. The two helpers supply a sorted folder listing and a small fixed message.
std::vector<std::string>
FolderNames(const std::string& path)
{
	std::vector<std::string> names;
	DIR* folder = opendir(path.c_str());
	// A folder that cannot be opened gives an empty list, the same as an empty one.
	while (folder != nullptr) {
		dirent* entry = readdir(folder);
		if (entry == nullptr)
			break;
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			names.push_back(entry->d_name);
	}
	if (folder != nullptr)
		closedir(folder);
	// readdir() promises no order, so the names are sorted to compare with a fixed list; '.' sorts
	// before letters, which puts ".lock" first.
	std::sort(names.begin(), names.end());
	return names;
}


BMessage
Sample()
{
	BMessage settings;
	settings.AddInt32("pnbr:graph", 7);
	settings.AddBool("pnbr:showfft", false);
	settings.AddString("note", "x");
	return settings;
}

} // namespace


TEST(SettingsStore, WritesWholeFilesAndReadsThemBack)
{
	ScratchFolder scratch;
	// The folder is made on the first write, however deep.
	SettingsStore store(scratch / "config/tunerider");
	std::string problem;
	BMessage read;
	// Nothing has been written yet, not even the folder: a missing file reads as B_OK with an
	// empty message, not as an error.
	EXPECT_EQ(B_OK, store.Read("Pennonscope", &read, &problem));
	EXPECT_TRUE(read.IsEmpty());

	ASSERT_EQ(B_OK, store.Write("Pennonscope", Sample(), &problem)) << problem;
	BMessage replaced;
	replaced.AddInt32("pnbr:graph", 3);
	ASSERT_EQ(B_OK, store.Write("Pennonscope", replaced, &problem)) << problem;
	// No temporary file is left beside it; the lock file stays.
	EXPECT_EQ((std::vector<std::string>{".lock", "Pennonscope"}), FolderNames(store.Folder()));

	ASSERT_EQ(B_OK, store.Read("Pennonscope", &read, &problem)) << problem;
	int32 graph = 0;
	EXPECT_EQ(B_OK, read.FindInt32("pnbr:graph", &graph));
	EXPECT_EQ(3, graph);
	// A write replaces the stored message and does not merge into it. Sample() had three names and
	// the replacement has one, so a merge would count 3 here.
	EXPECT_EQ(1, read.CountNames(B_ANY_TYPE));

	EXPECT_EQ(B_OK, store.Remove("Pennonscope", &problem));
	// The second removal finds no file and must still succeed.
	EXPECT_EQ(B_OK, store.Remove("Pennonscope", &problem));
	EXPECT_EQ(std::vector<std::string>{".lock"}, FolderNames(store.Folder()));
}


// Most runs end with the settings they began with: those are not written
// again (a new file would take the name), while any change is.
TEST(SettingsStore, SettingsAlreadyStoredAreNotWrittenAgain)
{
	ScratchFolder scratch;
	SettingsStore store(scratch.Path());
	std::string problem;
	std::string path = scratch / "Pennonscope";
	// The inode number tells whether the name still belongs to the same file, which comparing
	// contents could not show. It is 0 when stat() fails, so the check against 0 below also proves
	// that the file exists.
	auto inode = [&path]() {
		struct stat info = {};
		return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
	};
	ASSERT_EQ(B_OK, store.Write("Pennonscope", Sample(), &problem)) << problem;
	ino_t first = inode();
	ASSERT_NE(0u, first);
	ASSERT_EQ(B_OK, store.Write("Pennonscope", Sample(), &problem)) << problem;
	EXPECT_EQ(first, inode());

	BMessage changed;
	changed.AddInt32("pnbr:graph", 8);
	ASSERT_EQ(B_OK, store.Write("Pennonscope", changed, &problem)) << problem;
	EXPECT_NE(first, inode());
	BMessage read;
	ASSERT_EQ(B_OK, store.Read("Pennonscope", &read, &problem)) << problem;
	int32 graph = 0;
	EXPECT_EQ(B_OK, read.FindInt32("pnbr:graph", &graph));
	EXPECT_EQ(8, graph);
}


TEST(SettingsStore, DamagedFilesAreMovedAsideOnlyByAWriteNeverOverwritten)
{
	ScratchFolder scratch;
	SettingsStore store(scratch.Path());
	std::string problem;
	ASSERT_EQ(B_OK, store.Write("Pennonscope", Sample(), &problem));
	std::string whole = ReadFile(scratch / "Pennonscope");

	// The damage is a message one byte short, text that is no message, and an empty file. Entry i
	// of asides belongs to entry i of damaged: the files moved aside in earlier rounds stay, so
	// each round has to find the next free name.
	const std::string damaged[] = {whole.substr(0, whole.size() - 1), "garbage", ""};
	const std::string asides[] = {"Pennonscope.corrupt", "Pennonscope.corrupt.1",
		"Pennonscope.corrupt.2"};
	for (int i = 0; i < 3; i++) {
		const std::string& content = damaged[i];
		WriteFile(scratch / "Pennonscope", content);
		BMessage read;
		// A field left in the caller's message must be gone after the failed read, so that old
		// values cannot pass for stored ones.
		read.AddInt32("left over", 1);
		EXPECT_EQ(B_BAD_DATA, store.Read("Pennonscope", &read, &problem));
		EXPECT_TRUE(read.IsEmpty());
		EXPECT_EQ(std::string::npos, problem.find('\n'));
		// Reading leaves it where it is.
		EXPECT_EQ(content, ReadFile(scratch / "Pennonscope"));
		EXPECT_FALSE(FileExists(scratch / asides[i]));

		std::string movedTo;
		BMessage replaced;
		replaced.AddInt32("pnbr:graph", i);
		// Update() moves the damaged file aside and then stores what the callback leaves in the
		// message. In round 1 "garbage" ends up in Pennonscope.corrupt.1 and the new file holds
		// graph 1.
		ASSERT_EQ(B_OK,
			store.Update(
				"Pennonscope", [&](BMessage* stored) { *stored = replaced; }, &problem,
				&movedTo))
			<< problem;
		EXPECT_EQ(scratch / asides[i], movedTo);
		EXPECT_EQ(content, ReadFile(scratch / asides[i]));
		ASSERT_EQ(B_OK, store.Read("Pennonscope", &read, &problem)) << problem;
		// Starts at -1 because round 0 stores 0, which a failed lookup could otherwise seem to
		// match.
		int32 graph = -1;
		EXPECT_EQ(B_OK, read.FindInt32("pnbr:graph", &graph));
		EXPECT_EQ(i, graph);
	}
}


TEST(SettingsStore, NamesAreSingleFileNames)
{
	ScratchFolder scratch;
	SettingsStore store(scratch / "inner");
	BMessage settings = Sample();
	std::string problem;
	// The store sits one level down in the scratch folder, so "../escape" joined to its path would
	// land in the scratch folder itself, where the check after the loop looks.
	for (const char* name : {"", ".", "..", "../escape", "a/b", "line\nbreak"}) {
		EXPECT_FALSE(IsSettingsName(name)) << name;
		EXPECT_EQ(B_BAD_VALUE, store.Write(name, settings, &problem)) << name;
		EXPECT_EQ(B_BAD_VALUE, store.Read(name, &settings, &problem)) << name;
		EXPECT_EQ(B_BAD_VALUE, store.Remove(name, &problem)) << name;
	}
	EXPECT_FALSE(FileExists(scratch / "escape"));
	EXPECT_TRUE(IsSettingsName("Pennonscope"));
}


TEST(SettingsStore, AFailedWriteIsReportedAndMarksTheSettingsLost)
{
	ScratchFolder scratch;
	// A regular file in the middle of the path makes creating the folder fail even for root, whom
	// permission bits would not stop.
	WriteFile(scratch / "file", "a file where the folder should be");
	SettingsStore store(scratch / "file/tunerider");
	std::vector<std::string> reports;
	SettingsKeeper keeper(&store, [&](const std::string& name, const std::string& why) {
		reports.push_back(name + ": " + why);
	});
	PlayerController controller(keeper);
	BMessage settings = Sample();
	EXPECT_NE(B_OK, controller.WriteSettings("Pennonscope", &settings));
	EXPECT_TRUE(keeper.Lost());
	ASSERT_EQ(1u, reports.size());
	// Position 0 makes this a prefix check: the report must begin with the full path, while the
	// reason after it is left open.
	EXPECT_EQ(0u, reports[0].find(scratch / "file/tunerider/Pennonscope: settings not stored: "))
		<< reports[0];
}


TEST(SettingsStore, StaleTemporaryFilesGoWhenTheFolderIsNextWritten)
{
	ScratchFolder scratch;
	SettingsStore store(scratch.Path());
	// The child ends at once and is reaped, which leaves a process id with no process behind it.
	// Without waitpid() it would remain as a zombie, and its id would still count as existing.
	pid_t gone = fork();
	if (gone == 0)
		_exit(0);
	int status;
	waitpid(gone, &status, 0);
	std::string dead = std::to_string(gone);
	std::string alive = std::to_string(getpid());

	struct Case {
		std::string name;
		int ageSeconds;
		bool removed;
	};
	// A file goes only if its name fits the pattern exactly and its writer is gone or it is old.
	// The row with a five-character ending has a dead writer and an age of 120 seconds, and still
	// stays. The ".Other" row shows that writing one name also clears leftovers of another.
	const Case cases[] = {
		{".Pennonscope.tmp-" + dead + "-a1B2c3", 0, true},		// its writer is gone
		{".Other.tmp-" + alive + "-a1B2c3", 120, true},			// too old for a write
		{".Pennonscope.tmp-" + alive + "-a1B2c3", 0, false},	// a writer at work
		{"Pennonscope.tmp-" + dead + "-a1B2c3", 0, false},		// not hidden: the user's
		{".Pennonscope.tmp-" + dead + "-a1B2c", 120, false},	// not the store's pattern
		{".Pennonscope.tmp-x" + dead + "-a1B2c3", 120, false},
		{".notes", 120, false},
	};
	for (const Case& item : cases) {
		WriteFile(scratch / item.name, "partial");
		struct timeval times[2];
		gettimeofday(&times[0], nullptr);
		times[0].tv_sec -= item.ageSeconds;
		// utimes() takes the access time first and the modification time second; both are set back
		// alike.
		times[1] = times[0];
		utimes((scratch / item.name).c_str(), times);
	}
	std::string problem;
	ASSERT_EQ(B_OK, store.Write("Pennonscope", Sample(), &problem)) << problem;
	for (const Case& item : cases)
		EXPECT_EQ(!item.removed, FileExists(scratch / item.name)) << item.name;
}
