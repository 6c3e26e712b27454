#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <source_location>
#include <sys/mman.h>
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

// A device that keeps write boundaries: each write(2) arrives as one record.
struct Records {
    int fds[2]{-1, -1};
    Records()
    {
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
            ADD_FAILURE() << "socketpair failed";
    }
    ~Records()
    {
        for (const int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    int device() const { return fds[0]; }
    // Closes the writing side and returns every record sent.
    std::vector<std::string> received()
    {
        close(fds[0]);
        fds[0] = -1;
        std::vector<std::string> records;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = recv(fds[1], buffer, sizeof buffer, 0)) > 0)
            records.emplace_back(buffer, static_cast<std::size_t>(n));
        return records;
    }
};

std::string stop_line(const std::source_location& where)
{
    return std::string("tubeshow: thread 'main' stopped at ") + where.file_name() + ":" + std::to_string(where.line()) +
           ":" + std::to_string(where.column()) + ":\n";
}

const std::string failed = "writing to the device failed: ";

// What a report hands to its descriptor, read back whole.
std::string reported(const std::function<void(tubeshow::Report&)>& fill)
{
    const int fd = memfd_create("report", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    tubeshow::Report report{fd, 0, {}};
    fill(report);
    tubeshow::finish(report);
    lseek(fd, 0, SEEK_SET);
    std::string bytes = transcript::read_to_end(fd);
    close(fd);
    return bytes;
}

std::string rendered(IoError error)
{
    return reported([&](tubeshow::Report& report) { tubeshow::put_rendered(report, error); });
}

std::string in_quotes(std::string_view text)
{
    return reported([&](tubeshow::Report& report) { tubeshow::put_quoted(report, text); });
}

}  // namespace

TEST(Emit, EachTextIsOneWrite)
{
    Records device;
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
    char file[] = "/tmp/tubeshow-device-XXXXXX";
    const int made = mkstemp(file);
    ASSERT_GE(made, 0);
    close(made);
    const std::string device = *fault.device != '\0' ? fault.device : file;
    const test::Traced traced = test::run_program({device}, {.injections = fault.injections});
    unlink(file);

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

struct Rendering {
    int code;
    const char* expected;
};

TEST(Render, OsErrors)
{
    const Rendering cases[] = {
        {2, "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }"},
        {13, "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }"},
        {21, "Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }"},
        {28, "Os { code: 28, kind: StorageFull, message: \"No space left on device\" }"},
        {5, "Os { code: 5, kind: Uncategorized, message: \"Input/output error\" }"},
        {4, "Os { code: 4, kind: Interrupted, message: \"Interrupted system call\" }"},
        {4242, "Os { code: 4242, kind: Uncategorized, message: \"Unknown error 4242\" }"},
    };
    for (const Rendering& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.expected, rendered(IoError{IoError::os, c.code}));
    }
}

TEST(Render, WriteZero)
{
    EXPECT_EQ("Error { kind: WriteZero, message: \"failed to write whole buffer\" }",
              rendered(IoError{IoError::write_zero, 0}));
}

TEST(Render, KindOfEveryNumberInTheTable)
{
    struct Kind {
        int code;
        const char* name;
    };
    // clang-format off
    const Kind kinds[] = {
        {1, "PermissionDenied"},     {13, "PermissionDenied"},     {2, "NotFound"},
        {4, "Interrupted"},          {7, "ArgumentListTooLong"},   {11, "WouldBlock"},
        {12, "OutOfMemory"},         {16, "ResourceBusy"},         {17, "AlreadyExists"},
        {18, "CrossesDevices"},      {20, "NotADirectory"},        {21, "IsADirectory"},
        {22, "InvalidInput"},        {26, "ExecutableFileBusy"},   {27, "FileTooLarge"},
        {28, "StorageFull"},         {29, "NotSeekable"},          {30, "ReadOnlyFilesystem"},
        {31, "TooManyLinks"},        {32, "BrokenPipe"},           {35, "Deadlock"},
        {36, "InvalidFilename"},     {38, "Unsupported"},          {39, "DirectoryNotEmpty"},
        {40, "FilesystemLoop"},      {98, "AddrInUse"},            {99, "AddrNotAvailable"},
        {100, "NetworkDown"},        {101, "NetworkUnreachable"},  {103, "ConnectionAborted"},
        {104, "ConnectionReset"},    {107, "NotConnected"},        {110, "TimedOut"},
        {111, "ConnectionRefused"},  {113, "HostUnreachable"},     {116, "StaleNetworkFileHandle"},
        {122, "FilesystemQuotaExceeded"},
        // Numbers the table leaves out.
        {3, "Uncategorized"},        {5, "Uncategorized"},         {6, "Uncategorized"},
        {0, "Uncategorized"},        {-1, "Uncategorized"},        {133, "Uncategorized"},
    };
    // clang-format on
    for (const Kind& k : kinds)
        EXPECT_EQ(k.name, tubeshow::kind_name(k.code)) << "error number " << k.code;
}

// No message of the C library holds a double quote or a backslash, so the
// escaping is checked on its own.
TEST(Quote, EscapesQuotesBackslashesAndBytesThatAreNotPrintable)
{
    EXPECT_EQ(R"("No such file or directory")", in_quotes("No such file or directory"));
    EXPECT_EQ(R"("say \"hi\" to C:\\dev")", in_quotes(R"(say "hi" to C:\dev)"));
    EXPECT_EQ(R"("/dev/tty\xffA\x1b\x7f\x0a")", in_quotes("/dev/tty\xff"
                                                          "A\x1b\x7f\n"));
    EXPECT_EQ(R"("\x00\x01\x1f ~\x7f\x80\xfe")", in_quotes(std::string("\0\x01\x1f ~\x7f\x80\xfe", 8)));
    EXPECT_EQ(R"("")", in_quotes(""));
}

// A report reaches its descriptor in one write while it fits the buffer, and
// in pieces of a full buffer each when it does not.
TEST(Report, WritesWholeBuffers)
{
    const std::size_t buffer = sizeof(tubeshow::Report::pending);
    for (const std::size_t length : {std::size_t{1}, buffer - 1, buffer, buffer + 1, 3 * buffer + 17}) {
        SCOPED_TRACE(length);
        Records device;
        tubeshow::Report report{device.device(), 0, {}};
        const std::string text(length, 'x');
        // In uneven pieces, so that the buffer fills in the middle of one.
        for (std::size_t at = 0; at < length; at += 7)
            tubeshow::put(report, std::string_view(text).substr(at, 7));
        tubeshow::finish(report);
        const std::vector<std::string> records = device.received();
        ASSERT_EQ((length + buffer - 1) / buffer, records.size());
        std::string joined;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i + 1 < records.size()) {
                EXPECT_EQ(buffer, records[i].size()) << "record " << i;
            }
            joined += records[i];
        }
        EXPECT_EQ(text, joined);
    }
}

TEST(Report, NothingPendingMakesNoWrite)
{
    Records device;
    tubeshow::Report report{device.device(), 0, {}};
    tubeshow::finish(report);
    EXPECT_EQ(std::vector<std::string>{}, device.received());
}

TEST(Utf8, Words)
{
    struct Case {
        std::string_view word;
        bool valid;
        const char* what;
    };
    // clang-format off
    const Case cases[] = {
        {"/dev/ttyACM1",                true,  "ASCII"},
        {"",                            true,  "empty"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e", true, "two, three and four bytes"},
        {"\xed\x9f\xbf\xee\x80\x80",          true,  "U+D7FF and U+E000, around the surrogates"},
        {"\xf4\x8f\xbf\xbf",             true,  "U+10FFFF, the last"},
        {"\xc3",                        false, "truncated"},
        {"a\xe2\x82",                   false, "truncated after its lead byte"},
        {"\xc3(",                       false, "a lead byte followed by ASCII"},
        {"\xc0\xaf",                    false, "overlong \"/\""},
        {"\xe0\x80\xaf",                false, "overlong, three bytes"},
        {"\xe0\x9f\xbf",                false, "overlong, three bytes, the largest"},
        {"\xf0\x8f\xbf\xbf",             false, "overlong, four bytes"},
        {"\xed\xa0\x80",                false, "surrogate U+D800"},
        {"\xed\xbf\xbf",                false, "surrogate U+DFFF"},
        {"\xf4\x90\x80\x80",             false, "above U+10FFFF"},
        {"\x80tty",                     false, "continuation byte without a lead"},
        {"tty\xff",                     false, "never in UTF-8"},
        {"\xc3\xc3",                    false, "a lead byte where its continuation belongs"},
        {"\xe2\x82\xc0",                false, "a lead byte as the last of three"},
        {"\xf8\x90\x80\x80",             false, "F8 as a lead of four bytes"},
        {"\xfc\x84\x80\x80",             false, "FC as a lead of four bytes"},
        // The word ends after its lead byte; the byte behind it would complete it.
        {std::string_view("\xc3\xa9", 1), false, "truncated, with the continuation past its end"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(c.valid, tubeshow::is_utf8(c.word)) << c.what << ": " << in_quotes(c.word);
}
