/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player as installed: it finds its kits, its add-on and its desktop
 * library where it was put, and a run that needs no sound does without the
 * desktop library, while one that asks for sound says what is missing; and
 * another add-on is built against what is installed alone.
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


// Runs a shell command line with the installation's pkg-config file in reach;
// its exit status, its output and errors in output.
int
RunWithPrefix(const std::string& prefix, const std::string& command, std::string* output)
{
	std::string line =
		"export PKG_CONFIG_PATH='" + prefix + "/lib/pkgconfig'; { " + command + "; } 2>&1";
	FILE* pipe = popen(line.c_str(), "r");
	if (pipe == nullptr)
		return -1;
	char buffer[4096];
	size_t got;
	while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
		output->append(buffer, got);
	return pclose(pipe);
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


// FFmpeg's library is loaded only for a file libsndfile does not take: a WAV
// plays without it, an M4A fails without it with a line that names it.
TEST(Install, TheDecoderLibraryIsLoadedOnlyForWhatNeedsIt)
{
	ScratchFolder prefix;
	ScratchFolder settings;
	ScratchFolder files;
	ASSERT_EQ(0, InstallInto(prefix.Path()));
	std::string library = prefix / "lib/tunerider/libtunerider-ffmpeg.so";
	ASSERT_TRUE(FileExists(library));
	WriteSoundFile(
		files / "song.wav", SyntheticMusic(0.5, 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	RunResult made = RunProgram(
		{"ffmpeg", "-v", "error", "-i", files / "song.wav", "-c:a", "aac", files / "song.m4a"});
	ASSERT_EQ(0, made.status) << made.err;
	Tunerider installed(settings.Path(), prefix / "bin/tunerider");

	RunResult m4a = installed.Run({"--titles", "--fast", files / "song.m4a"});
	EXPECT_EQ(0, m4a.status) << m4a.err;
	EXPECT_GT(Lines(m4a.out).size(), 10u);

	ASSERT_EQ(0, rename(library.c_str(), (prefix / "elsewhere.so").c_str()));
	RunResult wav = installed.Run({"--titles", "--fast", files / "song.wav"});
	EXPECT_EQ(0, wav.status) << wav.err;
	EXPECT_EQ("", wav.err);
	RunResult missing = installed.Run({"--titles", "--fast", files / "song.m4a"});
	EXPECT_EQ(1, missing.status);
	EXPECT_EQ(0u,
		missing.err.find("tunerider: " + (files / "song.m4a") + ": cannot load " + library
			+ ": cannot open shared object file"))
		<< missing.err;
	EXPECT_EQ(1u, Lines(missing.err).size()) << missing.err;
}


// The loader looks for the libraries of the player, of its add-on and of its
// desktop and decoder libraries only in folders named by full paths, built or
// installed: an empty entry in a run path is the current folder to it, where
// anyone's libc.so.6 would be loaded first.
TEST(Install, NoPartLooksForLibrariesInTheCurrentFolder)
{
	ScratchFolder prefix;
	ScratchFolder settings;
	ScratchFolder files;
	ASSERT_EQ(0, InstallInto(prefix.Path()));
	WriteSoundFile(
		files / "song.wav", SyntheticMusic(0.2, 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	RunResult made = RunProgram(
		{"ffmpeg", "-v", "error", "-i", files / "song.wav", "-c:a", "aac", files / "song.m4a"});
	ASSERT_EQ(0, made.status) << made.err;

	setenv("PULSE_SERVER", ("unix:" + (files / "no-server")).c_str(), 1);
	setenv("LD_DEBUG", "libs", 1);
	for (const std::string& program : {TuneriderPath(), prefix / "bin/tunerider"}) {
		Tunerider player(settings.Path(), program);
		// One run that loads the add-on, one the desktop library, one the
		// decoder library.
		std::string loader = player.Run({"--titles", "--fast", files / "song.wav"}).err
			+ player.Run({"--capture", "list"}).err
			+ player.Run({"--titles", "--fast", files / "song.m4a"}).err;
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
		EXPECT_NE(std::string::npos, loader.find("libtunerider-ffmpeg.so")) << program;
		EXPECT_NE(std::string::npos, loader.find("Pennonscope")) << program;
	}
	unsetenv("LD_DEBUG");
	unsetenv("PULSE_SERVER");
}


// An author of another add-on has the installation only: the kits' headers,
// the records and the controller, libbe and tunerider-addon.pc. The example of
// docs/validating.md, built there with its commands, passes the validator, and
// plays in the installed player from the add-ons folder the file names.
TEST(Install, AnAddOnBuiltAgainstTheInstallationPassesValidationAndPlays)
{
	ScratchFolder prefix;
	ScratchFolder settings;
	ScratchFolder files;
	ASSERT_EQ(0, InstallInto(prefix.Path()));

	std::string output;
	const std::string kBuild = "cd '" + files.Path()
		+ "' && c++ -std=c++17 -Wall -Wextra"
		  " -Werror -shared -fPIC -fvisibility=hidden -o Level"
		  " '" SOURCE_FOLDER "/docs/examples/Level.cpp'"
		  " $(pkg-config --cflags --libs tunerider-addon)";
	ASSERT_EQ(0, RunWithPrefix(prefix.Path(), kBuild, &output)) << output;
	output.clear();
	const std::string kInstall =
		"cp '" + (files / "Level") + "' \"$(pkg-config --variable=addondir tunerider-addon)\"";
	ASSERT_EQ(0, RunWithPrefix(prefix.Path(), kInstall, &output)) << output;
	ASSERT_TRUE(FileExists(prefix / "lib/tunerider/add-ons/Level"));

	Tunerider installed(settings.Path(), prefix / "bin/tunerider");
	RunResult validated = installed.Run({"validate", files / "Level"});
	EXPECT_EQ(0, validated.status) << validated.out << validated.err;
	for (const char* test : {"load.exports", "load.records", "lifecycle.many-cycles",
			 "settings.round-trip", "settings.hostile", "processing.null-spectrum"}) {
		EXPECT_NE(std::string::npos, validated.out.find(std::string(test) + " passed"))
			<< test << ":\n"
			<< validated.out;
	}
	EXPECT_NE(std::string::npos, validated.out.find(" 0 failed")) << validated.out;

	WriteSoundFile(
		files / "song.wav", SyntheticMusic(0.5, 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
	RunResult played =
		installed.Run({"--add-on", "Level", "--titles", "--fast", files / "song.wav"});
	EXPECT_EQ(0, played.status) << played.err;
	size_t levels = 0;
	// Each line is the block's number and the title it set.
	for (const std::string& line : Lines(played.out)) {
		std::string title = line.substr(line.find('\t') + 1);
		if (title.size() == 20 && title.find_first_not_of("|.") == std::string::npos
			&& title[0] == '|')
			levels++;
	}
	EXPECT_GT(levels, 0u) << played.out;
}
