/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player as installed: it finds its kits, its add-on and its desktop
 * library where it was put, and a run that needs no sound does without the
 * desktop library, while one that asks for sound says what is missing.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sndfile.h>

#include "RunTunerider.h"
#include "SyntheticMusic.h"


namespace {

// Installs the build into prefix; the exit status of the installation.
int
InstallInto(const std::string& prefix)
{
	std::string install = std::string("cmake --install '") + BUILD_FOLDER + "' --prefix '"
		+ prefix + "' >/dev/null";
	return system(install.c_str());
}

} // namespace


TEST(Install, TheInstalledPlayerFindsItsPartsAndDoesWithoutTheDesktopLibraryUntilAskedForIt)
{
	ScratchFolder prefix;
	ScratchFolder settings;
	ScratchFolder files;
	ASSERT_EQ(0, InstallInto(prefix.Path()));
	std::string library = prefix / "lib/tunerider/libtunerider-desktop.so";
	ASSERT_TRUE(FileExists(library));
	WriteSoundFile(
		files / "song.wav", SyntheticMusic(0.5, 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	Tunerider installed(settings.Path(), prefix / "bin/tunerider");

	RunResult fast = installed.Run({"--titles", "--fast", files / "song.wav"});
	EXPECT_EQ(0, fast.status) << fast.err;
	EXPECT_EQ("", fast.err);
	EXPECT_GT(Lines(fast.out).size(), 10u);

	// The library is there: what fails is the server, in libpulse's words.
	setenv("PULSE_SERVER", ("unix:" + (files / "no-server")).c_str(), 1);
	RunResult listed = installed.Run({"--capture", "list"});
	EXPECT_EQ(1, listed.status);
	EXPECT_EQ(0u, listed.err.rfind("tunerider: sound server: ", 0)) << listed.err;
	EXPECT_EQ(std::string::npos, listed.err.find("cannot load")) << listed.err;

	ASSERT_EQ(0, rename(library.c_str(), (prefix / "elsewhere.so").c_str()));
	RunResult silent = installed.Run({"--titles", "--fast", files / "song.wav"});
	EXPECT_EQ(0, silent.status) << silent.err;
	EXPECT_EQ("", silent.err);
	EXPECT_EQ(fast.out, silent.out);
	const std::string kMissing = "cannot load " + library + ": cannot open shared object file";
	struct {
		std::vector<std::string> arguments;
		std::string subject;
	} asking[] = {
		{{"--sound", "pulse", "--titles", files / "song.wav"}, "sound"},
		{{"--capture", "list"}, "sound server"},
		{{"--capture", "--titles"}, "sound server"},
	};
	for (const auto& item : asking) {
		RunResult result = installed.Run(item.arguments);
		EXPECT_EQ(1, result.status) << item.arguments[1];
		EXPECT_EQ(0u, result.err.find("tunerider: " + item.subject + ": " + kMissing))
			<< result.err;
		EXPECT_EQ(1u, Lines(result.err).size()) << result.err;
	}
	unsetenv("PULSE_SERVER");
}


// The loader looks for the libraries of the player, of its add-on and of its
// desktop library only in folders named by full paths, built or installed: an
// empty entry in a run path is the current folder to it, where anyone's
// libc.so.6 would be loaded first.
TEST(Install, NoPartLooksForLibrariesInTheCurrentFolder)
{
	ScratchFolder prefix;
	ScratchFolder settings;
	ScratchFolder files;
	ASSERT_EQ(0, InstallInto(prefix.Path()));
	WriteSoundFile(
		files / "song.wav", SyntheticMusic(0.2, 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

	setenv("PULSE_SERVER", ("unix:" + (files / "no-server")).c_str(), 1);
	setenv("LD_DEBUG", "libs", 1);
	for (const std::string& program : {TuneriderPath(), prefix / "bin/tunerider"}) {
		Tunerider player(settings.Path(), program);
		// One run that loads the add-on, one the desktop library.
		std::string loader = player.Run({"--titles", "--fast", files / "song.wav"}).err
			+ player.Run({"--capture", "list"}).err;
		size_t tried = 0;
		for (const std::string& line : Lines(loader)) {
			size_t at = line.find("trying file=");
			if (at == std::string::npos)
				continue;
			tried++;
			EXPECT_EQ('/', line[at + strlen("trying file=")]) << program << ": " << line;
		}
		EXPECT_GT(tried, 5u) << program << ": the loader said nothing:\n" << loader;
		EXPECT_NE(std::string::npos, loader.find("libtunerider-desktop.so")) << program;
		EXPECT_NE(std::string::npos, loader.find("Pennonscope")) << program;
	}
	unsetenv("LD_DEBUG");
	unsetenv("PULSE_SERVER");
}
