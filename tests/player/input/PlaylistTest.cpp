/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * What the player plays: folders, playlists and their order, in the parts
 * and through the built player.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "input/Playlist.h"
#include "input/SongList.h"
#include "RunTunerider.h"


namespace {

// Half a second of a quiet tone, titled as named.
std::vector<short>
Tone()
{
	// 22050 stereo frames, left and right interleaved. It lasts half a second only at the 44100
	// frames a second and 2 channels that WriteSong passes along.
	std::vector<short> samples(22050 * 2);
	// i / 2 is the frame, so both channels get the same value: 25 frames high, 25 low, a square
	// wave of 44100 / 50 = 882 Hz.
	for (size_t i = 0; i < samples.size(); i++)
		samples[i] = (short)((i / 2) % 50 < 25 ? 3000 : -3000);
	return samples;
}


// All songs hold the same samples, so the title is the one thing SongsPlayed can tell them apart
// by.
void
WriteSong(const std::string& path, const std::string& title)
{
	WriteSoundFile(path, Tone(), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, title);
}


// The songs as their titles came, each once per time it started.
std::vector<std::string>
SongsPlayed(const std::string& titles, const std::vector<std::string>& names)
{
	std::vector<std::string> played;
	for (const std::string& line : Lines(titles)) {
		for (const std::string& name : names) {
			// The name has to fill the whole field between the two dashes; a line that shows none
			// of the names adds nothing.
			if (line.find("TuneRider - " + name + " - ") == std::string::npos)
				continue;
			if (played.empty() || played.back() != name
				|| line.compare(0, 2, "1\t") == 0)
				played.push_back(name);
		}
	}
	return played;
}

} // namespace


TEST(PlaylistTest, NaturalOrderComparesNumbersByValue)
{
	// Compared as plain text, "10 x.wav" would come before "2 x.wav", and "track02" before
	// "track1".
	std::vector<std::string> names = {"10 x.wav", "2 x.wav", "1 x.wav", "b.wav", "A.wav",
		"track02.flac", "track1.flac", "track10.flac"};
	std::sort(names.begin(), names.end(), NaturalLess);
	EXPECT_EQ((std::vector<std::string>{"1 x.wav", "2 x.wav", "10 x.wav", "A.wav", "b.wav",
		"track1.flac", "track02.flac", "track10.flac"}), names);
}


TEST(PlaylistTest, PlaylistsNameTheirEntriesFromTheirFolder)
{
	ScratchFolder folder;
	mkdir((folder / "lists").c_str(), 0755);
	// Between them the lists hold a CRLF line end, a blank line, comments, a byte order mark, an
	// absolute path and a file URL with an escaped space. A ".." stays in the path as written, and
	// the .pls entries go by their number, not by their line: File1 comes first though it stands
	// after File2.
	struct Case {
		const char* file;
		const char* content;
		std::vector<std::string> expected;
	} cases[] = {
		{"lists/a.m3u", "one.wav\r\n\n# a comment\n/abs/two.flac\n../up.ogg\n",
			{folder / "lists/one.wav", "/abs/two.flac", folder / "lists/../up.ogg"}},
		{"lists/b.m3u8", "\xef\xbb\xbf#EXTM3U\n#EXTINF:123,Artist - Title\nsub/s\xc3\xa9.wav\n"
			"file:///music/a%20b.wav\n",
			{folder / "lists/sub/s\xc3\xa9.wav", "/music/a b.wav"}},
		{"lists/c.pls", "[playlist]\nFile2=second.wav\nTitle2=x\nFile1=first.wav\n"
			"NumberOfEntries=2\n",
			{folder / "lists/first.wav", folder / "lists/second.wav"}},
	};
	for (const Case& test : cases) {
		WriteFile(folder / test.file, test.content);
		std::vector<std::string> entries;
		std::string problem;
		EXPECT_TRUE(ReadPlaylist(folder / test.file, &entries, &problem)) << test.file;
		EXPECT_EQ(test.expected, entries) << test.file;
	}
	std::vector<std::string> entries;
	std::string problem;
	// The problem is the system's reason alone, without the path.
	EXPECT_FALSE(ReadPlaylist(folder / "none.m3u", &entries, &problem));
	EXPECT_EQ("No such file or directory", problem);
}


TEST(PlaylistTest, OrderShufflesLoopsAndKeepsTheCurrentSong)
{
	PlayOrder once(3);
	EXPECT_EQ(0, once.Current());
	EXPECT_FALSE(once.HasPrevious());
	EXPECT_TRUE(once.Next());
	EXPECT_TRUE(once.Next());
	EXPECT_EQ(2, once.Current());
	// Without looping, a refused Next() leaves the last song current.
	EXPECT_FALSE(once.Next());
	EXPECT_EQ(2, once.Current());

	// Looping wraps both ways: back from 0 to 2, then on from 2 to 0.
	PlayOrder looped(3, false, true);
	EXPECT_TRUE(looped.Previous());
	EXPECT_EQ(2, looped.Current());
	EXPECT_TRUE(looped.Next());
	EXPECT_EQ(0, looped.Current());

	// Every song once in each round of a shuffled list.
	PlayOrder shuffled(20, true, true, 7);
	// The twentieth Next() of a round already steps into the following one, so 20 different songs
	// in 20 steps means none came twice.
	for (int round = 0; round < 3; round++) {
		std::set<int32> seen;
		for (int i = 0; i < 20; i++) {
			seen.insert(shuffled.Current());
			shuffled.Next();
		}
		EXPECT_EQ(20u, seen.size());
	}
	// Shuffling moves the current song to place 0, with the other nine still to come; unshuffling
	// puts it back at its own place, 4.
	PlayOrder order(10, false, false, 3);
	order.MoveTo(4);
	order.SetShuffle(true);
	EXPECT_EQ(4, order.Current());
	EXPECT_EQ(0, order.Place());
	order.SetShuffle(false);
	EXPECT_EQ(4, order.Current());
	EXPECT_EQ(4, order.Place());
}


// Entries as they were added, however much they share, however long, read
// while the list grows on another thread.
TEST(PlaylistTest, AListHoldsItsEntriesAsAddedWhileItGrows)
{
	auto entry = [](int32 i) {
		if (i % 1000 == 999)
			return std::string(1500000 + i % 7, 'L');
		if (i % 97 == 0)
			return "http://radio.example/" + std::to_string(i);
		return "/music/Artist " + std::to_string(i / 40) + "/Album " + std::to_string(i / 10)
			+ "/" + std::to_string(i % 10) + " song.ogg";
	};
	const int32 kEntries = 20000;
	SongList list;
	EXPECT_EQ(0, list.Count());
	EXPECT_FALSE(list.Finished());
	std::thread adder([&]() {
		for (int32 i = 0; i < kEntries; i++)
			ASSERT_TRUE(list.Add(entry(i), (uint8)(i % 4), i % 3 == 0 ? i : 0));
		list.Finish();
	});
	std::atomic<bool> stop(false);
	std::string path;
	for (int32 next = 0; next < kEntries;) {
		list.WaitForMore(next - 1, &stop);
		for (int32 count = list.Count(); next < count; next++) {
			int32 track = -1;
			ASSERT_EQ(next % 4, list.Get(next, &path, &track)) << next;
			ASSERT_EQ(entry(next), path) << next;
			ASSERT_EQ(next % 3 == 0 ? next : 0, track) << next;
		}
	}
	adder.join();
	EXPECT_TRUE(list.Finished());
	EXPECT_EQ(kEntries, list.Count());
	// Text past a NUL is no part of a path.
	SongList cut;
	cut.Add(std::string("a.wav\0b", 7), 0);
	cut.Get(0, &path);
	EXPECT_EQ("a.wav", path);
}


// Over a list still being read, each round has every entry once, and once it
// is read what is still to play is in any order as likely: the entries that
// came late are not put at the end.
TEST(PlaylistTest, AShuffleOverAGrowingListIsFair)
{
	const int32 kEntries = 8;
	std::map<int32, int> first;
	std::map<int32, int> second;
	for (uint32 seed = 0; seed < 4000; seed++) {
		first[PlayOrder(kEntries, true, false, seed).Current()]++;
		SongList list;
		list.Add("first", 0);
		std::atomic<bool> stop(false);
		PlayOrder order(list.Count(), true, true, seed);
		order.Follow(&list, &stop);
		EXPECT_TRUE(order.HasNext());
		for (int32 i = 1; i < kEntries; i++)
			list.Add("entry", 0);
		list.Finish();
		std::set<int32> round;
		for (int32 i = 0; i < kEntries; i++) {
			round.insert(order.Current());
			if (i == 1)
				second[order.Current()]++;
			ASSERT_TRUE(order.Next());
		}
		ASSERT_EQ((size_t)kEntries, round.size()) << seed;
		ASSERT_EQ(kEntries, order.Count());
	}
	// Each of the seven after the first is second in about a seventh of
	// the runs (571); appended in order, entry 1 would be every time.
	EXPECT_EQ(0u, second.count(0));
	// And a list read whole starts anywhere.
	for (int32 entry = 0; entry < kEntries; entry++)
		EXPECT_NEAR(4000 / 8, first[entry], 120) << entry;
	for (int32 entry = 1; entry < kEntries; entry++)
		EXPECT_NEAR(4000 / 7, second[entry], 120) << entry;

	// At the end of what is known, the next waits for the list: to what
	// comes, or to its end.
	SongList list;
	list.Add("a", 0);
	std::atomic<bool> stop(false);
	PlayOrder order(1, false, false);
	order.Follow(&list, &stop);
	std::thread adder([&]() {
		usleep(20000);
		list.Add("b", 0);
		usleep(20000);
		list.Finish();
	});
	EXPECT_TRUE(order.Next());
	EXPECT_EQ(1, order.Current());
	EXPECT_FALSE(order.Next());
	adder.join();
	EXPECT_FALSE(order.HasNext());
}


// Folders, playlists with relative paths, a missing entry, shuffle and loop,
// through the built player, told apart by the songs' titles.
TEST(PlaylistTest, ThePlayerPlaysWhatTheArgumentsName)
{
	ScratchFolder files;
	ScratchFolder settings;
	Tunerider tunerider(settings.Path());
	ASSERT_EQ(0, tunerider.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool",
		"true"}).status);
	mkdir((files / "album").c_str(), 0755);
	mkdir((files / "album/disc 2").c_str(), 0755);
	mkdir((files / "lists").c_str(), 0755);
	mkdir((files / "empty").c_str(), 0755);
	// By value 2 comes before 10, and the expected order has the folder's own songs before those
	// of "disc 2".
	WriteSong(files / "album/10 ten.wav", "Ten");
	WriteSong(files / "album/2 two.wav", "Two");
	WriteSong(files / "album/disc 2/1 one.wav", "Disc");
	// Must be passed over silently: the album's case expects no error output.
	WriteFile(files / "album/cover.jpg", "not a song");
	WriteSong(files / "loose.wav", "Loose");
	WriteFile(files / "lists/list.m3u8", "#EXTM3U\n#EXTINF:1,Ten\n../album/10 ten.wav\n"
		"../gone.wav\n#EXTINF:1,Loose\n../loose.wav\n");
	WriteFile(files / "lists/list.pls", "[playlist]\nFile1=../loose.wav\nFile2=../album/2 two.wav\n");
	std::vector<std::string> names = {"Ten", "Two", "Disc", "Loose"};

	// A status of -1 marks the looping case, whose status and errors aren't compared. With both
	// lists empty, no song may have started. A missing playlist entry is reported and skipped with
	// status 0, while a missing argument on its own gives 1.
	struct Case {
		std::vector<std::string> arguments;
		int status;
		std::vector<std::string> played;	// empty: any order of sorted below
		std::vector<std::string> sorted;
		std::string err;
	} cases[] = {
		{{files / "album"}, 0, {"Two", "Ten", "Disc"}, {}, ""},
		{{files / "lists/list.m3u8"}, 0, {"Ten", "Loose"}, {},
			"tunerider: " + files / "lists/../gone.wav" + ": No such file or directory\n"},
		{{files / "lists/list.pls", files / "loose.wav"}, 0, {"Loose", "Two", "Loose"}, {}, ""},
		{{"--loop", files / "loose.wav", files / "album/2 two.wav"}, -1, {}, {}, ""},
		{{"--shuffle", files / "album", files / "loose.wav"}, 0, {},
			{"Disc", "Loose", "Ten", "Two"}, ""},
		{{files / "empty"}, 1, {}, {},
			"tunerider: " + files / "empty" + ": is a folder with no sound files\n"},
		{{files / "gone.wav"}, 1, {}, {},
			"tunerider: " + files / "gone.wav" + ": No such file or directory\n"},
	};
	for (const Case& test : cases) {
		// A loop plays on until stopped, at playback pace rather than
		// writing titles as fast as it can.
		std::vector<std::string> arguments
			= {"--titles", test.status < 0 ? "--realtime" : "--fast"};
		arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
		std::string shown = test.arguments.front() + " " + test.arguments.back();
		if (test.status < 0) {
			// Three rounds are enough.
			tunerider.Start(arguments);
			std::vector<std::string> played;
			// Waits up to 600 * 50 ms = 30 seconds for six songs, which take about three at
			// playback pace. The whole output is read anew each time.
			for (int i = 0; i < 600 && played.size() < 6; i++) {
				usleep(50000);
				played = SongsPlayed(tunerider.OutputSoFar(), names);
			}
			// Stopped before the assertion below, which leaves the test when it fails.
			kill(tunerider.Pid(), SIGINT);
			tunerider.Finish();
			// Guards the indexing of the first six songs.
			ASSERT_GE(played.size(), 6u) << shown;
			for (size_t i = 0; i < 6; i++)
				EXPECT_EQ(i % 2 == 0 ? "Loose" : "Two", played[i]) << shown;
			continue;
		}
		RunResult result = tunerider.Run(arguments);
		EXPECT_EQ(test.status, result.status) << shown << "\n" << result.err;
		// Compared whole, so an unexpected extra message fails too.
		EXPECT_EQ(test.err, result.err) << shown;
		std::vector<std::string> played = SongsPlayed(result.out, names);
		if (!test.sorted.empty()) {
			// Only the order is free: a song missing or played twice still fails. The expected
			// list must itself be written in sorted order.
			std::sort(played.begin(), played.end());
			EXPECT_EQ(test.sorted, played) << shown;
		} else
			EXPECT_EQ(test.played, played) << shown;
	}
}


// Lists that name themselves, lists that are no regular files, and "-" in a
// list, through the built player run in the lists' own folder: what plays,
// what it says, and how the run ends.
TEST(PlaylistTest, ListsThatNameThemselvesOrAreNoFilesAreLeftOut)
{
	ScratchFolder files;
	ScratchFolder settings;
	Tunerider tunerider(settings.Path());
	ASSERT_EQ(0,
		tunerider.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool", "true"}).status);
	WriteSong(files / "a.wav", "Alpha");
	WriteSong(files / "b.wav", "Beta");
	WriteSong(files / "-", "Dash");
	std::vector<std::string> names = {"Alpha", "Beta", "Dash"};
	WriteFile(files / "twice.m3u", "twice.m3u\na.wav\n./twice.m3u\n");
	// By a link and by a path through the folder above: the same file.
	ASSERT_EQ(symlink("round.m3u", (files / "link.m3u").c_str()), 0);
	std::string above = "../" + files.Path().substr(files.Path().rfind('/') + 1) + "/round.m3u";
	WriteFile(files / "round.m3u", "link.m3u\nb.wav\n" + above + "\nlink.m3u\n");
	WriteFile(files / "all.m3u", "-\na.wav\nall.m3u\nb.wav\n");
	ASSERT_EQ(symlink("/dev/zero", (files / "zero.m3u").c_str()), 0);
	ASSERT_EQ(mkfifo((files / "fifo.m3u").c_str(), 0644), 0);
	WriteFile(files / "long.m3u", std::string(70000, 'x') + "\na.wav\n");
	WriteFile(files / "late.m3u", "a.wav\nfifo.m3u\nb.wav\n");
	// Sparse: no disk taken, but more than a list may be.
	WriteFile(files / "huge.m3u", "");
	ASSERT_EQ(0, truncate((files / "huge.m3u").c_str(), (off_t)600 << 20));

	struct Case {
		std::vector<std::string> arguments;
		int status;
		std::vector<std::string> played;
		std::string err;
	} cases[] = {
		{{"twice.m3u"}, 0, {"Alpha"},
			"tunerider: twice.m3u: is a playlist within itself; left out there\n"},
		{{"round.m3u"}, 0, {"Beta"},
			"tunerider: link.m3u: is a playlist within itself; left out there\n"},
		{{"all.m3u"}, 0, {"Dash", "Alpha", "Beta"},
			"tunerider: all.m3u: is a playlist within itself; left out there\n"},
		{{"zero.m3u", "fifo.m3u", "a.wav"}, 1, {"Alpha"},
			"tunerider: zero.m3u: is not a regular file\n"
			"tunerider: fifo.m3u: is not a regular file\n"},
		{{"long.m3u"}, 0, {"Alpha"},
			"tunerider: long.m3u: has 1 line longer than 64 KB, no entry; left out\n"},
		// Found while the first song plays, and the run fails all the same.
		{{"late.m3u"}, 1, {"Alpha", "Beta"}, "tunerider: fifo.m3u: is not a regular file\n"},
		{{"huge.m3u", "b.wav"}, 1, {"Beta"},
			"tunerider: huge.m3u: is larger than 512 MB, too large for a playlist\n"},
	};
	char before[4096];
	ASSERT_NE(nullptr, getcwd(before, sizeof(before)));
	ASSERT_EQ(0, chdir(files.Path().c_str()));
	for (const Case& test : cases) {
		std::vector<std::string> arguments = {"--titles", "--fast"};
		arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
		// Standard input has PCM that would play were "-" taken for it.
		RunResult result = tunerider.Run(arguments, std::string(200000, '\x40'));
		EXPECT_EQ(test.status, result.status) << test.arguments.front() << "\n" << result.err;
		EXPECT_EQ(test.err, result.err) << test.arguments.front();
		EXPECT_EQ(test.played, SongsPlayed(result.out, names)) << test.arguments.front();
		EXPECT_EQ(std::string::npos, result.out.find("standard input")) << test.arguments.front();
	}
	ASSERT_EQ(0, chdir(before));
}


// Thirty-two lists each naming the next twice expand 2^32 times: whatever
// the expansion, a stop signal ends it at once.
TEST(PlaylistTest, ASignalStopsAnExpansion)
{
	ScratchFolder files;
	ScratchFolder settings;
	Tunerider tunerider(settings.Path());
	for (int i = 0; i < 32; i++) {
		std::string next = std::to_string(i + 1) + ".m3u\n";
		WriteFile(files / (std::to_string(i) + ".m3u"), next + next);
	}
	for (int signal : {SIGTERM, SIGINT}) {
		tunerider.Start({"--titles", "--fast", files / "0.m3u"});
		// Once it reads the lists its handlers are in place.
		bool reading = false;
		for (int i = 0; i < 20000 && !reading; i++) {
			std::string fds = "/proc/" + std::to_string(tunerider.Pid()) + "/fd";
			if (DIR* folder = opendir(fds.c_str())) {
				while (dirent* entry = readdir(folder)) {
					char target[4096];
					ssize_t length =
						readlink((fds + "/" + entry->d_name).c_str(), target, sizeof(target) - 1);
					if (length > 0 && std::string(target, length).find(files.Path()) == 0)
						reading = true;
				}
				closedir(folder);
			}
			if (!reading)
				usleep(500);
		}
		ASSERT_TRUE(reading);
		kill(tunerider.Pid(), signal);
		RunResult result = tunerider.Finish();
		EXPECT_EQ(128 + signal, result.status) << result.err;
	}
}
