// tubeshow-watch as a command: its exit statuses and messages, the tubeshow
// beside it, --replay, the files it writes and what they are written into,
// closed standard descriptors, and how signals end it, with stdout a file
// (which gets colour symbols and waits for no key) or a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "expected.hpp"
#include "pictures.hpp"
#include "process.hpp"
#include "screen.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string contents(const fs::path& path)
{
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// In a child: standard input from `input`, standard output and errors into
// files of `folder`.
void redirect_standard(const fs::path& folder, const std::string& input)
{
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errors = open((folder / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
}

// Starts `program` with `arguments`, standard input from `input` and its
// output and errors into files of `folder`.
pid_t start(const fs::path& folder, const std::string& program, const std::vector<std::string>& arguments,
            const std::string& input = "/dev/null")
{
    const pid_t pid = fork();
    if (pid == 0) {
        redirect_standard(folder, input);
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

// The colour-map entries of a picture that tubeshow-watch --png wrote; none
// where libpng does not take it.
std::vector<std::uint8_t> entries_of(const fs::path& png)
{
    return test::read_png_file(png).pixels;
}

// A steps file, as show-steps writes one, of two drawings: the screen
// erased in entry 3, a pause of 1.5 s, erased in entry 5.
fs::path two_erases_steps(const fs::path& folder)
{
    fs::path path = folder / "show.steps";
    std::ofstream(path) << "tubeshow steps 1\nW 15\n\x1bP1pS(I3)S(E)\x1b\\S 1500000000\nW 15\n\x1bP1pS(I5)S(E)\x1b\\";
    return path;
}

// A replay of one drawing: the screen erased in entry 3.
fs::path small_replay(const fs::path& folder)
{
    fs::path path = folder / "small.bin";
    std::ofstream(path) << "\x1bP1pS(I3)S(E)\x1b\\";
    return path;
}

}  // namespace

TEST(WatchCommand, ExitStatusesAndMessages)
{
    const test::TemporaryFolder folder;
    const std::string cut = folder.path / "cut.steps";
    std::ofstream(cut) << "tubeshow steps 1\nW 5\nab";
    const std::string forever = folder.path / "forever.steps";
    std::ofstream(forever) << "tubeshow steps 1\nW 3\nab\nS 9223372036854775808\nW 1\nc";
    const std::string too_long = ": line 4: a pause of 9223372036.854775808 s is longer than a day\n";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string says;  // on standard error, or for --help on standard output
    } cases[] = {
        {{"--baud", "0"}, 2, "tubeshow-watch: --baud needs a whole number of baud from 1 to 4000000, not \"0\"\n"},
        {{"--frob"}, 2, "tubeshow-watch: unknown option --frob\nusage: tubeshow-watch [--baud N | --designed-pace]"},
        {{"--help"}, 0, "usage: tubeshow-watch [--baud N | --designed-pace] [--output sixel|kitty|iterm|symbols]"},
        {{"--gif", "/nonexistent/show.gif"}, 1, "tubeshow-watch: /nonexistent: No such file or directory\n"},
        {{"--gif", "/dev/null/show.gif"}, 1, "tubeshow-watch: /dev/null: Not a directory\n"},
        {{"--png", "/dev/null/pictures"}, 1, "tubeshow-watch: /dev/null/pictures: Not a directory\n"},
        {{"--replay", "/nonexistent/show.bin", "--png", folder.path / "pictures"},
         1,
         "tubeshow-watch: /nonexistent/show.bin: No such file or directory\n"},
        {{"--replay", "/nonexistent/show.bin"},
         1,
         "tubeshow-watch: /nonexistent/show.bin: No such file or directory\n"},
        {{"--replay", folder.path, "--gif", folder.path / "folder.gif"},
         1,
         "tubeshow-watch: " + folder.path.string() + ": Is a directory\n"},
        {{"--replay", cut, "--gif", folder.path / "cut.gif"},
         1,
         "tubeshow-watch: " + cut + ": not a whole steps file\n"},
        {{"--replay", cut, "--designed-pace"}, 1, "tubeshow-watch: " + cut + ": not a whole steps file\n"},
        {{"--replay", forever, "--gif", folder.path / "forever.gif"}, 1, "tubeshow-watch: " + forever + too_long},
        {{"--replay", forever, "--designed-pace"}, 1, "tubeshow-watch: " + forever + too_long},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Ended r = run(folder.path, TUBESHOW_WATCH, c.arguments);
        EXPECT_EQ(c.status, r.status);
        const std::string& said = c.arguments.front() == "--help" ? r.out : r.errors;
        EXPECT_NE(std::string::npos, said.find(c.says)) << said;
    }
    EXPECT_FALSE(fs::exists(folder.path / "folder.gif"));
    EXPECT_FALSE(fs::exists(folder.path / "cut.gif")) << "a recording of a show cut short is not written";
    EXPECT_FALSE(fs::exists(folder.path / "forever.gif"));
}

// --help says what each option does, one line each at least.
TEST(WatchCommand, HelpSaysWhatEachOptionDoes)
{
    const test::TemporaryFolder folder;
    const Ended r = run(folder.path, TUBESHOW_WATCH, {"--help"});
    EXPECT_EQ(0, r.status);
    for (const char* option : {"\n  --baud N  ", "\n  --designed-pace  ", "\n  --output KIND  ", "\n  --gif FILE  ",
                               "\n  --png DIR  ", "\n  --replay FILE  ", "\n  -h, --help  "})
        EXPECT_NE(std::string::npos, r.out.find(option)) << option << " is not described:\n" << r.out;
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

// A replay from a pipe that is idle for a second and then brings far more
// than the line's and the terminal's buffers ends once its writer has closed
// it and its bytes are drawn; idle, the watch waits for the pipe rather than
// looking every millisecond. The poll(2) calls are counted by strace -c: 25
// turns a second take two or three each.
TEST(WatchCommand, ReplayFromAPipeEndsAndWaitsQuietly)
{
    if (!fs::exists("/usr/bin/strace"))
        GTEST_SKIP() << "/usr/bin/strace is missing";
    const test::TemporaryFolder folder;
    const fs::path pipe = folder.path / "pipe";
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    const fs::path calls = folder.path / "calls";
    std::vector<std::string> words{"-f", "-c", "-e", "trace=poll,ppoll", "-o", calls};
#if defined(__SANITIZE_ADDRESS__)
    // LeakSanitizer cannot run under ptrace, and says so with status 1.
    words.insert(words.end(), {"-E", "ASAN_OPTIONS=detect_leaks=0"});
#endif
    words.insert(words.end(), {TUBESHOW_WATCH, "--designed-pace", "--replay", "-"});
    const pid_t watch = start(folder.path, "/usr/bin/strace", words, pipe);
    {
        std::ofstream writer(pipe);
        writer.flush();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        writer << std::string(100'000, 'A') << "\x1bP1pS(I3)S(E)\x1b\\";
    }
    const Ended r = finish(folder.path, watch);
    EXPECT_EQ(0, r.status) << r.errors;
    EXPECT_NE(std::string::npos, r.out.find("tubeshow-watch: the show is over"));
    std::ifstream summary(calls);
    long polls = -1;
    for (std::string line; std::getline(summary, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields{std::istream_iterator<std::string>(words), {}};
        if (fields.size() >= 5 && fields.back() == "poll")
            polls = std::stol(fields[3]);
    }
    EXPECT_GT(polls, 0);
    EXPECT_LT(polls, 300) << "poll(2) calls in a second and a bit";
}

// A steps file, as show-steps writes it, keeps its pauses: a picture at the
// pause, the last one at 1.5 s on the show's clock.
TEST(WatchCommand, ReplayKeepsTheStepsOfAStepsFile)
{
    const test::TemporaryFolder folder;
    const fs::path steps = two_erases_steps(folder.path);
    const fs::path pictures = folder.path / "pictures";
    const Ended r = run(folder.path, TUBESHOW_WATCH, {"--replay", steps, "--png", pictures});
    ASSERT_EQ(0, r.status) << r.errors;
    EXPECT_EQ(std::vector<std::uint8_t>(std::size_t{800} * 480, 3), entries_of(pictures / "0001-000.000s.png"));
    EXPECT_EQ(std::vector<std::uint8_t>(std::size_t{800} * 480, 5), entries_of(pictures / "0002-001.500s-last.png"));
}

namespace {

// The tubeshow that the watch `watch` runs, once it runs it: a child whose
// command line is tubeshow's (a child just forked has the watch's); -1 when
// none comes within 10 s.
pid_t tubeshow_under(pid_t watch)
{
    const fs::path children = fs::path("/proc") / std::to_string(watch) / "task" / std::to_string(watch) / "children";
    for (const auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
        pid_t child = -1;
        std::ifstream(children) >> child;
        if (child > 0 && contents(fs::path("/proc") / std::to_string(child) / "cmdline").starts_with("tubeshow"))
            return child;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// Whether the process `pid` is gone within `limit`. (A process that has died
// and not been reaped keeps its /proc entry with an empty command line.)
bool gone_within(pid_t pid, std::chrono::milliseconds limit)
{
    const fs::path command_line = fs::path("/proc") / std::to_string(pid) / "cmdline";
    for (const auto deadline = Clock::now() + limit;; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        if (!fs::exists(command_line) || contents(command_line).empty())
            return true;
        if (Clock::now() >= deadline)
            return false;
    }
}

}  // namespace

// Killed outright, the watch can restore nothing, but tubeshow dies with it
// rather than play on into a pseudo-terminal that nobody reads. It is
// stopped first, so that no write of its own finds the pseudo-terminal gone
// and ends it anyway.
TEST(WatchCommand, TubeshowDiesWithAKilledWatch)
{
    const test::TemporaryFolder folder;
    const pid_t watch = start(folder.path, TUBESHOW_WATCH, {});
    const pid_t tubeshow = tubeshow_under(watch);
    ASSERT_GT(tubeshow, 0) << "no tubeshow under the watch";
    kill(tubeshow, SIGSTOP);
    kill(watch, SIGKILL);
    EXPECT_EQ(128 + SIGKILL, finish(folder.path, watch).status);
    const bool gone = gone_within(tubeshow, std::chrono::seconds(10));
    EXPECT_TRUE(gone) << "tubeshow outlived the watch by 10 s";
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
    const pid_t tubeshow = tubeshow_under(watch);
    ASSERT_GT(tubeshow, 0) << "no tubeshow under the watch";
    // In the middle of the show: a picture has come.
    bool drawn = false;
    for (const auto deadline = Clock::now() + std::chrono::seconds(10); !drawn && Clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        drawn = contents(folder.path / "out").find("\x1b[1;1H") != std::string::npos;
    }
    EXPECT_TRUE(drawn) << "no picture in 10 s";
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

namespace {

// tubeshow-watch on a pseudo-terminal of the test's own: its controlling
// terminal and standard output, its errors into a file. The test holds both
// sides: the terminal's (`terminal`), which answers no query, and the
// watch's (`tty`), whose modes and input queue a shell would find after it.
struct OnTerminal {
    int terminal = -1;
    int tty = -1;
    pid_t pid = -1;
    std::string seen;  // what the watch sent, as far as it was read

    OnTerminal(const fs::path& folder, const std::vector<std::string>& arguments,
               const std::string& program = TUBESHOW_WATCH)
    {
        winsize size{24, 80, 0, 0};
        if (openpty(&terminal, &tty, nullptr, nullptr, &size) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            setsid();
            ioctl(tty, TIOCSCTTY, 0);
            dup2(tty, STDIN_FILENO);
            dup2(tty, STDOUT_FILENO);
            close(terminal);  // the terminal's side is the test's alone
            const int errors = open((folder / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(errors, STDERR_FILENO);
            test::exec(program, arguments);
        }
    }
    OnTerminal(const OnTerminal&) = delete;
    OnTerminal& operator=(const OnTerminal&) = delete;
    ~OnTerminal()
    {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(terminal);
        close(tty);
    }

    // Reads what the watch sends until `done` holds of what it has sent, for
    // at most 10 s.
    bool read_until_seen(const std::function<bool(const std::string& sent)>& done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        pollfd in{terminal, POLLIN, 0};
        char buffer[65536];
        while (!done(seen) && Clock::now() < deadline)
            if (poll(&in, 1, 100) > 0) {
                const ssize_t n = read(terminal, buffer, sizeof buffer);
                if (n <= 0)
                    return false;
                seen.append(buffer, static_cast<std::size_t>(n));
            }
        return done(seen);
    }

    // Reads what the watch sends until it has sent `text`, for at most 10 s.
    bool read_until(const std::string& text)
    {
        return read_until_seen([&text](const std::string& sent) { return sent.find(text) != std::string::npos; });
    }

    // Reads what the watch sends for `limit`.
    void read_for(std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        pollfd in{terminal, POLLIN, 0};
        char buffer[65536];
        while (Clock::now() < deadline)
            if (poll(&in, 1, 10) > 0) {
                const ssize_t n = read(terminal, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                seen.append(buffer, static_cast<std::size_t>(n));
            }
    }

    // Whether the watch's side of the pseudo-terminal takes no more within
    // `limit`: what the watch sent and the terminal did not read fills its
    // buffers, and a write there would wait for room.
    bool full_within(std::chrono::milliseconds limit) const
    {
        for (const auto deadline = Clock::now() + limit;; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
            pollfd out{tty, POLLOUT, 0};
            if (poll(&out, 1, 0) == 0)
                return true;
            if (Clock::now() >= deadline)
                return false;
        }
    }

    void type(const std::string& keys) const
    {
        ASSERT_EQ(static_cast<ssize_t>(keys.size()), write(terminal, keys.data(), keys.size()));
    }

    // The watch's end within `limit`, as a status (128 + a signal); -1 when
    // it did not end.
    int ended_within(std::chrono::milliseconds limit) const
    {
        const auto deadline = Clock::now() + limit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() >= deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Whether the terminal is as a shell left it: canonical, with echo, and
    // nothing in its input queue.
    std::string state() const
    {
        termios modes{};
        tcgetattr(tty, &modes);
        int queued = -1;
        ioctl(tty, FIONREAD, &queued);
        return std::string((modes.c_lflag & ICANON) != 0 ? "canonical" : "raw") +
               ((modes.c_lflag & ECHO) != 0 ? ", echo" : ", no echo") + ", " + std::to_string(queued) + " queued";
    }
};

// A replay that the modelled line takes about 100 s to carry: the screen
// erased in one colour after another, so that every frame changes it.
fs::path endless_replay(const fs::path& folder)
{
    fs::path path = folder / "erasing.bin";
    std::ofstream out(path, std::ios::binary);
    out << "\x1bP1p";
    for (int i = 0; i < 20000; ++i)
        out << "S(I" << 1 + i % 7 << ")S(E)";
    return path;
}

}  // namespace

// Keys typed during the show and the key that ends it reach neither the
// watch's screen nor the shell after it; the terminal comes back canonical
// and with echo, whether a key ends the watch or TERM does, and whether the
// terminal reads what it is sent or has stopped reading (then TERM still
// ends the watch within 1 s).
TEST(WatchCommand, LeavesTheKeyboardAsItWas)
{
    const test::TemporaryFolder folder;
    const fs::path small = small_replay(folder.path);
    const fs::path endless = endless_replay(folder.path);
    const struct {
        const char* what;
        fs::path replay;
        bool reads;  // the terminal reads on after the watch is under way
        bool by_key;
        int status;
    } cases[] = {
        {"a key at the end", small, true, true, 0},
        {"TERM during the show", endless, true, false, 128 + SIGTERM},
        {"TERM to a terminal that stopped reading", endless, false, false, 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnTerminal watch(folder.path, {"--replay", c.replay});
        ASSERT_GT(watch.pid, 0);
        ASSERT_TRUE(watch.read_until("\x1b[?1049h")) << "the watch did not start its screen";
        watch.type("abc");
        if (c.by_key) {
            ASSERT_TRUE(watch.read_until("press a key to leave")) << test::escaped(watch.seen);
            watch.type("q\n");
        } else if (c.reads) {
            ASSERT_TRUE(watch.read_until("\x1b[9;1H")) << "no picture";
        } else {
            // Until the pseudo-terminal's buffers are full and the watch's
            // writes wait for room: a second of frames at most.
            ASSERT_TRUE(watch.full_within(std::chrono::seconds(10))) << "the pseudo-terminal took every frame";
        }
        if (!c.by_key)
            kill(watch.pid, SIGTERM);
        if (c.reads)
            watch.read_until("\x1b[?1049l");
        const int status = watch.ended_within(std::chrono::milliseconds(c.by_key ? 5000 : 1000));
        EXPECT_EQ(c.status, status) << (status < 0 ? "the watch did not end in time" : "");
        if (status >= 0) {
            EXPECT_EQ("canonical, echo, 0 queued", watch.state());
        }
    }
}

// An endless replay drawn as fast as it comes, live, into a recording and
// into pictures: two seconds of /dev/zero, and the watch holds no more than
// 64 MiB; stopped, it leaves no file. On a machine of 2027 that is 200 to
// 350 MB live, into pictures and into a recording at the designed pace, and
// 13 MB into a recording alone, whose line model takes a step for each
// quarter of a millisecond of the line.
TEST(WatchCommand, EndlessReplayInBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds freed memory in a quarantine of its own of up to 256 MiB";
#endif
    const test::TemporaryFolder folder;
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"--designed-pace"},
                                               {"--gif", folder.path / "show.gif"},
                                               {"--designed-pace", "--gif", folder.path / "show.gif"},
                                               {"--png", folder.path / "pictures"}}) {
        SCOPED_TRACE(testing::PrintToString(options));
        std::vector<std::string> arguments{"--replay", "/dev/zero"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const pid_t watch = start(folder.path, TUBESHOW_WATCH, arguments);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::ifstream status(fs::path("/proc") / std::to_string(watch) / "status");
        long peak_kib = -1;
        for (std::string word; status >> word;)
            if (word == "VmHWM:")
                status >> peak_kib;
        kill(watch, SIGTERM);
        EXPECT_EQ(128 + SIGTERM, finish(folder.path, watch).status);
        EXPECT_GT(peak_kib, 0);
        EXPECT_LT(peak_kib, 64 * 1024) << "KiB at its peak";
        EXPECT_FALSE(fs::exists(folder.path / "show.gif"));
    }
}

// Live, the pictures keep the watch's pace, 25 a second: a replay that
// changes the whole screen many times a second gets about that many frames,
// each beginning with the picture's first row of cells.
TEST(WatchCommand, FramesAtTheirPace)
{
    const test::TemporaryFolder folder;
    OnTerminal watch(folder.path, {"--replay", endless_replay(folder.path)});
    ASSERT_GT(watch.pid, 0);
    ASSERT_TRUE(watch.read_until("\x1b[9;1H")) << "no picture";
    watch.seen.clear();
    watch.read_for(std::chrono::milliseconds(1000));
    std::size_t frames = 0;
    for (std::size_t at = 0; (at = watch.seen.find("\x1b[1;1H", at)) != std::string::npos; ++at)
        ++frames;
    EXPECT_GE(frames, 10u);
    EXPECT_LE(frames, 40u);
    watch.type("q");
    EXPECT_EQ(0, watch.ended_within(std::chrono::milliseconds(1000)));
}

// During the show q or Esc ends the watch at once, with status 0 and the
// terminal as it was; space holds a replay, whose screen then stands still,
// and lets it go on.
TEST(WatchCommand, KeysDuringTheShow)
{
    const test::TemporaryFolder folder;
    const fs::path endless = endless_replay(folder.path);
    for (const std::string key : {"q", "\x1b"}) {
        SCOPED_TRACE(test::escaped(key));
        OnTerminal watch(folder.path, {"--replay", endless});
        ASSERT_GT(watch.pid, 0);
        ASSERT_TRUE(watch.read_until("\x1b[9;1H")) << "no picture";
        if (key == "q") {
            watch.type(" ");
            ASSERT_TRUE(watch.read_until("held; space goes on")) << test::escaped(watch.seen);
            // What was drawn before the hold may still be sent: until 200 ms
            // pass without a byte.
            for (std::size_t before = 0; before != watch.seen.size();) {
                before = watch.seen.size();
                watch.read_for(std::chrono::milliseconds(200));
            }
            const std::size_t held = watch.seen.size();
            watch.read_for(std::chrono::milliseconds(500));
            EXPECT_EQ(held, watch.seen.size()) << "the screen changed while the replay was held";
            watch.seen.clear();
            watch.type(" ");
            EXPECT_TRUE(watch.read_until("\x1b[9;1H")) << "no picture once it goes on";
        }
        watch.type(key);
        watch.read_until("\x1b[?1049l");
        EXPECT_EQ(0, watch.ended_within(std::chrono::milliseconds(1000)));
        EXPECT_EQ("canonical, echo, 0 queued", watch.state());
    }
}

namespace {

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
}

}  // namespace

// --png on the show: a picture at each pause (two in a row are one) and the
// last, as tests/expected.cpp has the show's pauses, and the message counts
// the files that are there; a folder that it made is said first.
TEST(WatchCommand, CountsThePicturesItWrote)
{
    const test::TemporaryFolder folder;
    std::size_t expected = 1;
    bool after_pause = false;
    for (const test::Event& event : test::expected_whole_show()) {
        expected += event.kind == test::Event::sleep && !after_pause ? 1 : 0;
        after_pause = event.kind == test::Event::sleep;
    }
    const fs::path pictures = folder.path / "pictures";
    const Ended r = run(folder.path, TUBESHOW_WATCH, {"--png", pictures});
    ASSERT_EQ(0, r.status) << r.errors;
    EXPECT_EQ(expected, names_in(pictures).size());
    const std::string counted =
        "tubeshow-watch: " + pictures.string() + ": " + std::to_string(expected) + " pictures\n";
    EXPECT_EQ("tubeshow-watch: " + pictures.string() + ": directory made\n" + counted, r.errors);
    const Ended again = run(folder.path, TUBESHOW_WATCH, {"--png", pictures});
    ASSERT_EQ(0, again.status) << again.errors;
    EXPECT_EQ(counted, again.errors) << "the folder was there";
}

// A recording or a picture that cannot be written whole leaves the file that
// was there as it was and no part of a new one beside it, and says why. The
// full disk is injected with strace at the watch's write(2) of the file
// (`-e inject=write:error=ENOSPC:when=N`: the Nth write fails, the message's
// later write does not); a target that is a folder is real.
TEST(WatchCommand, FilesAreWholeOrNotThere)
{
    if (!fs::exists("/usr/bin/strace"))
        GTEST_SKIP() << "/usr/bin/strace is missing";
    const test::TemporaryFolder folder;
    const fs::path replay = small_replay(folder.path);
    const fs::path out = folder.path / "out";
    const std::string picture = "0001-000.000s-last.png";
    const struct {
        const char* what;
        bool gif;
        const char* write_that_fails;  // "" for none
        const char* cause;
    } cases[] = {
        {"a full disk at the GIF's third write", true, "3", "No space left on device"},
        {"a full disk at the picture's write", false, "1", "No space left on device"},
        {"a GIF whose path is a folder", true, "", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        fs::create_directories(out);
        const fs::path target = c.gif ? out / "show.gif" : out / picture;
        if (*c.write_that_fails != '\0')
            std::ofstream(target) << "good";
        else
            fs::create_directories(target / "inside");
        const bool injected = *c.write_that_fails != '\0';
        std::vector<std::string> words = {"--replay", replay, c.gif ? "--gif" : "--png",
                                          c.gif ? target.string() : out.string()};
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer's runtime makes writes of its own, which the
        // injection's count of write(2) calls would take for the watch's.
        if (injected)
            continue;
#endif
        if (injected)
            words.insert(words.begin(),
                         {"-o", "/dev/null", "-e", "trace=write", "-e",
                          std::string("inject=write:error=ENOSPC:when=") + c.write_that_fails, TUBESHOW_WATCH});
        const std::string program = injected ? "/usr/bin/strace" : TUBESHOW_WATCH;
        const Ended r = run(folder.path, program, words);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("tubeshow-watch: " + target.string() + ": " + c.cause + "\n", r.errors);
        EXPECT_EQ(std::vector<std::string>{target.filename()}, names_in(out)) << "a part of a file beside it";
        if (injected) {
            EXPECT_TRUE(contents(target) == "good") << "the file that was there changed";
        } else {
            EXPECT_TRUE(fs::exists(target / "inside"));
        }
    }
}

// The first line, what is shown and why, stands on the window's last row
// from the start of the show, where a person sees it, until the end's
// message takes its place.
TEST(WatchCommand, ShowsItsFirstLineOnTheLastRow)
{
    const test::TemporaryFolder folder;
    const fs::path small = small_replay(folder.path);
    OnTerminal watch(folder.path, {"--replay", small});
    ASSERT_GT(watch.pid, 0);
    ASSERT_TRUE(watch.read_until("press a key to leave")) << test::escaped(watch.seen);
    const std::string first = "\x1b[?1049h\x1b[2J\x1b[?25l\x1b[24;1H\x1b[0m\x1b[2K"
                              "tubeshow-watch: colour symbols: the terminal did not answer its queries in time";
    EXPECT_NE(std::string::npos, watch.seen.find(first)) << test::escaped(watch.seen);
    EXPECT_NE(std::string::npos,
              watch.seen.find("\x1b[24;1H\x1b[0m\x1b[2Ktubeshow-watch: the show is over; press a key to leave"));
    watch.type("q");
    EXPECT_EQ(0, watch.ended_within(std::chrono::milliseconds(5000)));
}

// A key typed as soon as the end's message shows ends the watch: what is
// typed after the message is taken, whatever the watch does after writing
// it. strace delays the watch on each ioctl(2) (`delay_enter`: before the
// call is made), the keyboard's modes and the flush of its input among them,
// by far longer than the test takes to see the message and type. The watch
// ends about a second after the key (its last ioctl(2) calls held so); a key
// that it dropped leaves it waiting, and the test gives up after 40 s.
TEST(WatchCommand, TakesAKeyTypedAsTheEndShows)
{
    if (!fs::exists("/usr/bin/strace"))
        GTEST_SKIP() << "/usr/bin/strace is missing";
    const test::TemporaryFolder folder;
    const fs::path small = small_replay(folder.path);
    std::vector<std::string> words{"-o", "/dev/null", "-e", "inject=ioctl:delay_enter=300000"};
#if defined(__SANITIZE_ADDRESS__)
    words.insert(words.end(), {"-E", "ASAN_OPTIONS=detect_leaks=0"});
#endif
    words.insert(words.end(), {TUBESHOW_WATCH, "--replay", small});
    OnTerminal watch(folder.path, words, "/usr/bin/strace");
    ASSERT_GT(watch.pid, 0);
    ASSERT_TRUE(watch.read_until("press a key to leave")) << test::escaped(watch.seen);
    const auto typed = Clock::now();
    watch.type("q");
    const int status = watch.ended_within(std::chrono::seconds(40));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - typed);
    EXPECT_EQ(0, status) << (status < 0 ? "the key was not taken" : "") << " (" << took.count() << " ms after it)";
}

namespace {

// What a FIFO's reader gets from a watch started with `arguments`, read
// until the watch's end or 10 s. The reader is there before the watch.
std::string read_fifo(const fs::path& folder, const fs::path& fifo, const std::vector<std::string>& arguments,
                      Ended& ended)
{
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const pid_t watch = start(folder, TUBESHOW_WATCH, arguments);
    std::string got;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    pollfd in{reader, POLLIN, 0};
    // Before a writer has come, poll(2) reports nothing; once it has gone, a
    // read gives 0.
    while (reader >= 0 && Clock::now() < deadline) {
        if (poll(&in, 1, 100) <= 0) {
            // A watch that ended without opening the FIFO (one that
            // replaced it) leaves nothing to wait for.
            siginfo_t info = {};
            if (waitid(P_PID, static_cast<id_t>(watch), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
                break;
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(reader, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    close(reader);
    ended = finish(folder, watch);
    return got;
}

}  // namespace

// --gif and --png replace a regular file whole and write through anything
// else, never replacing a node: a symbolic link stays one and the file it
// points to, existing or new, is the one written; a FIFO's reader gets the
// whole recording; /dev/stdout on a file is that file. /dev/null and
// /dev/full are reached through links in the test's folder and only looked
// at: a watch that replaced the node would replace the link.
TEST(WatchCommand, WritesThroughWhatIsNoRegularFile)
{
    const test::TemporaryFolder folder;
    const fs::path replay = small_replay(folder.path);
    const Ended plain = run(folder.path, TUBESHOW_WATCH, {"--replay", replay, "--gif", folder.path / "plain.gif"});
    ASSERT_EQ(0, plain.status) << plain.errors;
    const std::string gif = contents(folder.path / "plain.gif");
    ASSERT_TRUE(gif.starts_with("GIF89a") && gif.ends_with(";")) << "not a whole GIF";
    struct stat full_before = {};
    ASSERT_EQ(0, stat("/dev/full", &full_before));
    const fs::path out = folder.path / "files";
    const std::string picture = "0001-000.000s-last.png";
    const struct {
        const char* what;
        const char* name;  // in files/
        const char* link;  // what the name is a symbolic link to, or ""
        int status;
        const char* cause;  // after "tubeshow-watch: files/NAME: ", or "" for success
    } cases[] = {
        {"a link to a file", "link.gif", "real.gif", 0, ""},
        {"a link to a new file in a folder", "link.gif", "sub/new.gif", 0, ""},
        {"a link to /dev/null", "null.gif", "/dev/null", 0, ""},
        {"a link to /dev/full", "full.gif", "/dev/full", 1, "No space left on device"},
        {"a picture linked to /dev/full", picture.c_str(), "/dev/full", 1, "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        fs::create_directories(out / "sub");
        std::ofstream(out / "real.gif") << "old";
        fs::create_symlink(c.link, out / c.name);
        const bool png = std::string(c.name).ends_with(".png");
        const Ended r =
            run(folder.path, TUBESHOW_WATCH, {"--replay", replay, png ? "--png" : "--gif", png ? out : out / c.name});
        EXPECT_EQ(c.status, r.status) << r.errors;
        if (*c.cause != '\0') {
            EXPECT_EQ("tubeshow-watch: " + (out / c.name).string() + ": " + c.cause + "\n", r.errors);
        }
        ASSERT_TRUE(fs::is_symlink(out / c.name)) << "the link was replaced";
        EXPECT_EQ(c.link, fs::read_symlink(out / c.name).string());
        std::vector<std::string> names{c.name, "real.gif", "sub"};
        std::ranges::sort(names);
        EXPECT_EQ(names, names_in(out)) << "a file beside the link";
        if (std::string(c.link).starts_with("/dev/"))
            continue;
        EXPECT_TRUE(contents(out / c.link) == gif) << "the file the link points to is not the recording";
        EXPECT_EQ(std::string(c.link) == "real.gif" ? std::vector<std::string>{} : std::vector<std::string>{"new.gif"},
                  names_in(out / "sub"));
    }
    struct stat full_after = {};
    ASSERT_EQ(0, stat("/dev/full", &full_after));
    EXPECT_TRUE(S_ISCHR(full_after.st_mode));
    EXPECT_EQ(full_before.st_ino, full_after.st_ino);
    EXPECT_EQ(full_before.st_rdev, full_after.st_rdev);

    {
        SCOPED_TRACE("a FIFO");
        const fs::path fifo = folder.path / "fifo.gif";
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
        Ended r{};
        const std::string got = read_fifo(folder.path, fifo, {"--replay", replay, "--gif", fifo}, r);
        EXPECT_EQ(0, r.status) << r.errors;
        EXPECT_TRUE(got == gif) << got.size() << " bytes of the recording's " << gif.size();
        EXPECT_EQ(fs::file_type::fifo, fs::symlink_status(fifo).type()) << "the FIFO was replaced";
    }
    {
        SCOPED_TRACE("/dev/stdout on a file");
        const Ended r = run(folder.path, TUBESHOW_WATCH, {"--replay", replay, "--gif", "/dev/stdout"});
        EXPECT_EQ(0, r.status) << r.errors;
        EXPECT_TRUE(r.out == gif) << r.out.size() << " bytes of the recording's " << gif.size();
    }
}

// A replay that cannot be read is said before anything else: the terminal is
// sent no query and no first line, and standard error has that one line.
TEST(WatchCommand, AMissingReplayIsSaidFirst)
{
    const test::TemporaryFolder folder;
    const fs::path missing = folder.path / "missing.bin";
    OnTerminal watch(folder.path, {"--replay", missing});
    ASSERT_GT(watch.pid, 0);
    EXPECT_EQ(1, watch.ended_within(std::chrono::milliseconds(5000)));
    watch.read_for(std::chrono::milliseconds(100));
    EXPECT_EQ("", test::escaped(watch.seen)) << "sent to the terminal";
    EXPECT_EQ("tubeshow-watch: " + missing.string() + ": No such file or directory\n",
              contents(folder.path / "errors"));
}

namespace {

// Runs the watch (or `program`, which runs it) with `arguments` and
// descriptor `closed` (0, 1 or 2) closed, the others into files of `folder`
// as run() has them.
Ended run_closed(const fs::path& folder, int closed, const std::vector<std::string>& arguments,
                 const std::string& program = TUBESHOW_WATCH)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errors = open((folder / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        for (const int fd : {in, out, errors})
            if (fd > STDERR_FILENO)
                close(fd);
        close(closed);
        test::exec(program, arguments);
    }
    return finish(folder, pid);
}

}  // namespace

// With standard input closed, --replay - has nothing to read: it says so,
// with status 1, and writes nothing. No file the watch opens takes the place
// of a closed descriptor: with standard output closed, the replay is not
// taken for the terminal to show the show in (where the watch's writes would
// fail), and the show goes to nowhere.
TEST(WatchCommand, ClosedStandardDescriptors)
{
    const test::TemporaryFolder folder;
    const fs::path replay = small_replay(folder.path);
    const fs::path files = folder.path / "files";
    fs::create_directories(files);
    const std::vector<std::string> outputs[] = {
        {"--gif", files / "show.gif"}, {"--png", files / "pictures"}, {"--designed-pace"}};
    for (const auto& output : outputs) {
        SCOPED_TRACE(testing::PrintToString(output));
        std::vector<std::string> arguments{"--replay", "-"};
        arguments.insert(arguments.end(), output.begin(), output.end());
        const Ended r = run_closed(folder.path, STDIN_FILENO, arguments);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("tubeshow-watch: --replay -: standard input is closed\n", r.errors);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(std::vector<std::string>{}, names_in(files));
    }
    const Ended r = run_closed(folder.path, STDOUT_FILENO, {"--replay", replay, "--designed-pace"});
    EXPECT_EQ(0, r.status) << r.errors;
    EXPECT_EQ(std::string::npos, r.errors.find("takes no more")) << r.errors;
    EXPECT_EQ("\x1bP1pS(I3)S(E)\x1b\\", contents(replay));
}

// Where a closed descriptor cannot be opened on /dev/null the watch goes no
// further, and says why on standard error when that is open. No system here
// lacks /dev/null, so strace makes the watch's openat(2) of it fail
// (`-P /dev/null -e inject=openat:error=ENFILE`).
TEST(WatchCommand, ClosedDescriptorThatCannotBeFilledIsSaid)
{
    if (!fs::exists("/usr/bin/strace"))
        GTEST_SKIP() << "/usr/bin/strace is missing";
    const test::TemporaryFolder folder;
    const fs::path files = folder.path / "files";
    fs::create_directories(files);
    const std::vector<std::string> words{"-f",
                                         "-qq",
                                         "-o",
                                         folder.path / "trace",
                                         "-P",
                                         "/dev/null",
                                         "-e",
                                         "trace=openat",
                                         "-e",
                                         "inject=openat:error=ENFILE",
                                         TUBESHOW_WATCH,
                                         "--png",
                                         files / "pictures"};
    for (const int closed : {STDIN_FILENO, STDOUT_FILENO}) {
        SCOPED_TRACE("descriptor " + std::to_string(closed));
        const Ended r = run_closed(folder.path, closed, words, "/usr/bin/strace");
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("tubeshow-watch: /dev/null: Too many open files in system\n", r.errors);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(std::vector<std::string>{}, names_in(files));
    }
}

// Every signal whose default action ends the process leaves no temporary
// file of --gif's or --png's (".NAME.XXXXXX" beside the target) and ends the
// watch as it would. TERM does so whether the watch was drawing (a replay of
// /dev/zero, which never ends), at the line's pace or the pauses', or
// waiting for a replay's bytes; every such signal while it waits. The watch
// that waits reads its replay from a FIFO that the test holds open and
// writes nothing to. Its recording's temporary file is there before the
// signal comes.
TEST(WatchCommand, NoTemporaryFileAfterASignal)
{
    const test::TemporaryFolder folder;
    const fs::path fifo = folder.path / "replay";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const fs::path out = folder.path / "files";
    const std::vector<std::string> gif{"--gif", out / "show.gif"};
    const std::vector<std::string> gif_and_pictures{"--gif", out / "show.gif", "--png", out / "pictures"};
    // Signals that dump core dump none here.
    rlimit core = {};
    getrlimit(RLIMIT_CORE, &core);
    const rlimit no_core{0, core.rlim_max};
    setrlimit(RLIMIT_CORE, &no_core);
    struct Case {
        std::string what;
        int signal;
        std::string replay;
        std::vector<std::string> options;
    };
    std::vector<Case> cases{
        {"TERM, the recording, drawing", SIGTERM, "/dev/zero", gif},
        {"TERM, the recording at the designed pace, drawing",
         SIGTERM,
         "/dev/zero",
         {"--designed-pace", "--gif", out / "show.gif"}},
        {"TERM, the recording, waiting", SIGTERM, fifo, gif},
    };
    const struct {
        const char* name;
        int signal;
    } signals[] = {
        {"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"TERM", SIGTERM},     {"USR1", SIGUSR1},
        {"USR2", SIGUSR2}, {"ALRM", SIGALRM}, {"PIPE", SIGPIPE}, {"XCPU", SIGXCPU},     {"XFSZ", SIGXFSZ},
        {"PROF", SIGPROF}, {"IO", SIGIO},     {"ABRT", SIGABRT}, {"VTALRM", SIGVTALRM}, {"RTMIN", SIGRTMIN},
    };
    for (const auto& s : signals)
        cases.push_back(
            {std::string(s.name) + ", the recording and pictures, waiting", s.signal, fifo, gif_and_pictures});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> arguments{"--replay", "-"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const pid_t watch = start(folder.path, TUBESHOW_WATCH, arguments, c.replay);
        // The FIFO's writer, which keeps it open and writes nothing.
        const int writer = c.replay == fifo.string() ? open(fifo.c_str(), O_WRONLY | O_CLOEXEC) : -1;
        bool begun = false;
        for (const auto deadline = Clock::now() + std::chrono::seconds(10); !begun && Clock::now() < deadline;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (const std::string& name : names_in(out))
                begun = begun || name.starts_with(".show.gif.");
        }
        EXPECT_TRUE(begun) << "no temporary file in 10 s";
        // Well into its drawing, where it draws.
        if (c.replay == "/dev/zero")
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(watch, c.signal);
        const Ended r = finish(folder.path, watch);
        if (writer >= 0)
            close(writer);
        EXPECT_EQ(128 + c.signal, r.status) << r.errors;
        if (c.options == gif_and_pictures) {
            const bool made = fs::is_directory(out / "pictures");
            EXPECT_TRUE(made) << "the pictures' folder is made before any picture";
            if (made) {
                EXPECT_EQ(std::vector<std::string>{}, names_in(out / "pictures"));
                fs::remove(out / "pictures");
            }
        }
        EXPECT_EQ(std::vector<std::string>{}, names_in(out));
    }
    setrlimit(RLIMIT_CORE, &core);
}

// Watching tubeshow itself, q or Q ends the watch at once with status 0: the
// person chose to leave, and tubeshow, ended by the watch, did not fail.
TEST(WatchCommand, QuitKeysEndTheTubeshowWatchWithSuccess)
{
    const test::TemporaryFolder folder;
    for (const std::string key : {"q", "Q"}) {
        SCOPED_TRACE(key);
        OnTerminal watch(folder.path, {});
        ASSERT_GT(watch.pid, 0);
        ASSERT_TRUE(watch.read_until("\x1b[24;1H\x1b[0m\x1b[2Ktubeshow-watch: ")) << test::escaped(watch.seen);
        // Into the show: tubeshow runs under the watch, and a picture came.
        watch.read_until("\x1b[1;1H");
        ASSERT_NE(std::string::npos, watch.seen.find("\x1b[1;1H")) << "no picture";
        watch.type(key);
        watch.read_until("\x1b[?1049l");
        EXPECT_EQ(0, watch.ended_within(std::chrono::milliseconds(3000)));
        EXPECT_EQ("canonical, echo, 0 queued", watch.state());
    }
}

// Keys typed while the show plays are read by the watch, and never echoed
// by the terminal into the picture: what the terminal gets after them is the
// watch's alone. (Colour symbols and the watch's lines have no q, x or z.)
TEST(WatchCommand, KeysTypedDuringTheShowAreNotEchoed)
{
    const test::TemporaryFolder folder;
    const fs::path endless = endless_replay(folder.path);
    OnTerminal watch(folder.path, {"--replay", endless});
    ASSERT_GT(watch.pid, 0);
    ASSERT_TRUE(watch.read_until("\x1b[1;1H")) << "no picture";
    watch.seen.clear();
    watch.type("zxzx");
    watch.read_for(std::chrono::milliseconds(500));
    watch.type("xz");
    watch.read_for(std::chrono::milliseconds(300));
    EXPECT_NE(std::string::npos, watch.seen.find("\x1b[1;1H")) << "the show went on";
    EXPECT_EQ(std::string::npos, watch.seen.find_first_of("zx")) << "a typed key came back";
    watch.type("q");
    watch.read_until("\x1b[?1049l");
    EXPECT_EQ(std::string::npos, watch.seen.find_first_of("zxq")) << "a typed key came back";
    EXPECT_EQ(0, watch.ended_within(std::chrono::milliseconds(3000)));
}

// The terminal told to wait, S(T60) (a second), waits each time it is told:
// the screen erased in entry 3 a second after the start, in entry 5 a second
// after that, and the show over then; the live watch keeps every wait, not
// the first alone.
TEST(WatchCommand, EveryWaitOfTheTerminalIsKeptLive)
{
    const test::TemporaryFolder folder;
    const fs::path waits = folder.path / "waits.bin";
    std::ofstream(waits) << "\x1bP1pS(T60)S(I3)S(E)S(T60)S(I5)S(E)\x1b\\";
    OnTerminal watch(folder.path, {"--replay", waits});
    ASSERT_GT(watch.pid, 0);
    ASSERT_TRUE(watch.read_until("\x1b[?1049h"));
    const auto start = Clock::now();
    ASSERT_TRUE(watch.read_until("\x1b[1;1H")) << "no picture";
    const auto first_erase = Clock::now();
    ASSERT_TRUE(watch.read_until("the show is over")) << test::escaped(watch.seen);
    const auto over = Clock::now();
    using std::chrono::milliseconds;
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); };
    EXPECT_GE(ms(first_erase - start), 900) << "ms of the first wait";
    EXPECT_GE(ms(over - first_erase), 900) << "ms of the second wait";
    watch.type("q");
    EXPECT_EQ(0, watch.ended_within(milliseconds(3000)));
}

namespace {

// One frame of a GIF that the watch wrote: how long it stands, and the
// colour that one pixel has while it does, the frames before laid under it.
struct Shown {
    int milliseconds;
    vt340::Rgb colour;
};

// None where giflib does not take the file.
std::vector<Shown> frames_at(const fs::path& gif_path, int x, int y)
{
    const test::Gif gif = test::read_gif(gif_path);
    std::vector<Shown> shown;
    vt340::Rgb colour{};
    for (const test::GifImage& image : gif.images) {
        const std::vector<vt340::Rgb>& map = image.colours.empty() ? gif.colours : image.colours;
        if (x >= image.left && x < image.left + image.width && y >= image.top && y < image.top + image.height) {
            const auto at = static_cast<std::size_t>(y - image.top) * static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x - image.left);
            const std::size_t entry = image.entries[at];
            if (entry < map.size())
                colour = map[entry];
        }
        shown.push_back({image.centiseconds * 10, colour});
    }
    return shown;
}

int milliseconds_of(const std::vector<Shown>& frames)
{
    int total = 0;
    for (const Shown& frame : frames)
        total += frame.milliseconds;
    return total;
}

// The seconds that the watch says its recording lasts, "N frames, S s".
double said_seconds(const std::string& errors)
{
    const std::size_t at = errors.find(" frames, ");
    return at == std::string::npos ? -1 : std::stod(errors.substr(at + 9));
}

}  // namespace

// At the designed pace the recording lasts as long as the show's pauses,
// 37.6 s in tests/expected.cpp's show, to the recording's next tick of 50
// ms, and the last picture's 3 s: what the watch says, and what the GIF's
// frames add up to. A steps file's 1.5 s of pauses make 4.5 s.
TEST(WatchCommand, DesignedPaceRecordingLastsAsLongAsThePauses)
{
    const test::TemporaryFolder folder;
    std::uint64_t nanoseconds = 0;
    for (const test::Event& event : test::expected_whole_show())
        nanoseconds += event.kind == test::Event::sleep ? event.nanoseconds : 0;
    const int show_ms = static_cast<int>((nanoseconds + 49'999'999) / 50'000'000 * 50) + 3000;
    EXPECT_EQ(40'600, show_ms) << "the expected show's pauses";
    const fs::path steps = two_erases_steps(folder.path);
    const struct {
        const char* what;
        std::vector<std::string> replay;
        int milliseconds;
    } cases[] = {{"the show", {}, show_ms}, {"a steps file", {"--replay", steps}, 4500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path gif = folder.path / "designed.gif";
        std::vector<std::string> arguments = c.replay;
        arguments.insert(arguments.end(), {"--designed-pace", "--gif", gif});
        const Ended r = run(folder.path, TUBESHOW_WATCH, arguments);
        ASSERT_EQ(0, r.status) << r.errors;
        EXPECT_DOUBLE_EQ(c.milliseconds / 1000.0, said_seconds(r.errors)) << r.errors;
        EXPECT_EQ(c.milliseconds, milliseconds_of(frames_at(gif, 0, 0)));
    }
}

// A colour-map entry loaded in the middle of a replay (S(M3(R100G0B0)), at
// 1 s) changes no pixel, but the colour of every pixel in that entry: the
// frames after it are in the new colour, in the recording and in the
// pictures, at the designed pace and across the modelled line.
TEST(WatchCommand, ColourMapChangeIsRecordedInTheNewColours)
{
    const test::TemporaryFolder folder;
    const fs::path steps = folder.path / "colours.steps";
    std::ofstream(steps) << "tubeshow steps 1\nW 15\n\x1bP1pS(I3)S(E)\x1b\\S 1000000000\n"
                            "W 21\n\x1bP1pS(M3(R100G0B0))\x1b\\S 1000000000\n";
    const vt340::Rgb green{51, 204, 51};  // entry 3 of the factory map
    const vt340::Rgb red{255, 0, 0};
    for (const std::vector<std::string>& pace :
         std::vector<std::vector<std::string>>{{"--designed-pace"}, {"--baud", "19200"}}) {
        SCOPED_TRACE(testing::PrintToString(pace));
        const fs::path gif = folder.path / "colours.gif";
        const fs::path pictures = folder.path / "pictures";
        fs::remove_all(pictures);
        std::vector<std::string> arguments{"--replay", steps, "--gif", gif, "--png", pictures};
        arguments.insert(arguments.end(), pace.begin(), pace.end());
        const Ended r = run(folder.path, TUBESHOW_WATCH, arguments);
        ASSERT_EQ(0, r.status) << r.errors;
        const std::vector<Shown> frames = frames_at(gif, 400, 240);
        ASSERT_GE(frames.size(), 2u);
        // Green from the erase (across the line, in the first tick or two)
        // to the change, red from a tick after it.
        int at = 0;
        for (const Shown& frame : frames) {
            SCOPED_TRACE("the frame at " + std::to_string(at) + " ms");
            if (at + frame.milliseconds > 100 && at < 1000) {
                EXPECT_EQ(green, frame.colour);
            }
            if (at >= 1100) {
                EXPECT_EQ(red, frame.colour);
            }
            at += frame.milliseconds;
        }
        EXPECT_EQ(red, frames.back().colour);
        EXPECT_GE(frames.back().milliseconds, 3000) << "the last picture";
        // The pictures' palettes: entry 3 green at the first pause, red at
        // the second and at the end.
        const struct {
            const char* name;
            vt340::Rgb colour;
        } expected[] = {{"0001-000.000s.png", green}, {"0002-001.000s.png", red}, {"0003-002.000s-last.png", red}};
        for (const auto& e : expected) {
            SCOPED_TRACE(e.name);
            const test::Png png = test::read_png_file(pictures / e.name);
            ASSERT_EQ("", png.fault);
            ASSERT_EQ(std::size_t{800} * 480, png.pixels.size());
            const std::uint8_t entry = png.pixels[std::size_t{240} * 800 + 400];
            ASSERT_LT(entry, png.palette.size());
            EXPECT_EQ(e.colour, png.palette[entry]);
        }
    }
}

// The files the watch writes, the recording and the pictures, are made as
// any new file is: 0666 less the umask; the pictures' folder 0777 less it.
TEST(WatchCommand, FilesTakeTheUmasksModes)
{
    const test::TemporaryFolder folder;
    const fs::path steps = two_erases_steps(folder.path);
    for (const mode_t mask : {022, 027, 077, 0, 002}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        const fs::path out = folder.path / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        const mode_t before = umask(mask);  // the watch's, as fork(2) passes it on
        const pid_t watch = start(folder.path, TUBESHOW_WATCH,
                                  {"--replay", steps, "--gif", out / "show.gif", "--png", out / "pictures"});
        umask(before);
        const Ended r = finish(folder.path, watch);
        ASSERT_EQ(0, r.status) << r.errors;
        // Modes in octal, as ls and chmod write them.
        const auto octal = [](unsigned mode) { return (std::ostringstream() << std::oct << mode).str(); };
        const auto mode_of = [&octal](const fs::path& path) {
            struct stat s = {};
            stat(path.c_str(), &s);
            return octal(s.st_mode & 07777);
        };
        EXPECT_EQ(octal(0666 & ~mask), mode_of(out / "show.gif"));
        EXPECT_EQ(octal(0777 & ~mask), mode_of(out / "pictures"));
        const std::vector<std::string> pictures = names_in(out / "pictures");
        EXPECT_EQ(2u, pictures.size());
        for (const std::string& name : pictures)
            EXPECT_EQ(octal(0666 & ~mask), mode_of(out / "pictures" / name)) << name;
    }
}

namespace {

// The words for strace that run tubeshow-watch with `arguments` after
// `options`.
std::vector<std::string> under_strace(std::vector<std::string> options, const std::vector<std::string>& arguments)
{
#if defined(__SANITIZE_ADDRESS__)
    // LeakSanitizer cannot run under ptrace, and says so with status 1.
    options.insert(options.end(), {"-E", "ASAN_OPTIONS=detect_leaks=0"});
#endif
    options.emplace_back(TUBESHOW_WATCH);
    options.insert(options.end(), arguments.begin(), arguments.end());
    return options;
}

// The closes that tubeshow-watch makes with `arguments`, in order, each with
// the path of its descriptor (strace -y); empty when strace cannot run it.
std::vector<std::string> closes_of(const fs::path& folder, const std::vector<std::string>& arguments)
{
    const fs::path calls = folder / "closes";
    const std::vector<std::string> words = under_strace({"-y", "-e", "trace=close", "-o", calls}, arguments);
    if (run(folder, "/usr/bin/strace", words).status != 0)
        return {};
    std::vector<std::string> closes;
    std::ifstream lines(calls);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("close("))
            closes.push_back(line);
    return closes;
}

}  // namespace

// A file whose close(2) fails (as on a network file system whose server
// reports the write-back's failure then) is not whole: it is not put in
// place, the file that was there stays as it was, no part of it is left
// beside it, and the watch says why. The failure is injected with strace at
// the close of the file's temporary descriptor, found by a first run under
// strace -y (the descriptor's path, ".NAME.XXXXXX" in the target's folder).
TEST(WatchCommand, NothingPutInPlaceWhenItsCloseFails)
{
    if (!fs::exists("/usr/bin/strace"))
        GTEST_SKIP() << "/usr/bin/strace is missing";
    const test::TemporaryFolder folder;
    const fs::path replay = small_replay(folder.path);
    const fs::path out = folder.path / "out";
    const struct {
        const char* what;
        bool gif;
        bool there;  // a file stands at the target already
    } cases[] = {
        {"a new recording", true, false},
        {"a recording over an old one", true, true},
        {"a new picture", false, false},
        {"a picture over an old one", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = c.gif ? out / "show.gif" : out / "pictures" / "0001-000.000s-last.png";
        const auto lay_out = [&] {
            fs::remove_all(out);
            fs::create_directories(target.parent_path());
            if (c.there)
                std::ofstream(target) << "good";
        };
        lay_out();
        const std::vector<std::string> arguments{"--replay", replay, c.gif ? "--gif" : "--png",
                                                 c.gif ? target.string() : (out / "pictures").string()};
        const std::vector<std::string> closes = closes_of(folder.path, arguments);
        const std::string temporary = (target.parent_path() / ('.' + target.filename().string() + '.')).string();
        const auto found = std::ranges::find_if(
            closes, [&](const std::string& line) { return line.find("<" + temporary) != std::string::npos; });
        ASSERT_NE(closes.end(), found) << "no close of " << temporary << "XXXXXX:\n" << testing::PrintToString(closes);
        lay_out();
        const std::string when = std::to_string(found - closes.begin() + 1);
        const std::vector<std::string> words = under_strace(
            {"-o", "/dev/null", "-e", "trace=close", "-e", "inject=close:error=EIO:when=" + when}, arguments);
        const Ended r = run(folder.path, "/usr/bin/strace", words);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("tubeshow-watch: " + target.string() + ": Input/output error\n", r.errors);
        const std::vector<std::string> left = names_in(target.parent_path());
        EXPECT_EQ(c.there ? std::vector<std::string>{target.filename()} : std::vector<std::string>{}, left)
            << "a part of a file beside it, or put in place";
        if (c.there) {
            EXPECT_TRUE(contents(target) == "good") << "the file that was there changed";
        }
    }
}

namespace {

// A replay without end that keeps changing the screen: a child that writes
// into the pipe `path` erases in entry 3 and in 5, one after the other,
// until its reader has gone.
struct EndlessWriter {
    pid_t pid = -1;

    explicit EndlessWriter(const fs::path& path)
    {
        pid = fork();
        if (pid != 0)
            return;
        std::signal(SIGPIPE, SIG_IGN);
        const int fd = open(path.c_str(), O_WRONLY);
        const std::string begin = "\x1bP1p";
        const std::string erases = "S(I3)S(E)S(I5)S(E)";
        bool open = write(fd, begin.data(), begin.size()) > 0;
        while (open)
            open = write(fd, erases.data(), erases.size()) > 0;
        _exit(0);
    }
    EndlessWriter(const EndlessWriter&) = delete;
    EndlessWriter& operator=(const EndlessWriter&) = delete;
    ~EndlessWriter()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// Like start, as the user nobody where the test runs as root (who may write
// anywhere), so that a folder without write access for others is one.
pid_t start_as_nobody(const fs::path& folder, const std::vector<std::string>& arguments, const std::string& input)
{
    const pid_t pid = fork();
    if (pid == 0) {
        redirect_standard(folder, input);
        constexpr uid_t nobody = 65534;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(126);
        test::exec(TUBESHOW_WATCH, arguments);
    }
    return pid;
}

// How `pid` ended within `limit`; killed, with the status -1, when it had
// not.
Ended finish_within(const fs::path& folder, pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return {-1, contents(folder / "out"), contents(folder / "errors")};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {play::exit_status(status), contents(folder / "out"), contents(folder / "errors")};
}

}  // namespace

// A recording that cannot be written says so at once and ends with status
// 1, leaving nothing behind: it does not play the show to its end first,
// which for a replay without end is never, and for the show, played in real
// time, some 40 s. Each ends within 20 s, far above the tens of milliseconds
// that each takes and below the show's 37.6 s of pauses: a folder that is
// not there, a path through a file, a folder that the user cannot write in,
// and a full disk (ENOSPC injected with strace at the watch's third
// write(2), in the GIF's head, or at its 500th, in its frames: the GIF is
// written a few bytes a write).
TEST(WatchCommand, FailedRecordingSaysSoPromptly)
{
    const test::TemporaryFolder folder;
    // nobody goes through the test's folder, and may read the watch's.
    fs::permissions(folder.path, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const fs::path pipe = folder.path / "pipe";
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0666));
    fs::permissions(pipe, fs::perms::all);
    const fs::path file = folder.path / "file";
    std::ofstream(file) << "a file";
    const fs::path locked = folder.path / "locked";
    fs::create_directories(locked);
    fs::permissions(locked,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    const bool strace = fs::exists("/usr/bin/strace");
    const struct {
        const char* what;
        fs::path gif;
        const char* cause;
        const char* full;  // the write that finds the disk full, or ""
    } cases[] = {
        {"a folder that is not there", folder.path / "missing" / "show.gif", "No such file or directory", ""},
        {"a path through a file", file / "show.gif", "Not a directory", ""},
        {"a folder without write access", locked / "show.gif", "Permission denied", ""},
        {"a full disk at the GIF's head", folder.path / "full.gif", "No space left on device", "3"},
        {"a full disk in the frames", folder.path / "full.gif", "No space left on device", "500"},
    };
    for (const bool endless : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (endless ? ", a replay without end" : ", the show"));
            const bool full = *c.full != '\0';
            if (full && !strace)
                continue;
            std::vector<std::string> arguments{"--gif", c.gif};
            if (endless)
                arguments.insert(arguments.begin(), {"--replay", "-"});
            if (full)
                arguments = under_strace({"-o", "/dev/null", "-e", "trace=write", "-e",
                                          std::string("inject=write:error=ENOSPC:when=") + c.full},
                                         arguments);
            const auto begun = Clock::now();
            const pid_t watch = full ? start(folder.path, "/usr/bin/strace", arguments, endless ? pipe : "/dev/null")
                                     : start_as_nobody(folder.path, arguments, endless ? pipe : "/dev/null");
            const std::unique_ptr<EndlessWriter> writer = endless ? std::make_unique<EndlessWriter>(pipe) : nullptr;
            const Ended r = finish_within(folder.path, watch, std::chrono::seconds(20));
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
            EXPECT_EQ(1, r.status) << (r.status < 0 ? "still going after 20 s, " : "") << took.count() << " ms";
            // Where the file cannot be made, the folder is named; where it
            // cannot be written, the file.
            const fs::path named = full ? c.gif : c.gif.parent_path();
            EXPECT_EQ("tubeshow-watch: " + named.string() + ": " + c.cause + "\n", r.errors);
            EXPECT_FALSE(fs::exists(c.gif));
        }
    }
    EXPECT_EQ(std::vector<std::string>{}, names_in(locked)) << "left behind";
    EXPECT_EQ(std::vector<std::string>({"errors", "file", "locked", "out", "pipe"}), names_in(folder.path))
        << "left behind";
}

// --gif onto a device, as /dev/full: a recording that the device cannot
// take fails and says so, and the device stays where it was. As root, a
// node of the test's own with /dev/full's numbers (1, 7), so that the
// machine's is never at stake; any other user may write /dev/full itself,
// which it cannot replace.
TEST(WatchCommand, RecordingOntoAFullDeviceFailsAndLeavesIt)
{
    const test::TemporaryFolder folder;
    const fs::path full = geteuid() == 0 ? folder.path / "full" : fs::path("/dev/full");
    if (geteuid() == 0) {
        ASSERT_EQ(0, mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7))) << std::strerror(errno);
    }
    const auto begun = Clock::now();
    const Ended r =
        finish_within(folder.path, start(folder.path, TUBESHOW_WATCH, {"--gif", full}), std::chrono::seconds(5));
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(5));
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tubeshow-watch: " + full.string() + ": No space left on device\n", r.errors);
    struct stat device = {};
    ASSERT_EQ(0, stat(full.c_str(), &device));
    EXPECT_TRUE(S_ISCHR(device.st_mode)) << "the device is gone";
    EXPECT_EQ(makedev(1, 7), device.st_rdev);
    std::vector<std::string> left{"errors", "out"};
    if (geteuid() == 0)
        left.insert(left.begin() + 1, "full");
    EXPECT_EQ(left, names_in(folder.path)) << "left behind";
}

// The fastest line that --baud takes, 4000000 baud, is taken: the recording
// lasts at least the show's 37.6 s of pauses and the last picture's 3 s, and
// no longer than across the default line, 19200 baud.
TEST(WatchCommand, RecordsAtTheFastestLine)
{
    const test::TemporaryFolder folder;
    const Ended fastest = run(folder.path, TUBESHOW_WATCH, {"--baud", "4000000", "--gif", folder.path / "fast.gif"});
    ASSERT_EQ(0, fastest.status) << fastest.errors;
    const Ended usual = run(folder.path, TUBESHOW_WATCH, {"--gif", folder.path / "usual.gif"});
    ASSERT_EQ(0, usual.status) << usual.errors;
    EXPECT_GE(said_seconds(fastest.errors), 40.6) << fastest.errors;
    EXPECT_LE(said_seconds(fastest.errors), said_seconds(usual.errors)) << fastest.errors << usual.errors;
}

namespace {

// The rows that the watch's moves ("\x1b[row;1H") in `sent` go to: those of
// its line of text (the move followed by "\x1b[0m\x1b[2K") and the others,
// the picture's.
struct Moves {
    std::set<int> text;
    std::set<int> picture;
};

Moves moves_in(const std::string& sent)
{
    Moves moves;
    for (const test::RowMove& move : test::row_moves(sent))
        (sent.compare(move.after, 8, "\x1b[0m\x1b[2K") == 0 ? moves.text : moves.picture).insert(move.row);
    return moves;
}

// Whether `sent` holds a whole frame of the picture: one that begins at
// the window's first row and another begun after it. Each frame of a replay
// that erases the whole screen begins there.
bool holds_a_whole_frame(const std::string& sent)
{
    const std::size_t first = sent.find("\x1b[1;1H");
    return first != std::string::npos && sent.find("\x1b[1;1H", first + 1) != std::string::npos;
}

std::set<int> rows_from_one_to(int last)
{
    std::set<int> rows;
    for (int row = 1; row <= last; ++row)
        rows.insert(row);
    return rows;
}

}  // namespace

// In colour symbols the picture stands from the window's first row down to
// the row above its last, which the first line keeps: in 80x24, whose cells'
// shape (1:2) makes 800x480 24 lines at 80 columns, 23 rows; after the
// window is made 100x30, 29.
TEST(WatchCommand, SymbolsPictureStandsAboveTheFirstLine)
{
    const test::TemporaryFolder folder;
    OnTerminal watch(folder.path, {"--replay", endless_replay(folder.path), "--output", "symbols"});
    ASSERT_GT(watch.pid, 0);
    ASSERT_TRUE(watch.read_until_seen(holds_a_whole_frame)) << "no whole picture";
    Moves moves = moves_in(watch.seen);
    EXPECT_EQ(std::set<int>{24}, moves.text);
    EXPECT_EQ(rows_from_one_to(23), moves.picture);

    const winsize larger{30, 100, 0, 0};
    ASSERT_EQ(0, ioctl(watch.terminal, TIOCSWINSZ, &larger));
    ASSERT_TRUE(watch.read_until("\x1b[30;1H\x1b[0m\x1b[2K")) << "the first line did not move to the new last row";
    watch.seen.erase(0, watch.seen.find("\x1b[30;1H\x1b[0m\x1b[2K"));
    ASSERT_TRUE(watch.read_until_seen(holds_a_whole_frame)) << "no whole picture in the larger window";
    moves = moves_in(watch.seen);
    EXPECT_EQ(std::set<int>{30}, moves.text);
    EXPECT_EQ(rows_from_one_to(29), moves.picture);
    watch.type("q");
    EXPECT_EQ(0, watch.ended_within(std::chrono::milliseconds(3000)));
}

namespace {

// The watch with `arguments`, live, its standard output /dev/full and its
// errors into a file of `folder`, as it ended within 10 s.
Ended live_into_a_full_device(const fs::path& folder, const std::vector<std::string>& arguments)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open("/dev/full", O_WRONLY);
        const int errors = open((folder / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        test::exec(TUBESHOW_WATCH, arguments);
    }
    return finish_within(folder, pid, std::chrono::milliseconds(10'000));
}

}  // namespace

// A terminal that takes no more ends the watch, said once after the first
// line, with status 1: standard output on /dev/full, live, for a replay and
// for tubeshow, which must end with the watch although the watch's first
// write fails as tubeshow starts.
TEST(WatchCommand, ATerminalThatTakesNoMoreEndsTheWatch)
{
    const test::TemporaryFolder folder;
    const fs::path replay = small_replay(folder.path);
    const std::vector<std::string> cases[] = {{"--replay", replay, "--designed-pace"}, {"--designed-pace"}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Ended r = live_into_a_full_device(folder.path, arguments);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("tubeshow-watch: colour symbols: standard output is not a terminal\n"
                  "tubeshow-watch: the terminal takes no more: No space left on device\n",
                  r.errors);
    }
}

// A terminal that hangs up during the show (the other end of the watch's
// pseudo-terminal closed) sends SIGHUP, and its writes fail: the watch says
// once that the terminal takes no more, then ends by the signal, for a replay
// and for tubeshow.
TEST(WatchCommand, ATerminalThatHangsUpIsSaidAndEndsTheWatchBySighup)
{
    const test::TemporaryFolder folder;
    const std::vector<std::string> cases[] = {{"--replay", endless_replay(folder.path)}, {"--designed-pace"}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        OnTerminal watch(folder.path, arguments);
        ASSERT_GT(watch.pid, 0);
        ASSERT_TRUE(watch.read_until("tubeshow-watch: ")) << "no first line";
        close(watch.terminal);
        watch.terminal = -1;
        EXPECT_EQ(128 + SIGHUP, watch.ended_within(std::chrono::milliseconds(5000)));
        const std::string errors = contents(folder.path / "errors");
        const std::string said = "tubeshow-watch: the terminal takes no more: Input/output error\n";
        EXPECT_TRUE(errors.ends_with(said)) << errors;
        EXPECT_EQ(errors.find(said), errors.rfind(said)) << errors;
    }
}

namespace {

// A replay whose few bytes ask for hours of drawing: macrographs that
// invoke each other, 500 times at each of three levels, over a fill of the
// whole screen, invoked `invocations` times.
fs::path macrograph_flood(const fs::path& folder, int invocations)
{
    fs::path path = folder / "flood.bin";
    std::ofstream out(path, std::ios::binary);
    out << "\x1bP1p@:DF(V[0,0][799,0][799,479][0,479])@;";
    for (const char* level : {"@:C", "@:B", "@:A"}) {
        out << level;
        for (int i = 0; i < 500; ++i)
            out << "@" << static_cast<char>(level[2] + 1);
        out << "@;";
    }
    for (int i = 0; i < invocations; ++i)
        out << "P@A";
    out << "\x1b\\";
    return path;
}

}  // namespace

// A replay that asks for more drawing than its bytes allow is drawn as far
// as they allow, into the files at once, and said once: without the bound
// the 8 KB below take hours. The show itself is never cut short (its
// messages, checked whole elsewhere, have no such line).
TEST(WatchCommand, ACommandThatAsksForTooMuchDrawingIsCutShortAndSaid)
{
    const test::TemporaryFolder folder;
    const fs::path flood = macrograph_flood(folder.path, 2000);
    const pid_t watch =
        start(folder.path, TUBESHOW_WATCH,
              {"--replay", flood, "--gif", folder.path / "flood.gif", "--png", folder.path / "pictures"});
    const Ended r = finish_within(folder.path, watch, std::chrono::seconds(20));
    ASSERT_EQ(0, r.status) << (r.status < 0 ? "still drawing after 20 s" : r.errors);
    const std::string said = "tubeshow-watch: " + flood.string() +
                             ": a command was cut short: it asks for more drawing than its bytes allow\n";
    EXPECT_NE(std::string::npos, r.errors.find(said)) << r.errors;
    EXPECT_EQ(r.errors.find(said), r.errors.rfind(said)) << "said more than once: " << r.errors;
    EXPECT_TRUE(fs::exists(folder.path / "flood.gif"));
}

// q and Ctrl-C end a live watch at once whatever it is drawing, at the
// modelled line's pace and at the pauses' alone: before drawing was bounded
// they took effect 6 to 26 s later on such a flood. The bound of 3 s is far
// above what they take (a tenth of a second here) and far below that.
TEST(WatchCommand, QuitAndCtrlCEndAWatchAtOnceWhateverItDraws)
{
    const test::TemporaryFolder folder;
    const fs::path flood = macrograph_flood(folder.path, 100000);
    for (const bool designed : {false, true}) {
        for (const std::string key : {"q", "\x03"}) {
            SCOPED_TRACE(std::string(designed ? "at the pauses' pace, " : "on the line, ") +
                         (key == "q" ? "q" : "Ctrl-C"));
            std::vector<std::string> arguments{"--replay", flood};
            if (designed)
                arguments.emplace_back("--designed-pace");
            OnTerminal watch(folder.path, arguments);
            ASSERT_GT(watch.pid, 0);
            ASSERT_TRUE(watch.read_until("\x1b[1;1H")) << "no picture";
            watch.read_for(std::chrono::milliseconds(500));
            const auto typed = std::chrono::steady_clock::now();
            watch.type(key);
            const int status = watch.ended_within(std::chrono::milliseconds(3000));
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - typed);
            EXPECT_EQ(key == "q" ? 0 : 130, status) << took.count() << " ms after the key";
        }
    }
}

// Any signal from outside whose default ends the process ends the live
// watch as it would, with its status, but only once the terminal has its
// own screen and keyboard back: canonical, with echo. Before, all but INT,
// TERM, HUP and QUIT left the keyboard raw and without echo.
TEST(WatchCommand, EverySignalThatEndsTheWatchGivesTheTerminalBack)
{
    const test::TemporaryFolder folder;
    const fs::path endless = endless_replay(folder.path);
    for (const int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGRTMIN + 1, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        OnTerminal watch(folder.path, {"--replay", endless});
        ASSERT_GT(watch.pid, 0);
        ASSERT_TRUE(watch.read_until("\x1b[1;1H")) << "no picture";
        kill(watch.pid, signal);
        watch.read_until("\x1b[?1049l");
        EXPECT_EQ(128 + signal, watch.ended_within(std::chrono::milliseconds(3000)));
        EXPECT_EQ("canonical, echo, 0 queued", watch.state());
    }
}
