// The reader of strace's transcripts: on lines written here by hand, and on
// real runs of tiny_show under strace.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "transcript.hpp"

namespace fs = std::filesystem;
using play::Step;
using transcript::Call;

namespace transcript {
void PrintTo(const Call& call, std::ostream* out)
{
    *out << call.name << "(" << testing::PrintToString(call.arguments) << ") = " << call.result;
}
}  // namespace transcript

TEST(Parse, LinesWrittenByHand)
{
    struct Case {
        const char* line;
        Call call;
    };
    // clang-format off
    const Case cases[] = {
        {R"(write(3, "\x1b\x50\x31\x70", 4)        = 4)",
         {"write", {"3", R"("\x1bP1p")", "4"}, "4"}},
        // Every escape strace writes, and printable bytes as they are.
        {R"(write(1, "\t\n\v\f\r\\\"\0\33\177\xff\x41\x7e", 13) = 13)",
         {"write", {"1", R"("\x09\x0a\x0b\x0c\x0d\x5c\"\x00\x1b\x7f\xffA~")", "13"}, "13"}},
        // An octal escape takes at most three digits.
        {R"(write(1, "\1234", 2) = 2)", {"write", {"1", R"("S4")", "2"}, "2"}},
        // Commas, parentheses and an equals sign inside a string.
        {R"(write(3, "a, b) = c", 9) = 9)", {"write", {"3", R"("a, b) = c")", "9"}, "9"}},
        {"clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=1, tv_nsec=0}, 0x7ffd5e3c8a40) = 0",
         {"clock_nanosleep", {"CLOCK_REALTIME", "0", "{tv_sec=1, tv_nsec=0}", "0x7ffd5e3c8a40"}, "0"}},
        {R"(execve("/bin/tubeshow", ["tubeshow", "/dev/null"], 0x7ffe /* 3 vars */) = 0)",
         {"execve", {R"("/bin/tubeshow")", R"(["tubeshow", "/dev/null"])", "0x7ffe /* 3 vars */"}, "0"}},
        // An injected result, an error and a string that strace cut short.
        {R"(write(3, "\x59", 1) = -1 EINTR (Interrupted system call) (INJECTED))",
         {"write", {"3", R"("Y")", "1"}, "-1 EINTR (Interrupted system call)"}},
        {"clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=1, tv_nsec=0}, 0x7ffc) = -1 EINTR (Interrupted system call) "
         "(INJECTED: args, retval)",
         {"clock_nanosleep", {"CLOCK_REALTIME", "0", "{tv_sec=1, tv_nsec=0}", "0x7ffc"},
          "-1 EINTR (Interrupted system call)"}},
        {R"(write(3, "\x61\x62"..., 100) = 100)", {"write", {"3", R"("ab"...)", "100"}, "100"}},
        {"getpid()                                = 42", {"getpid", {}, "42"}},
        {"exit_group(101)                         = ?", {"exit_group", {"101"}, "?"}},
        // Lines that are no call are kept whole.
        {"--- SIGINT {si_signo=SIGINT, si_code=SI_KERNEL} ---",
         {"--- SIGINT {si_signo=SIGINT, si_code=SI_KERNEL} ---", {}, ""}},
        {"+++ killed by SIGTERM +++", {"+++ killed by SIGTERM +++", {}, ""}},
        {R"(write(3, "\x61", 1 <unfinished ...>)", {R"(write(3, "\x61", 1 <unfinished ...>)", {}, ""}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(std::vector<Call>{c.call}, transcript::parse(c.line));
    }
    EXPECT_EQ(2u, transcript::parse("getpid() = 1\ngetpid() = 2\n").size());
}

TEST(Parse, EveryByteComesBack)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    EXPECT_EQ(all, transcript::unquoted_bytes(transcript::quoted_bytes(all)));
    EXPECT_EQ(R"("\x00\x1f \"\x5c~\x7f\xff")", transcript::quoted_bytes(std::string("\0\x1f \"\\~\x7f\xff", 8)));
}

TEST(AsAsked, NamesCallsForWhatTheProgramAsked)
{
    struct Case {
        Call strace;
        Call asked;
    };
    // clang-format off
    const Case cases[] = {
        {{"openat", {"AT_FDCWD", R"("/dev/tty")", "O_RDWR|O_CLOEXEC"}, "3"},
         {"open", {R"("/dev/tty")", "O_RDWR|O_CLOEXEC"}, "3"}},
        {{"openat", {"AT_FDCWD", R"("f")", "O_RDWR|O_CREAT", "0666"}, "3"},
         {"open", {R"("f")", "O_RDWR|O_CREAT", "0666"}, "3"}},
        {{"clock_nanosleep", {"CLOCK_REALTIME", "0", "{tv_sec=0, tv_nsec=100000000}", "0x7ffc"}, "0"},
         {"nanosleep", {"{tv_sec=0, tv_nsec=100000000}"}, "0"}},
        {{"nanosleep", {"{tv_sec=2, tv_nsec=0}", "0x7ffc"}, "0"},
         {"nanosleep", {"{tv_sec=2, tv_nsec=0}"}, "0"}},
        // What the program did not ask for in these words stays as it was.
        {{"openat", {"5", R"("f")", "O_RDONLY"}, "3"}, {"openat", {"5", R"("f")", "O_RDONLY"}, "3"}},
        {{"clock_nanosleep", {"CLOCK_MONOTONIC", "0", "{tv_sec=1, tv_nsec=0}", "0x7ffc"}, "0"},
         {"clock_nanosleep", {"CLOCK_MONOTONIC", "0", "{tv_sec=1, tv_nsec=0}", "0x7ffc"}, "0"}},
        {{"clock_nanosleep", {"CLOCK_REALTIME", "TIMER_ABSTIME", "{tv_sec=9, tv_nsec=0}", "NULL"}, "0"},
         {"clock_nanosleep", {"CLOCK_REALTIME", "TIMER_ABSTIME", "{tv_sec=9, tv_nsec=0}", "NULL"}, "0"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.strace));
        EXPECT_EQ(std::vector<Call>{c.asked}, transcript::as_asked({c.strace}));
    }
}

TEST(FromOpen, TheDevicesCallsAndTheirSteps)
{
    const std::vector<Call> calls{
        {"open", {R"("/etc/ld.so.cache")", "O_RDONLY|O_CLOEXEC"}, "3"},
        {"close", {"3"}, "0"},
        {"open", {R"("/dev/tty")", "O_RDWR"}, "3"},
        {"write", {"3", R"("\x1bP1p")", "4"}, "4"},
        {"write", {"2", R"("oops")", "4"}, "4"},
        {"nanosleep", {"{tv_sec=1, tv_nsec=500000000}"}, "0"},
        {"write", {"3", "\"S(E)\"", "4"}, "-1 EINTR (Interrupted system call)"},
        {"write", {"3", "\"S(E)\"", "4"}, "3"},
        {"write", {"3", "\")\"", "1"}, "1"},
        {"close", {"3"}, "0"},
    };
    const std::vector<Call> from_open = transcript::from_open(calls, "/dev/tty");
    EXPECT_EQ(std::vector<Call>(calls.begin() + 2, calls.end()), from_open);
    // Only what the device accepted: nothing of a failed write, the first
    // bytes of a partial one.
    const std::vector<Step> steps{
        {Step::write, "\x1bP1p"}, {Step::sleep, {}, 1'500'000'000}, {Step::write, "S(E"}, {Step::write, ")"}};
    EXPECT_EQ(steps, transcript::steps_of(from_open));
    EXPECT_EQ(std::vector<Call>{}, transcript::from_open(calls, "/dev/ttyACM1"));
    EXPECT_EQ(2u, transcript::open_of(calls, "/dev/tty"));
    EXPECT_EQ(calls.size(), transcript::open_of(calls, "/dev/ttyACM1"));
}

TEST(Inject, AtAChosenCall)
{
    const std::vector<Call> calls{
        {"openat", {}, "3"}, {"write", {}, "1"}, {"openat", {}, "4"}, {"write", {}, "1"}, {"openat", {}, "5"}};
    EXPECT_EQ("openat:signal=SIGINT:when=2", transcript::inject_at(calls, 2, "signal=SIGINT"));
    EXPECT_EQ("write:error=EIO:when=1", transcript::inject_at(calls, 1, "error=EIO"));
    EXPECT_THROW(transcript::inject_at(calls, 5, "error=EIO"), std::out_of_range);
}

TEST(Inject, InterruptedSleepWritesTheTimeLeft)
{
    if (sizeof(timespec) != 16 || std::endian::native != std::endian::little)
        GTEST_SKIP() << "the bytes below are those of a 64-bit little-endian timespec";
    // 2 s and 1 ms: tv_sec 2, tv_nsec 1000000 (0xf4240).
    const std::string left = "0200000000000000"
                             "40420f0000000000";
    const std::vector<std::string> expected{"clock_nanosleep:error=EINTR:poke_exit=@arg4=" + left + ":when=3",
                                            "nanosleep:error=EINTR:poke_exit=@arg2=" + left + ":when=3"};
    EXPECT_EQ(expected, transcript::interrupted_sleep(3, 2'001'000'000));
}

namespace {

const std::string tiny_show = TINY_SHOW;
const std::string first = R"("\x1bP1p\"hi\"\x5c\x09\x0d\x0a\x7f\xff")";
const std::string second = R"("\x1b\x5c")";

std::vector<Call> from_open(const transcript::Run& run, const std::string& device)
{
    return transcript::from_open(transcript::as_asked(run.calls), device);
}

}  // namespace

// A real run under strace, its sleep answered at once.
TEST(Run, TinyShow)
{
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Step> steps{
        {Step::write, "\x1bP1p\"hi\"\\\t\r\n\x7f\xff"}, {Step::sleep, {}, 1'500'000'000}, {Step::write, "\x1b\\"}};
    EXPECT_EQ(steps, transcript::show_steps(tiny_show));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << "the sleep was slept";
    EXPECT_THROW(transcript::show_steps("/nonexistent/tiny_show"), std::runtime_error);
}

// Faults put into a real run at chosen calls: its transcript from the open
// and how it ended.
TEST(Run, Injections)
{
    const std::string device = "/dev/null";
    const Call open{"open", {R"("/dev/null")", "O_RDWR|O_CLOEXEC"}, "3"};
    struct Case {
        const char* what;
        std::vector<std::string> injections;
        std::vector<Call> calls;
        int status;
    };
    const Case cases[] = {
        {"a failed write",
         {"write:error=EIO:when=1"},
         {open, {"write", {"3", first, "14"}, "-1 EIO (Input/output error)"}, {"exit_group", {"1"}, "?"}},
         1},
        {"a failed sleep",
         {std::string(transcript::sleeps) + ":error=EINVAL"},
         {open,
          {"write", {"3", first, "14"}, "14"},
          {"nanosleep", {"{tv_sec=1, tv_nsec=500000000}"}, "-1 EINVAL (Invalid argument)"},
          {"exit_group", {"1"}, "?"}},
         1},
        // The program sleeps the time left for real: 1 ms.
        {"a sleep cut short",
         transcript::interrupted_sleep(1, 1'000'000),
         {open,
          {"write", {"3", first, "14"}, "14"},
          {"nanosleep", {"{tv_sec=1, tv_nsec=500000000}"}, "-1 EINTR (Interrupted system call)"},
          {"nanosleep", {"{tv_sec=0, tv_nsec=1000000}"}, "0"},
          {"write", {"3", second, "2"}, "2"},
          {"close", {"3"}, "0"},
          {"exit_group", {"0"}, "?"}},
         0},
        // The signal comes as the call is made, which still goes through.
        {"a signal",
         {"write:signal=SIGTERM:when=1"},
         {open,
          {"write", {"3", first, "14"}, "14"},
          {"--- SIGTERM {si_signo=SIGTERM, si_code=SI_KERNEL} ---", {}, ""},
          {"+++ killed by SIGTERM +++", {}, ""}},
         128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const transcript::Run run = transcript::run({tiny_show, device}, {.injections = c.injections});
        EXPECT_EQ(c.status, run.status);
        EXPECT_EQ(c.calls, from_open(run, device));
    }
}

// The program gets standard input, output and error and nothing else of the
// caller's, and SIGINT at its default action even where the caller ignores it.
TEST(Run, TheProgramStartsClean)
{
    const int open_here = open("/dev/null", O_RDONLY);  // inherited by a fork, and so by strace
    ASSERT_GE(open_here, 0);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous = {};
    ASSERT_EQ(0, sigaction(SIGINT, &ignore, &previous));
    const transcript::Run run =
        transcript::run({tiny_show, "/dev/null"}, {.injections = {"write:signal=SIGINT:when=2"}});
    sigaction(SIGINT, &previous, nullptr);
    close(open_here);
    EXPECT_EQ(128 + SIGINT, run.status);
    const std::vector<Call> calls = from_open(run, "/dev/null");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ("3", calls[0].result);
}

// A run that does not end by its deadline is killed, and says so.
namespace {

// The process that strace (`tracer`) runs, once it runs tiny_show; 0 if none
// does within 250 ms. (strace starts a child of its own first, to try ptrace.)
pid_t tiny_show_of(pid_t tracer)
{
    const std::string children = "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream listed(children);
        for (pid_t child = 0; listed >> child;) {
            std::error_code error;
            if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error) == fs::path(tiny_show))
                return child;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// Whether `pid` is no tiny_show that runs: its pid free, or a zombie, or
// another program's. "PID (NAME) STATE ..."
bool gone(pid_t pid)
{
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    const std::size_t name_end = stat.rfind(')');
    std::error_code error;
    return name_end == std::string::npos || stat.substr(name_end + 2, 1) == "Z" ||
           fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) != fs::path(tiny_show);
}

}  // namespace

// A run that does not end by its deadline is killed, the program too, and says so.
TEST(Run, DeadlineEndsARunThatGoesOn)
{
    const auto start = std::chrono::steady_clock::now();
    pid_t program = 0;
    // The sleeps are delayed by 1 us rather than answered: the 1.5 s are slept.
    const transcript::Launch launch{.injections = {std::string(transcript::sleeps) + ":delay_exit=1"},
                                    .meanwhile = [&](pid_t tracer) { program = tiny_show_of(tracer); },
                                    .deadline = std::chrono::milliseconds(300)};
    try {
        transcript::run({tiny_show, "/dev/null"}, launch);
        ADD_FAILURE() << "the run ended by itself";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("had not ended under strace after 300 ms")) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    ASSERT_NE(0, program) << "strace had not started tiny_show after 250 ms";
    // Killed: gone within a moment.
    for (int tries = 0; !gone(program) && tries < 200; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(gone(program)) << "tiny_show, pid " << program << ", still runs";
}
