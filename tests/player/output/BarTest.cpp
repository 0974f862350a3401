/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The feed in a real status bar: polybar on a private Xvfb screen runs
 * tunerider --print in a custom/script module, and screenshots of the bar
 * show its line moving.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <sndfile.h>

#include "EndsWithTest.h"
#include "RunTunerider.h"
#include "SyntheticMusic.h"


namespace {

const int kScreenWidth = 800;
const int kScreenHeight = 120;
const int kBarHeight = 40;


pid_t
Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
	const std::string& log, const std::function<void()>& inChild = nullptr)
{
	pid_t test = getpid();
	pid_t pid = fork();
	if (pid != 0)
		return pid;
	EndWithTest(test);
	for (const std::string& variable : environment)
		putenv(strdup(variable.c_str()));
	int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	int input = open("/dev/null", O_RDONLY);
	dup2(input, 0);
	dup2(output, 1);
	dup2(output, 2);
	if (inChild)
		inChild();
	std::vector<char*> argv;
	for (const std::string& argument : arguments)
		argv.push_back(strdup(argument.c_str()));
	argv.push_back(nullptr);
	execvp(argv[0], argv.data());
	_exit(127);
}


void
Stop(pid_t pid)
{
	if (pid <= 0)
		return;
	kill(pid, SIGTERM);
	for (int i = 0; i < 500; i++) {
		if (waitpid(pid, nullptr, WNOHANG) == pid)
			return;
		usleep(10000);
	}
	kill(pid, SIGKILL);
	waitpid(pid, nullptr, 0);
}


uint32_t
BigEndian(const std::string& bytes, size_t at)
{
	const unsigned char* b = (const unsigned char*)bytes.data() + at;
	return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}


// The rows of a true-colour ZPixmap XWD file from the top, as 0xRRGGBB.
struct Picture {
	int width = 0;
	int height = 0;
	std::vector<uint32_t> pixels;
};


bool
ReadXwd(const std::string& bytes, Picture* picture)
{
	if (bytes.size() < 100)
		return false;
	uint32_t headerSize = BigEndian(bytes, 0);
	uint32_t format = BigEndian(bytes, 8);
	uint32_t width = BigEndian(bytes, 16);
	uint32_t height = BigEndian(bytes, 20);
	uint32_t byteOrder = BigEndian(bytes, 28);
	uint32_t bytesPerLine = BigEndian(bytes, 48);
	uint32_t colours = BigEndian(bytes, 76);
	const uint32_t kZPixmap = 2;
	// Depth 24 comes as three bytes a pixel or four, whatever the header's
	// bits per pixel say; the line length tells.
	uint32_t step = width > 0 ? bytesPerLine / width : 0;
	if (format != kZPixmap || (step != 3 && step != 4))
		return false;
	size_t data = headerSize + (size_t)colours * 12;
	if (bytes.size() < data + (size_t)bytesPerLine * height)
		return false;
	picture->width = width;
	picture->height = height;
	picture->pixels.resize((size_t)width * height);
	for (uint32_t y = 0; y < height; y++) {
		for (uint32_t x = 0; x < width; x++) {
			const unsigned char* p =
				(const unsigned char*)bytes.data() + data + (size_t)y * bytesPerLine + x * step;
			picture->pixels[(size_t)y * width + x] = byteOrder == 0
				? (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16
				: (uint32_t)p[step - 1] | (uint32_t)p[step - 2] << 8 | (uint32_t)p[step - 3] << 16;
		}
	}
	return true;
}


class Bar : public testing::Test {
protected:
	void TearDown() override
	{
		// The bar first: its script then meets a closed pipe and ends too.
		Stop(fPolybar);
		Stop(fServer);
	}

	// Starts Xvfb on a display it picks; returns it as ":N".
	std::string StartServer()
	{
		int number[2];
		if (pipe(number) != 0)
			throw std::runtime_error("no pipe");
		fServer =
			Spawn({"Xvfb", "-displayfd", std::to_string(number[1]), "-screen", "0",
					  std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
					  "-nolisten", "tcp"},
				{}, fScratch / "xvfb.log", [&]() { close(number[0]); });
		close(number[1]);
		std::string display;
		char buffer[32];
		pollfd wait = {number[0], POLLIN, 0};
		while (display.find('\n') == std::string::npos && poll(&wait, 1, 30000) == 1) {
			ssize_t length = read(number[0], buffer, sizeof(buffer));
			if (length <= 0)
				break;
			display.append(buffer, length);
		}
		close(number[0]);
		if (display.empty())
			return "";
		return ":" + display.substr(0, display.find('\n'));
	}

	// The bar's rows of a screenshot, or an empty picture.
	Picture Screenshot(const std::string& display, const std::string& file)
	{
		pid_t xwd = Spawn({"xwd", "-root", "-silent", "-display", display, "-out", file}, {},
			fScratch / "xwd.log");
		int status = -1;
		waitpid(xwd, &status, 0);
		Picture picture;
		if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
			ReadXwd(ReadFile(file), &picture);
		return picture;
	}

	// A bar of kBarHeight across the screen with one module that runs exec.
	std::string WriteConfig(const std::string& exec)
	{
		std::string config = fScratch / "bar.ini";
		WriteFile(config,
			"[bar/feed]\n"
			"width = 100%\n"
			"height = "
				+ std::to_string(kBarHeight)
				+ "\n"
				  "background = #101010\n"
				  "foreground = #f0f0f0\n"
				  "font-0 = DejaVu Sans Mono:size=16;4\n"
				  "modules-left = tunerider\n"
				  "enable-ipc = false\n"
				  "\n"
				  "[module/tunerider]\n"
				  "type = custom/script\n"
				  "exec = "
				+ exec
				+ "\n"
				  "tail = true\n");
		return config;
	}

	void StartPolybar(const std::string& display, const std::string& config)
	{
		std::string home = fScratch.Path();
		fPolybar = Spawn({"polybar", "--config=" + config, "feed"},
			{"DISPLAY=" + display, "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
				"XDG_RUNTIME_DIR=" + home, "XDG_STATE_HOME=" + home + "/state"},
			fScratch / "polybar.log");
	}

	// The bar's rows of a screenshot.
	std::vector<uint32_t> BarPixels(const std::string& display)
	{
		Picture picture = Screenshot(display, fScratch / "screen.xwd");
		if (picture.width != kScreenWidth)
			return {};
		return std::vector<uint32_t>(
			picture.pixels.begin(), picture.pixels.begin() + (size_t)kBarHeight * picture.width);
	}

	ScratchFolder fScratch;
	pid_t fServer = -1;
	pid_t fPolybar = -1;
};

} // namespace


TEST_F(Bar, PolybarShowsTheFeedMoving)
{
	std::string song = fScratch / "song.flac";
	WriteSoundFile(
		song, SyntheticMusic(40, 44100), 2, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "song");
	std::string config = WriteConfig(
		TuneriderPath() + " --print --settings-dir " + fScratch.Path() + "/settings " + song);

	std::string display = StartServer();
	ASSERT_FALSE(display.empty()) << ReadFile(fScratch / "xvfb.log");
	StartPolybar(display, config);

	// Until the bar has shown three different lines, or the song is nearly
	// over; a hang guard, not a measure of speed.
	std::set<std::vector<uint32_t>> seen;
	Picture last;
	for (int shot = 0; shot < 150 && seen.size() < 3; shot++) {
		timespec pause = {0, 200 * 1000 * 1000};
		nanosleep(&pause, nullptr);
		ASSERT_EQ(0, waitpid(fPolybar, nullptr, WNOHANG))
			<< "polybar ended: " << ReadFile(fScratch / "polybar.log");
		Picture picture = Screenshot(display, fScratch / "screen.xwd");
		ASSERT_EQ(kScreenWidth, picture.width) << ReadFile(fScratch / "xwd.log");
		std::vector<uint32_t> bar(
			picture.pixels.begin(), picture.pixels.begin() + (size_t)kBarHeight * picture.width);
		// A bar with text on it has more than its background's colour.
		std::set<uint32_t> colours(bar.begin(), bar.end());
		if (colours.size() > 2)
			seen.insert(bar);
		last = picture;
	}
	EXPECT_GE(seen.size(), 3u) << ReadFile(fScratch / "polybar.log");
	// Kept for a look: what the bar showed last.
	WriteFile(BAR_SCREENSHOT, ReadFile(fScratch / "screen.xwd"));

	// Below the bar the screen is left alone.
	std::set<uint32_t> below(
		last.pixels.begin() + (size_t)kBarHeight * last.width, last.pixels.end());
	EXPECT_EQ(1u, below.size());
}


namespace {

// Red as a %{F#ff0000} tag paints it. The bar's own text, #f0f0f0 smoothed
// on a subpixel grid, has coloured edges but never a channel above 0xf0.
bool
Red(uint32_t pixel)
{
	return (pixel >> 16 & 0xff) > 0xf0 && (pixel >> 8 & 0xff) < 0x40 && (pixel & 0xff) < 0x40;
}

} // namespace


// The page's polybar recipe, with a song whose title is polybar's tags: the
// bar shows them as text, in its own colour, and a click anywhere on it runs
// nothing.
TEST_F(Bar, ASongTitleNeitherColoursNorActsInPolybar)
{
	std::string touched = fScratch / "touched";
	std::string song = fScratch / "song.flac";
	WriteSoundFile(song, SyntheticMusic(40, 44100), 2, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
		"%{F#ff0000}%{A1:touch " + touched + ":}CLICK CLICK CLICK CLICK%{A}%{F-}");
	std::string settings = fScratch / "settings";
	Tunerider tunerider(settings);
	ASSERT_EQ(0,
		tunerider.Run({"settings", "set", "Pennonscope", "pnbr:showttlb4", "bool", "true"}).status);
	std::string config =
		WriteConfig(TuneriderPath() + " --print=polybar --settings-dir " + settings + " " + song);

	std::string display = StartServer();
	ASSERT_FALSE(display.empty()) << ReadFile(fScratch / "xvfb.log");
	StartPolybar(display, config);

	// Until the bar shows text (a hang guard only), and a few times after.
	int shown = 0;
	for (int shot = 0; shot < 150 && shown < 5; shot++) {
		timespec pause = {0, 200 * 1000 * 1000};
		nanosleep(&pause, nullptr);
		ASSERT_EQ(0, waitpid(fPolybar, nullptr, WNOHANG))
			<< "polybar ended: " << ReadFile(fScratch / "polybar.log");
		std::vector<uint32_t> bar = BarPixels(display);
		ASSERT_FALSE(bar.empty()) << ReadFile(fScratch / "xwd.log");
		std::set<uint32_t> colours(bar.begin(), bar.end());
		if (colours.size() <= 2)
			continue;
		shown++;
		int red = 0;
		for (uint32_t pixel : bar)
			red += Red(pixel);
		EXPECT_EQ(0, red) << "the title coloured the bar";
	}
	ASSERT_GT(shown, 0) << ReadFile(fScratch / "polybar.log");

	// A click every few pixels along the bar, where the title's words are.
	std::vector<std::string> clicks = {"xdotool"};
	for (int x = 2; x < kScreenWidth; x += 6) {
		clicks.insert(clicks.end(),
			{"mousemove", std::to_string(x), std::to_string(kBarHeight / 2), "click", "1"});
	}
	pid_t xdotool = Spawn(clicks, {"DISPLAY=" + display}, fScratch / "xdotool.log");
	int status = -1;
	waitpid(xdotool, &status, 0);
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
		<< "xdotool is needed (scripts/bootstrap installs it): "
		<< ReadFile(fScratch / "xdotool.log");
	// What a click started would have run by now; a guard, not a measure.
	for (int wait = 0; wait < 20 && !FileExists(touched); wait++)
		usleep(100000);
	EXPECT_FALSE(FileExists(touched)) << "a click on the title ran its command";
	EXPECT_EQ(0, waitpid(fPolybar, nullptr, WNOHANG)) << ReadFile(fScratch / "polybar.log");
}
