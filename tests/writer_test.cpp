#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <source_location>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "shim_log.hpp"
#include "support.hpp"
#include "syscall_shim.hpp"
#include "writer.hpp"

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
    std::string bytes = tools::read_from_start(fd);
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

TEST(Emit, EmptyTextMakesNoCall)
{
    // Any write on the device would fail and stop the child with 101.
    Records device;
    const test::Outcome outcome = test::run_forked([&] {
        const long fail[] = {-EIO};
        shim_script_writes(device.device(), fail, 1);
        emit(device.device(), "");
    });
    EXPECT_EQ(0, outcome.status) << outcome.errors;
    EXPECT_EQ(std::vector<std::string>{}, device.received());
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

// Faults the kernel will not make on demand are injected with the syscall shim,
// which is linked ahead of libc into this test and answers write(2) from a
// script: a number n >= 0 lets at most n bytes through, -e fails with errno e.
struct Injected {
    const char* name;
    std::vector<long> script;
    std::vector<std::string> records;  // what reaches the device, write by write
    int status;
    std::string errors;  // after the stop line
};

void PrintTo(const Injected& c, std::ostream* out)
{
    *out << c.name;
}

class EmitInjected : public testing::TestWithParam<Injected> {};

TEST_P(EmitInjected, DeviceAndDiagnostic)
{
    const Injected& c = GetParam();
    Records device;
    const auto where = std::source_location::current();
    const test::Outcome outcome = test::run_forked([&] {
        shim_script_writes(device.device(), c.script.data(), c.script.size());
        emit(device.device(), "P[-410,10]", where);
    });
    EXPECT_EQ(c.records, device.received());
    EXPECT_EQ(c.status, outcome.status);
    EXPECT_EQ(c.errors.empty() ? "" : stop_line(where) + failed + c.errors, outcome.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EmitInjected,
    testing::Values(
        // Interrupted before any byte: the same bytes again, whole.
        Injected{"InterruptedFirst", {-EINTR}, {"P[-410,10]"}, 0, ""},
        // Partial writes are carried on with the rest, in order.
        Injected{"Partial", {3, 4}, {"P[-", "410,", "10]"}, 0, ""},
        Injected{"PartialThenInterrupted", {1, -EINTR, 8}, {"P", "[-410,10", "]"}, 0, ""},
        // Zero bytes accepted: nothing reaches the device, and the program stops.
        Injected{"Zero", {0}, {}, 101, "Error { kind: WriteZero, message: \"failed to write whole buffer\" }\n"},
        // What was accepted before the failure stays written.
        Injected{"PartialThenZero",
                 {4, 0},
                 {"P[-4"},
                 101,
                 "Error { kind: WriteZero, message: \"failed to write whole buffer\" }\n"},
        Injected{"PartialThenIoError",
                 {4, -EIO},
                 {"P[-4"},
                 101,
                 "Os { code: 5, kind: Uncategorized, message: \"Input/output error\" }\n"}),
    [](const testing::TestParamInfo<Injected>& info) { return std::string(info.param.name); });

TEST(Stop, SendsNothingMore)
{
    Records device;
    const auto where = std::source_location::current();
    const test::Outcome outcome = test::run_forked([&] {
        const long zero[] = {0};
        shim_script_writes(device.device(), zero, 1);
        emit(device.device(), "S(E)", where);
        emit(device.device(), "never sent");
    });
    EXPECT_EQ(101, outcome.status);
    EXPECT_EQ(std::vector<std::string>{}, device.received());
}

namespace {

volatile std::sig_atomic_t alarms = 0;
void count_alarm(int /*signal*/)
{
    alarms = alarms + 1;
}

}  // namespace

TEST(Pause, LastsItsWholeDurationThroughSignals)
{
    struct sigaction action {};
    action.sa_handler = count_alarm;  // no SA_RESTART: nanosleep returns EINTR
    struct sigaction previous {};
    ASSERT_EQ(0, sigaction(SIGALRM, &action, &previous));
    alarms = 0;
    const itimerval every_20_ms{{0, 20'000}, {0, 20'000}};
    ASSERT_EQ(0, setitimer(ITIMER_REAL, &every_20_ms, nullptr));

    const auto start = std::chrono::steady_clock::now();
    tubeshow::pause({0, 300'000'000});
    const auto slept = std::chrono::steady_clock::now() - start;

    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GE(alarms, 5);
    EXPECT_GE(slept, std::chrono::milliseconds(300));
    EXPECT_LT(slept, std::chrono::milliseconds(1000));
}

TEST(Pause, ZeroMakesNoCall)
{
    const test::Events events = test::record([](int) { tubeshow::pause({0, 0}); });
    EXPECT_EQ(test::Events{}, events);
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
