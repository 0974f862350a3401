/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The loop's branches (a seek, a skip within a stream and to one of its own,
 * a pause, a sound that fails) on an output of the test's own that keeps
 * time by the player's waits: no server, and no wait the player does not
 * ask for. The real server's side of the same is in output/SoundTest.cpp.
 * And the loop's wait, whose wake-up must reach the output it waits on.
 */
#include <gtest/gtest.h>

#include <Application.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/PlayerController.h"
#include "settings/SettingsKeeper.h"
#include "base/Clock.h"
#include "input/AudioSource.h"
#include "input/Playlist.h"
#include "output/MainWindow.h"
#include "output/SoundOutput.h"
#include "playback/LoopWait.h"
#include "playback/Player.h"


namespace {

const int32 kRate = 44100;
const int64 kBuffer = 8 * kDefaultBlockFrames;


// A tone of seconds at rate, sought anywhere.
class Tone : public AudioSource {
public:
	Tone(const std::string& name, double seconds, int32 rate)
	{
		fSongName = name;
		fSampleRate = rate;
		fTotalFrames = (int64)(seconds * rate);
	}

	int32 Read(short* samples, int32 frames) override
	{
		int64 left = fTotalFrames - fFrame;
		int32 count = left < frames ? (int32)left : frames;
		for (int32 i = 0; i < count * 2; i++)
			samples[i] = (short)((fFrame + i / 2) % 64 < 32 ? 6000 : -6000);
		fFrame += count;
		return count;
	}

	bool CanSeek() const override { return true; }
	bool Seek(int64 frame) override
	{
		fFrame = frame;
		return true;
	}

private:
	int64 fFrame = 0;
};


// Plays on the player's own waits: each moves what is heard on by the time
// asked, and first lets the test's script act on the player or the output.
class ScriptedOutput : public SoundOutput {
public:
	bool Open(const std::string&, int32 rate, int32, bool, std::string*) override
	{
		rates.push_back(rate);
		fRate = rate;
		fWritten = fHeard = 0;
		fDraining = false;
		return true;
	}
	void Close() override { closes++; }
	bool Write(const short*, int32 frames) override
	{
		fWritten += frames;
		return true;
	}
	void GetState(SoundState* state) override
	{
		state->heard = fHeard;
		state->writable = kBuffer - (fWritten - fHeard);
		state->buffer = kBuffer;
		state->drained = fDraining && fHeard >= fWritten;
		state->failed = failed;
		state->problem = failed ? "the stream broke" : "";
	}
	void Pause(bool paused) override
	{
		fPaused = paused;
		pauses.push_back(paused);
	}
	void Drain() override { fDraining = true; }
	int64 Flush() override
	{
		flushes++;
		fWritten = fHeard;
		fDraining = false;
		return fHeard;
	}
	void SetVolume(double, bool) override {}
	void Wait(int64 nanoseconds, bool) override
	{
		waits++;
		if (script)
			script(waits);
		if (!fPaused) {
			int64 heard = fHeard + nanoseconds * fRate / kNanosecondsPerSecond + 1;
			fHeard = heard < fWritten ? heard : fWritten;
		}
	}
	void Wake() override { wakes++; }

	std::function<void(int wait)> script;
	bool failed = false;
	int waits = 0;
	int closes = 0;
	int flushes = 0;
	int wakes = 0;
	std::vector<int32> rates;
	std::vector<bool> pauses;

private:
	int32 fRate = kRate;
	int64 fWritten = 0;
	int64 fHeard = 0;
	bool fDraining = false;
	bool fPaused = false;
};


// What the window is told: the songs, and the time played before each block;
// and the time it was last told as each song came (-1 for none), which its
// status line shows with the song.
class LogWindow : public MainWindow {
public:
	void SetProgress(int64, double elapsed, double) override { progress.push_back(elapsed); }
	void SongChanged(const char* name) override
	{
		songs.push_back(name);
		elapsedAtSong.push_back(progress.empty() ? -1 : progress.back());
	}
	void Finish() override {}

	std::vector<std::string> songs;
	std::vector<double> progress;
	std::vector<double> elapsedAtSong;
};


struct Song {
	const char* name;
	double seconds;
	int32 rate;
};

struct LoopRun {
	ScriptedOutput output;
	LogWindow* window = nullptr;
	std::vector<std::string> reports;
	int64 handed = 0;
	int64 blocks = 0;
	// The blocks handed at each wait, before the script acts.
	std::vector<int64> handedAt;
	// What the window was told.
	std::vector<std::string> songs;
	std::vector<double> progress;
	std::vector<double> elapsedAtSong;
};


// Plays songs as a list through the scripted output, acting at each wait.
void
PlayScripted(const std::vector<Song>& songs,
	const std::function<void(Player&, ScriptedOutput&, int wait)>& act, LoopRun* run)
{
	BApplication application("application/x-vnd.pennonscope-loop-test");
	run->window = new LogWindow;
	SettingsKeeper settings(nullptr, ProblemReporter());
	PlayerController controller(settings);
	PlayerOptions options;
	options.sound = &run->output;
	options.realtime = true;
	ProblemReporter report = [run](const std::string& subject, const std::string& problem) {
		run->reports.push_back(subject + ": " + problem);
	};
	Player player(options, run->window, &controller, report);
	run->output.script = [&](int wait) {
		run->handedAt.push_back(player.BlocksHanded());
		act(player, run->output, wait);
		// A script that left the player waiting for ever ends it.
		if (wait > 100000)
			player.Quit();
	};
	for (const Song& song : songs)
		run->blocks +=
			(int64)(song.seconds * song.rate + kDefaultBlockFrames - 1) / kDefaultBlockFrames;
	PlayOrder order((int32)songs.size());
	SongOpener open = [&songs](int32 entry, std::string* name) -> std::unique_ptr<AudioSource> {
		*name = songs[entry].name;
		return std::make_unique<Tone>(songs[entry].name, songs[entry].seconds, songs[entry].rate);
	};
	EXPECT_EQ((int32)songs.size(), player.PlayList(order, open));
	run->handed = player.BlocksHanded();
	run->output.script = nullptr;
	run->songs = run->window->songs;
	run->progress = run->window->progress;
	run->elapsedAtSong = run->window->elapsedAtSong;
	delete run->window;
	run->window = nullptr;
}

} // namespace


// Each branch is taken at the third wait, once blocks are written ahead and
// some were heard, and what follows is checked from what the output and
// the window were told.
TEST(Loop, ItsBranchesOnAScriptedOutput)
{
	const struct {
		const char* name;
		std::vector<Song> songs;
		std::function<void(Player&, ScriptedOutput&, int)> act;
		std::function<void(const LoopRun&)> check;
	} cases[] = {
		{"a seek forward", {{"one", 2, kRate}},
			[](Player& player, ScriptedOutput&, int wait) {
				if (wait == 3)
					player.SeekTo(1500000);
			},
			[](const LoopRun& run) {
				EXPECT_EQ(1, run.output.flushes);
				EXPECT_EQ(std::vector<std::string>{"one"}, run.songs);
				// The song goes on from where it was sought, to its end.
				auto sought = std::find_if(run.progress.begin(), run.progress.end(),
					[](double elapsed) { return elapsed >= 1.5; });
				ASSERT_NE(run.progress.end(), sought);
				EXPECT_LT(*sought, 1.5 + 2.0 * kDefaultBlockFrames / kRate);
				EXPECT_NEAR(2.0, run.progress.back(), 0.01);
				EXPECT_LT(run.handed, run.blocks / 2 + 8)
					<< "the blocks sought over are not handed";
			}},
		{"one song after the other", {{"one", 1, kRate}, {"two", 0.5, kRate}},
			[](Player&, ScriptedOutput&, int) {},
			[](const LoopRun& run) {
				EXPECT_EQ((std::vector<std::string>{"one", "two"}), run.songs);
				// The next song comes with its own time, not the last of the one
				// before.
				EXPECT_EQ((std::vector<double>{-1, 0}), run.elapsedAtSong);
				EXPECT_EQ(run.blocks, run.handed);
			}},
		{"a skip within the stream", {{"one", 2, kRate}, {"two", 0.5, kRate}},
			[](Player& player, ScriptedOutput&, int wait) {
				if (wait == 3)
					player.Next();
			},
			[](const LoopRun& run) {
				EXPECT_EQ((std::vector<std::string>{"one", "two"}), run.songs);
				EXPECT_EQ((std::vector<double>{-1, 0}), run.elapsedAtSong);
				EXPECT_EQ(1, run.output.flushes);
				EXPECT_EQ(std::vector<int32>{kRate}, run.output.rates) << "one stream for both";
				EXPECT_LT(run.handed, run.blocks / 2);
			}},
		{"a skip to a song of another rate", {{"one", 2, kRate}, {"two", 0.5, 22050}},
			[](Player& player, ScriptedOutput&, int wait) {
				if (wait == 3)
					player.Next();
			},
			[](const LoopRun& run) {
				EXPECT_EQ((std::vector<std::string>{"one", "two"}), run.songs);
				EXPECT_EQ((std::vector<int32>{kRate, 22050}), run.output.rates);
				EXPECT_LT(run.handed, run.blocks / 2);
			}},
		{"a pause and playing on", {{"one", 1, kRate}},
			[](Player& player, ScriptedOutput&, int wait) {
				if (wait == 3)
					player.SetPaused(true);
				if (wait == 8)
					player.SetPaused(false);
			},
			[](const LoopRun& run) {
				EXPECT_EQ((std::vector<bool>{true, false}), run.output.pauses);
				ASSERT_GT(run.handedAt.size(), 8u);
				// Waits 4 to 8 are the paused ones: no block is handed then.
				EXPECT_EQ(run.handedAt[4], run.handedAt[7]);
				EXPECT_EQ(run.blocks, run.handed) << "the whole song is heard in the end";
			}},
		{"a sound that fails", {{"one", 0.5, kRate}},
			[](Player&, ScriptedOutput& output, int wait) {
				if (wait == 3)
					output.failed = true;
			},
			[](const LoopRun& run) {
				EXPECT_EQ(
					std::vector<std::string>{"sound: the stream broke; playing on without sound"},
					run.reports);
				EXPECT_GE(run.output.closes, 1);
				// The clock takes the song over where it is heard, to its end.
				EXPECT_EQ(run.blocks, run.handed);
				EXPECT_NEAR(0.5, run.progress.back(), 0.01);
			}},
	};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.name);
		LoopRun run;
		PlayScripted(test.songs, test.act, &run);
		test.check(run);
	}
}


// A request from another thread wakes the output the loop waits on as it is
// sent; the loop may take another output before its next wait (a failover,
// a server come back), and that wait must end at once too, or the request
// waits for the wait's whole length.
TEST(LoopWait, AWakeUpReachesTheOutputWaitedOnThroughAChangeOfOutput)
{
	ScriptedOutput before;
	ScriptedOutput next;
	LoopWait wait(&before);
	wait.ForNews(&before, 0);
	EXPECT_EQ(0, before.wakes);

	wait.Wake();
	EXPECT_EQ(1, before.wakes);
	wait.ForNews(&next, 0);
	EXPECT_EQ(1, next.wakes) << "the wake-up sent to the output before is lost";
	EXPECT_EQ(1, next.waits);

	wait.ToBlock(&next, 1000000, 0);
	EXPECT_EQ(1, next.wakes) << "a wake-up is handed on once";
	wait.Wake();
	EXPECT_EQ(2, next.wakes);
	EXPECT_EQ(1, before.wakes) << "a wake-up went to an output no longer waited on";
}
