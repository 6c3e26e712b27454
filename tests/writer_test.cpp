// emit and pause: in this process, and in the program under strace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <source_location>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include "support.hpp"
#include "trace.hpp"
#include "writer.hpp"

using test::Call;
using test::quoted_bytes;
using tubeshow::emit;
using tubeshow::IoError;

namespace {

std::string stop_line(const std::source_location& where)
{
    return std::string("tubeshow: thread 'main' stopped at ") + where.file_name() + ":" + std::to_string(where.line()) +
           ":" + std::to_string(where.column()) + ":\n";
}

const std::string failed = "writing to the device failed: ";

}  // namespace

TEST(Emit, EachTextIsOneWrite)
{
    test::Records device;
    emit(device.device(), test::enter);
    emit(device.device(), "S(E)");
    emit(device.device(), "P[10,10]W(I(W))T(S02)\"How about a terminal with GFX?\"");
    emit(device.device(), test::leave);
    const std::vector<std::string> expected{"\x1bP1p", "S(E)",
                                            "P[10,10]W(I(W))T(S02)\"How about a terminal with GFX?\"", "\x1b\\"};
    EXPECT_EQ(expected, device.received());
}

// A write of the empty text would fail with EPERM, and so stop the child.
TEST(Emit, EmptyTextMakesNoCall)
{
    const test::Outcome outcome = test::run_forked([] {
        test::forbid({SYS_write});
        emit(STDOUT_FILENO, "");
    });
    EXPECT_EQ(0, outcome.status) << outcome.errors;
}

// Real faults: the kernel refuses the write.
TEST(Emit, DeviceFullStops)
{
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const auto where = std::source_location::current();
    const test::Outcome outcome = test::run_forked([&] { emit(full, "Yo let's go!\r\n", where); });
    close(full);
    EXPECT_EQ(101, outcome.status);
    EXPECT_EQ(stop_line(where) + failed + "Os { code: 28, kind: StorageFull, message: \"No space left on device\" }\n",
              outcome.errors);
}

TEST(Emit, TerminalGoneStopsWithIoError)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    close(master);  // as when the serial adapter is unplugged
    const auto where = std::source_location::current();
    const test::Outcome outcome = test::run_forked([&] { emit(slave, "S(E)", where); });
    close(slave);
    EXPECT_EQ(101, outcome.status);
    EXPECT_EQ(stop_line(where) + failed + "Os { code: 5, kind: Uncategorized, message: \"Input/output error\" }\n",
              outcome.errors);
}

namespace {

Call write_of(const std::string& text, const std::string& result)
{
    return {"write", {"3", quoted_bytes(text), std::to_string(text.size())}, result};
}

Call sleep_of(const std::string& duration, const std::string& result)
{
    return {"nanosleep", {duration}, result};
}

const std::string device_full = "-1 ENOSPC (No space left on device)";
const std::string os_device_full =
    "writing to the device failed: Os { code: 28, kind: StorageFull, message: \"No space left on device\" }";
const std::string write_zero =
    "writing to the device failed: Error { kind: WriteZero, message: \"failed to write whole buffer\" }";
const std::string first_line = "Yo let's go!\r\n";
const std::string one_second = "{tv_sec=1, tv_nsec=0}";

std::vector<std::string> sleep_cut_short_then_failed_write()
{
    std::vector<std::string> injections = transcript::interrupted_sleep(1, 1'000'000);
    injections.emplace_back("write:error=EIO:when=2");
    return injections;
}

}  // namespace

// The show under strace, a fault put into one of its calls: an error, a
// partial write or a zero return by strace's injection (or /dev/full's own
// error), a write or a sleep cut short by a signal, a failed sleep. Its calls
// from the open, against the whole show's, and the stop diagnostic.
struct Fault {
    const char* name;
    const char* device;  // a regular file of the test's when empty
    std::vector<std::string> injections;
    std::size_t kept;              // the show's calls, the open first, that come as they are
    std::vector<Call> instead;     // then these, in place of the show's next call
    bool goes_on;                  // then the rest of the show; else the stop: its diagnostic, the close, exit 101
    bool closes = false;           // the stop closes the device
    std::string second_line = {};  // of the stop diagnostic
};

void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << fault.name;
}

class WriterFaults : public testing::TestWithParam<Fault> {};

TEST_P(WriterFaults, ShowAndDiagnostic)
{
    const Fault& fault = GetParam();
    std::string file = (std::filesystem::temp_directory_path() / "tubeshow-device-XXXXXX").string();
    const int made = mkstemp(file.data());
    ASSERT_GE(made, 0);
    close(made);
    const std::string device = *fault.device != '\0' ? fault.device : file;
    // A fault that the program ignored would leave the sleeps after it
    // unanswered, the show going on for real: 3 s say so.
    const test::Traced traced =
        test::run_program({device}, {.injections = fault.injections, .deadline = std::chrono::milliseconds(3000)});
    unlink(file.c_str());

    const std::vector<test::Expected> show = test::expected_show_calls(device, 3);
    const auto kept = show.begin() + static_cast<std::ptrdiff_t>(fault.kept);
    std::vector<test::Expected> expected(show.begin(), kept);
    for (const Call& call : fault.instead)
        expected.push_back({call, std::string("at the fault: ") + fault.name});
    if (fault.goes_on) {
        expected.insert(expected.end(), kept + 1, show.end());
        EXPECT_EQ(0, traced.status);
        EXPECT_EQ("", traced.errors);
    } else {
        const std::string size = std::to_string(traced.errors.size());
        expected.push_back({{"write", {"2", quoted_bytes(traced.errors), size}, size}, "at the stop diagnostic"});
        if (fault.closes)
            expected.push_back({{"close", {"3"}, "0"}, "at the close after the stop"});
        expected.push_back({{"exit_group", {"101"}, "?"}, "at the exit"});
        EXPECT_EQ(101, traced.status);
        EXPECT_EQ(fault.second_line + "\n", traced.errors.substr(traced.errors.find('\n') + 1));
    }
    EXPECT_PRED_FORMAT2(test::same_calls, expected, traced.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Show, WriterFaults,
    testing::Values(
        // Interrupted before any byte: the same bytes again, whole.
        Fault{"InterruptedWrite",
              "",
              {"write:error=EINTR:when=1"},
              1,
              {write_of(first_line, "-1 EINTR (Interrupted system call)"), write_of(first_line, "14")},
              true},
        // Partial writes are carried on with the rest, in order.
        Fault{"PartialWrites",
              "",
              {"write:retval=3:when=1..2"},
              1,
              {write_of(first_line, "3"), write_of("let's go!\r\n", "3"), write_of("'s go!\r\n", "8")},
              true},
        // What was accepted before the failure stays written.
        Fault{"DeviceFull", "/dev/full", {}, 1, {write_of(first_line, device_full)}, false, true, os_device_full},
        Fault{"PartialThenDeviceFull",
              "/dev/full",
              {"write:retval=4:when=1"},
              1,
              {write_of(first_line, "4"), write_of("et's go!\r\n", device_full)},
              false,
              true,
              os_device_full},
        // Zero bytes accepted in the middle of a drawing: the stop leaves the
        // terminal in ReGIS, without LEAVE_REGIS.
        Fault{"ZeroInADrawing", "", {"write:retval=0:when=5"}, 9, {write_of("S(E)", "0")}, false, true, write_zero},
        // A sleep that fails otherwise than by a signal stops the show; the
        // exit closes the device.
        Fault{"FailedSleep",
              "",
              {std::string(transcript::sleeps) + ":error=EINVAL:when=1"},
              2,
              {sleep_of(one_second, "-1 EINVAL (Invalid argument)")},
              false,
              false,
              "sleeping failed: Os { code: 22, kind: InvalidInput, message: \"Invalid argument\" }"},
        // A pause of a second cut short by a signal goes on with the time
        // left, 1 ms here, not with its whole duration or its whole seconds
        // again. The next write fails, to end the run: the sleeps after the
        // one cut short are not answered.
        Fault{"SleepCutShort",
              "",
              sleep_cut_short_then_failed_write(),
              2,
              {sleep_of(one_second, "-1 EINTR (Interrupted system call)"), sleep_of("{tv_sec=0, tv_nsec=1000000}", "0"),
               write_of("Who likes terminals?\r\n", "-1 EIO (Input/output error)")},
              false,
              true,
              "writing to the device failed: Os { code: 5, kind: Uncategorized, message: \"Input/output error\" }"}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// A sleep that the program makes fails with EPERM, and so stops the child:
// a pause of zero makes none.
TEST(Pause, ZeroMakesNoCall)
{
    struct Case {
        tubeshow::Duration duration;
        int status;
        std::string second_line;
    };
    const Case cases[] = {
        {{0, 0}, 0, ""},
        {{0, 1},
         101,
         "sleeping failed: Os { code: 1, kind: PermissionDenied, message: \"Operation not permitted\" }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration.nanoseconds);
        const test::Outcome outcome = test::run_forked([&] {
            test::forbid({SYS_nanosleep, SYS_clock_nanosleep});
            tubeshow::pause(c.duration);
        });
        EXPECT_EQ(c.status, outcome.status);
        const std::size_t first_line_end = std::min(outcome.errors.size(), outcome.errors.find('\n') + 1);
        EXPECT_EQ(c.second_line, outcome.errors.substr(first_line_end));
    }
}

namespace {

volatile std::sig_atomic_t alarms = 0;
void count_alarm(int /*signal*/)
{
    alarms = alarms + 1;
}

}  // namespace

// A real pause of a second with a signal every 20 ms, whose handler returns:
// it lasts its whole second in all. One that starts again with its whole
// duration, or its whole seconds, after each signal never ends.
TEST(Pause, LastsItsWholeDurationThroughSignals)
{
    const test::Outcome outcome = test::run_forked(
        [] {
            struct sigaction action = {};
            action.sa_handler = count_alarm;  // no SA_RESTART: the sleep returns EINTR
            sigaction(SIGALRM, &action, nullptr);
            const itimerval every_20_ms{{0, 20'000}, {0, 20'000}};
            setitimer(ITIMER_REAL, &every_20_ms, nullptr);
            const auto start = std::chrono::steady_clock::now();
            tubeshow::pause({1, 0});
            const auto slept = std::chrono::steady_clock::now() - start;
            std::fprintf(stderr, "%lld %d\n",
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slept).count()),
                         static_cast<int>(alarms));
        },
        std::chrono::milliseconds(3000));
    ASSERT_NE(-1, outcome.status) << "the pause of 1 s had not ended after 3 s, with a signal every 20 ms: it starts "
                                     "again after a signal rather than going on with the time left";
    long long milliseconds = 0;
    int signals = 0;
    ASSERT_EQ(2, std::sscanf(outcome.errors.c_str(), "%lld %d", &milliseconds, &signals)) << outcome.errors;
    EXPECT_GE(signals, 20);
    EXPECT_GE(milliseconds, 1000);
    EXPECT_LT(milliseconds, 1500);
}
