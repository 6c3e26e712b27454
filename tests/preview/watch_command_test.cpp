// tubeshow-watch as a command: its exit statuses and messages, the tubeshow
// beside it, --replay, and how SIGTERM ends it, with stdout a file (which
// gets colour symbols and waits for no key).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "process.hpp"
#include "sandbox.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string contents(const fs::path& path)
{
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Starts `program` with `arguments`, standard input from `input` and its
// output and errors into files of `folder`.
pid_t start(const fs::path& folder, const std::string& program, const std::vector<std::string>& arguments,
            const std::string& input = "/dev/null")
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errors = open((folder / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        test::exec(program, arguments);
    }
    return pid;
}

struct Ended {
    int status;  // the exit status, or 128 + the signal
    std::string out;
    std::string errors;
};

Ended finish(const fs::path& folder, pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return {play::exit_status(status), contents(folder / "out"), contents(folder / "errors")};
}

Ended run(const fs::path& folder, const std::string& program, const std::vector<std::string>& arguments,
          const std::string& input = "/dev/null")
{
    return finish(folder, start(folder, program, arguments, input));
}

// The colour-map entries of a picture that tubeshow-watch --png wrote.
std::vector<std::uint8_t> entries_of(const fs::path& png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, png.c_str()) == 0)
        return {};
    image.format = PNG_FORMAT_RGB_COLORMAP;
    std::vector<std::uint8_t> pixels(std::size_t{image.width} * image.height);
    std::vector<std::uint8_t> colours(std::size_t{3} * 256);
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, colours.data()) == 0)
        return {};
    return pixels;
}

}  // namespace

TEST(WatchCommand, ExitStatusesAndMessages)
{
    const test::TemporaryFolder folder;
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* says;  // on standard error, or for --help on standard output
    } cases[] = {
        {{"--baud", "0"}, 2, "tubeshow-watch: --baud needs a whole number of baud from 1 to 4000000, not \"0\"\n"},
        {{"--frob"}, 2, "tubeshow-watch: unknown option --frob\nusage: tubeshow-watch [--baud N | --designed-pace]"},
        {{"--help"}, 0, "usage: tubeshow-watch [--baud N | --designed-pace] [--output sixel|kitty|iterm|symbols]"},
        {{"--gif", "/nonexistent/show.gif"}, 1, "tubeshow-watch: /nonexistent/show.gif: No such file or directory\n"},
        {{"--png", "/dev/null/pictures"}, 1, "tubeshow-watch: /dev/null/pictures: Not a directory\n"},
        {{"--replay", "/nonexistent/show.bin", "--png", folder.path / "pictures"},
         1,
         "tubeshow-watch: /nonexistent/show.bin: No such file or directory\n"},
        {{"--replay", "/nonexistent/show.bin"},
         1,
         "tubeshow-watch: /nonexistent/show.bin: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Ended r = run(folder.path, TUBESHOW_WATCH, c.arguments);
        EXPECT_EQ(c.status, r.status);
        const std::string& said = c.arguments.front() == "--help" ? r.out : r.errors;
        EXPECT_NE(std::string::npos, said.find(c.says)) << said;
    }
}

// It plays the tubeshow in its own folder: without one it cannot run; with
// one, its exit status is tubeshow's. The recording is the show's own, built
// in, and needs none.
TEST(WatchCommand, PlaysTheTubeshowBesideIt)
{
    const test::TemporaryFolder folder;
    const fs::path watch = folder.path / "tubeshow-watch";
    fs::copy_file(TUBESHOW_WATCH, watch);
    Ended r = run(folder.path, watch, {});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tubeshow-watch: cannot run " + (folder.path / "tubeshow").string() + ": No such file or directory\n",
              r.errors);
    r = run(folder.path, watch, {"--gif", folder.path / "show.gif"});
    EXPECT_EQ(0, r.status) << r.errors;
    EXPECT_NE(std::string::npos, r.errors.find("show.gif: ")) << r.errors;

    // A tubeshow that writes a line to its device and fails as a stop does.
    std::ofstream(folder.path / "tubeshow") << "#!/bin/sh\nprintf 'Hi\\r\\n' > \"$1\"\necho stopped >&2\nexit 101\n";
    fs::permissions(folder.path / "tubeshow", fs::perms::owner_all);
    r = run(folder.path, watch, {"--designed-pace"});
    EXPECT_EQ(101, r.status);
    EXPECT_NE(std::string::npos, r.errors.find("tubeshow-watch: colour symbols: standard output is not a terminal"))
        << r.errors;
    EXPECT_NE(std::string::npos, r.errors.find("stopped\n")) << "tubeshow's own diagnostic, after the screen";
    EXPECT_NE(std::string::npos, r.out.find("tubeshow-watch: the show is over")) << r.out;
}

// The bytes of a file, or of standard input, drawn as the terminal would: a
// screen erased in colour-map entry 3 is the last picture, every pixel.
TEST(WatchCommand, ReplayDrawsAFile)
{
    const test::TemporaryFolder folder;
    const fs::path bytes = folder.path / "show.bin";
    std::ofstream(bytes) << "\x1bP1pS(I3)S(E)\x1b\\";
    for (const std::string& source : {bytes.string(), std::string("-")}) {
        SCOPED_TRACE(source);
        const fs::path pictures = folder.path / ("pictures" + std::to_string(source.size()));
        const Ended r = run(folder.path, TUBESHOW_WATCH, {"--replay", source, "--png", pictures}, bytes);
        ASSERT_EQ(0, r.status) << r.errors;
        const std::vector<std::uint8_t> last = entries_of(pictures / "0001-000.000s-last.png");
        ASSERT_EQ(std::size_t{800} * 480, last.size());
        EXPECT_EQ(std::vector<std::uint8_t>(last.size(), 3), last);
    }
    const Ended shown = run(folder.path, TUBESHOW_WATCH, {"--replay", bytes});
    EXPECT_EQ(0, shown.status) << shown.errors;
    EXPECT_NE(std::string::npos, shown.out.find("tubeshow-watch: the show is over")) << "at the modelled pace";
}

// A steps file, as show-steps writes it, keeps its pauses: a picture at the
// pause, the last one at 1.5 s on the show's clock.
TEST(WatchCommand, ReplayKeepsTheStepsOfAStepsFile)
{
    const test::TemporaryFolder folder;
    const fs::path steps = folder.path / "show.steps";
    std::ofstream(steps) << "tubeshow steps 1\nW 15\n\x1bP1pS(I3)S(E)\x1b\\S 1500000000\nW 15\n\x1bP1pS(I5)S(E)\x1b\\";
    const fs::path pictures = folder.path / "pictures";
    const Ended r = run(folder.path, TUBESHOW_WATCH, {"--replay", steps, "--png", pictures});
    ASSERT_EQ(0, r.status) << r.errors;
    EXPECT_EQ(std::vector<std::uint8_t>(std::size_t{800} * 480, 3), entries_of(pictures / "0001-000.000s.png"));
    EXPECT_EQ(std::vector<std::uint8_t>(std::size_t{800} * 480, 5), entries_of(pictures / "0002-001.500s-last.png"));
}

// Killed outright, the watch can restore nothing, but tubeshow dies with it
// rather than play on into a pseudo-terminal that nobody reads. It is
// stopped first, so that no write of its own finds the pseudo-terminal gone
// and ends it anyway. (A process that has died and not been reaped keeps its
// /proc entry with an empty command line.)
TEST(WatchCommand, TubeshowDiesWithAKilledWatch)
{
    const test::TemporaryFolder folder;
    const pid_t watch = start(folder.path, TUBESHOW_WATCH, {});
    const fs::path children = fs::path("/proc") / std::to_string(watch) / "task" / std::to_string(watch) / "children";
    pid_t tubeshow = -1;
    for (int tries = 0;
         tries < 1000 && !contents(fs::path("/proc") / std::to_string(tubeshow) / "cmdline").starts_with("tubeshow");
         ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::ifstream(children) >> tubeshow;
    }
    ASSERT_GT(tubeshow, 0) << "no tubeshow under the watch";
    kill(tubeshow, SIGSTOP);
    kill(watch, SIGKILL);
    EXPECT_EQ(128 + SIGKILL, finish(folder.path, watch).status);
    const fs::path command_line = fs::path("/proc") / std::to_string(tubeshow) / "cmdline";
    bool gone = false;
    for (int tries = 0; tries < 100 && !gone; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        gone = !fs::exists(command_line) || contents(command_line).empty();
    }
    EXPECT_TRUE(gone) << "tubeshow outlived the watch by a second";
    if (!gone)
        kill(tubeshow, SIGKILL);
}

// The recording follows the modelled line: at 1200 baud, ten bits a byte,
// the show's 24,169 bytes keep it busy for 201.4 s, far longer than the
// show's 37.6 s of pauses, some of which it spends idle before the backlog
// builds up; then the last picture is held for 3 s.
TEST(WatchCommand, RecordingLastsAsLongAsTheLineTakes)
{
    const test::TemporaryFolder folder;
    const Ended r = run(folder.path, TUBESHOW_WATCH, {"--baud", "1200", "--gif", folder.path / "slow.gif"});
    ASSERT_EQ(0, r.status) << r.errors;
    const std::size_t at = r.errors.find(" frames, ");
    ASSERT_NE(std::string::npos, at) << r.errors;
    const double seconds = std::stod(r.errors.substr(at + 9));
    EXPECT_GE(seconds, 24169 * 10 / 1200.0 + 3) << r.errors;
    EXPECT_LE(seconds, 24169 * 10 / 1200.0 + 37.6 + 3) << r.errors;
}

// SIGTERM in the middle of the show: the watch ends tubeshow, gives the
// terminal its screen back and ends by the signal.
TEST(WatchCommand, SigtermEndsTheWatchAndTubeshow)
{
    const test::TemporaryFolder folder;
    const pid_t watch = start(folder.path, TUBESHOW_WATCH, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    pid_t tubeshow = -1;
    std::ifstream(fs::path("/proc") / std::to_string(watch) / "task" / std::to_string(watch) / "children") >> tubeshow;
    ASSERT_GT(tubeshow, 0) << "no tubeshow under the watch";
    const auto signalled = Clock::now();
    kill(watch, SIGTERM);
    const Ended r = finish(folder.path, watch);
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(2));
    EXPECT_EQ(128 + SIGTERM, r.status);
    EXPECT_TRUE(r.out.ends_with("\x1b[?25h\x1b[?1049l")) << "the screen and the cursor did not come back";
    EXPECT_FALSE(fs::exists(fs::path("/proc") / std::to_string(tubeshow) / "cmdline") &&
                 !contents(fs::path("/proc") / std::to_string(tubeshow) / "cmdline").empty())
        << "tubeshow outlived the watch";
}
