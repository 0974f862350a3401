/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * A player killed while it stores settings must leave the old settings or the
 * new ones, whole: never a torn file.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <Message.h>

#include "settings/SettingsStore.h"


namespace {

std::string
Flat(const BMessage& message)
{
	std::string bytes(message.FlattenedSize(), '\0');
	message.Flatten(&bytes[0], bytes.size());
	return bytes;
}


// Large enough that a write takes a while, so kills land inside writes.
BMessage
Settings(int32 version)
{
	BMessage settings;
	settings.AddInt32("pnbr:graph", version);
	std::string padding(200, static_cast<char>('a' + version));
	for (int i = 0; i < 400; i++)
		settings.AddString(("field" + std::to_string(i)).c_str(), padding.c_str());
	return settings;
}


TEST(SettingsCrashSafety, KillDuringWritesLeavesOldOrNewSettings)
{
	char folder[] = "/tmp/tunerider-crash-XXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	SettingsStore store(folder);
	std::string problem;
	ASSERT_EQ(store.Write("Pennonscope", Settings(0), &problem), B_OK) << problem;
	const std::string versions[] = {Flat(Settings(0)), Flat(Settings(1))};

	std::mt19937 random(12345);
	for (int round = 0; round < 25; round++) {
		pid_t writer = fork();
		ASSERT_GE(writer, 0);
		if (writer == 0) {
			std::string ignored;
			for (int i = 0; i < 2000; i++)
				store.Write("Pennonscope", Settings((i + round) % 2), &ignored);
			_exit(0);
		}
		struct timespec pause = {0, static_cast<long>(random() % 20000000)};
		nanosleep(&pause, nullptr);
		kill(writer, SIGKILL);
		int status;
		ASSERT_EQ(waitpid(writer, &status, 0), writer);

		std::ifstream file(store.PathFor("Pennonscope"), std::ios::binary);
		ASSERT_TRUE(file) << "round " << round << ": the settings file is gone";
		std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		EXPECT_TRUE(bytes == versions[0] || bytes == versions[1])
			<< "round " << round << ": " << bytes.size() << " bytes, neither version";
		BMessage read;
		EXPECT_EQ(ParseSettings(bytes.data(), bytes.size(), &read), B_OK) << "round " << round;
	}
	// What the killed writers left behind goes with the next write.
	ASSERT_EQ(store.Write("Pennonscope", Settings(2), &problem), B_OK) << problem;
	DIR* listing = opendir(folder);
	ASSERT_NE(listing, nullptr);
	std::vector<std::string> names;
	while (dirent* entry = readdir(listing))
		names.push_back(entry->d_name);
	closedir(listing);
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{".", "..", ".lock", "Pennonscope"}));

	std::string command = std::string("rm -rf ") + folder;
	EXPECT_EQ(system(command.c_str()), 0);
}

} // namespace
