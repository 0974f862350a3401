/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The song name from the desktop's media players: a private session bus, test
 * players of our own on it, and the player's watcher polled as the capture
 * polls it.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <time.h>

#include <functional>
#include <memory>

#include "base/Clock.h"
#include "input/NowPlaying.h"
#include "MprisService.h"
#include "SessionBus.h"


namespace {

// Generous: a loaded machine under the sanitizers is slow.
const double kPatienceSeconds = 20;


// Polls and processes the bus until the name is expected, or patience ends;
// returns the name last seen.
std::string
NameOnceSettled(NowPlaying& nowPlaying, const std::string& expected)
{
	double until = MonotonicSeconds() + kPatienceSeconds;
	while (nowPlaying.Name() != expected && MonotonicSeconds() < until && nowPlaying.Fd() >= 0) {
		struct pollfd wait = {nowPlaying.Fd(), nowPlaying.Events(), 0};
		int timeout = nowPlaying.Timeout();
		poll(&wait, 1, timeout < 0 || timeout > 100 ? 100 : timeout);
		nowPlaying.Process();
	}
	return nowPlaying.Name();
}


// Polls and processes the bus until done() holds, or patience ends.
bool
PumpUntil(NowPlaying& nowPlaying, const std::function<bool()>& done)
{
	double until = MonotonicSeconds() + kPatienceSeconds;
	while (!done() && MonotonicSeconds() < until && nowPlaying.Fd() >= 0) {
		struct pollfd wait = {nowPlaying.Fd(), nowPlaying.Events(), 0};
		poll(&wait, 1, 20);
		nowPlaying.Process();
	}
	return done();
}


class NowPlayingTest : public testing::Test {
protected:
	void SetUp() override { bus.Export(); }

	SessionBus bus;
};

} // namespace


TEST_F(NowPlayingTest, NameFollowsWhatThePlayerAnnounces)
{
	MprisService player("one");
	NowPlaying nowPlaying;
	ASSERT_TRUE(nowPlaying.Connect());
	EXPECT_EQ(kDesktopAudioName, nowPlaying.Name());

	struct {
		const char* command;
		const char* name;
	} steps[] = {
		// A title without playing is not what is heard.
		{"title First Song", kDesktopAudioName},
		{"play", "First Song"},
		{"artist The Band", "The Band - First Song"},
		{"title Second Song", "The Band - Second Song"},
		{"pause", kDesktopAudioName},
		{"play", "The Band - Second Song"},
		{"artist ", "Second Song"},
		{"title \xC3\xA9t\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5",
			"\xC3\xA9t\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5"},
		{"stop", kDesktopAudioName},
	};
	for (const auto& step : steps) {
		nowPlaying.TakeChange();
		player.Send(step.command);
		std::string name = NameOnceSettled(nowPlaying, step.name);
		EXPECT_EQ(step.name, name) << "after " << step.command;
	}
	player.Send("play");
	EXPECT_EQ("\xC3\xA9t\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5",
		NameOnceSettled(nowPlaying, "\xC3\xA9t\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5"));
	EXPECT_TRUE(nowPlaying.TakeChange());
	EXPECT_FALSE(nowPlaying.TakeChange());
	player.Quit();
	EXPECT_EQ(kDesktopAudioName, NameOnceSettled(nowPlaying, kDesktopAudioName));
}


TEST_F(NowPlayingTest, ThePlayerToStartLastIsHeard)
{
	// One already playing before the watcher comes is found by asking.
	MprisService early("early");
	early.Send("title Early Song");
	early.Send("play");
	NowPlaying nowPlaying;
	ASSERT_TRUE(nowPlaying.Connect());
	EXPECT_EQ("Early Song", NameOnceSettled(nowPlaying, "Early Song"));

	std::unique_ptr<MprisService> late(new MprisService("late"));
	late->Send("title Late Song");
	late->Send("play");
	EXPECT_EQ("Late Song", NameOnceSettled(nowPlaying, "Late Song"));
	// Starting again makes the early one the latest.
	early.Send("pause");
	early.Send("play");
	EXPECT_EQ("Early Song", NameOnceSettled(nowPlaying, "Early Song"));
	early.Send("stop");
	EXPECT_EQ("Late Song", NameOnceSettled(nowPlaying, "Late Song"));
	late.reset();
	EXPECT_EQ(kDesktopAudioName, NameOnceSettled(nowPlaying, kDesktopAudioName));
}


TEST_F(NowPlayingTest, NoBusOrALostOneGivesDesktopAudio)
{
	MprisService player("one");
	player.Send("title A Song");
	player.Send("play");
	NowPlaying nowPlaying;
	ASSERT_TRUE(nowPlaying.Connect());
	ASSERT_EQ("A Song", NameOnceSettled(nowPlaying, "A Song"));
	bus.Stop();
	EXPECT_EQ(kDesktopAudioName, NameOnceSettled(nowPlaying, kDesktopAudioName));
	EXPECT_EQ(-1, nowPlaying.Fd());

	NowPlaying unconnected;
	EXPECT_FALSE(unconnected.Connect());
	EXPECT_EQ(kDesktopAudioName, unconnected.Name());
	EXPECT_EQ(-1, unconnected.Fd());
}


// A player whose GetAll never answers still counts by what its signals say,
// found on the bus at the start or coming to it later.
TEST_F(NowPlayingTest, APlayerThatNeverAnswersCountsByItsSignals)
{
	for (bool comesLater : {false, true}) {
		SCOPED_TRACE(comesLater ? "comes later" : "already there");
		std::unique_ptr<MprisService> player;
		if (!comesLater)
			player.reset(new MprisService("mute", MprisService::kNeverAnswers));
		NowPlaying nowPlaying;
		ASSERT_TRUE(nowPlaying.Connect());
		if (comesLater) {
			// Every call answered: the watcher listens for players to come.
			ASSERT_TRUE(PumpUntil(nowPlaying, [&]() { return nowPlaying.Timeout() < 0; }));
			player.reset(new MprisService("mute", MprisService::kNeverAnswers));
		}
		// Asked: whatever the player says from now on reaches a watcher that
		// listens.
		ASSERT_TRUE(PumpUntil(nowPlaying, [&]() { return player->Questions() > 0; }));
		player->Send("title Unanswered Song");
		player->Send("play");
		EXPECT_EQ("Unanswered Song", NameOnceSettled(nowPlaying, "Unanswered Song"));
		player->Send("stop");
		EXPECT_EQ(kDesktopAudioName, NameOnceSettled(nowPlaying, kDesktopAudioName));
	}
}
