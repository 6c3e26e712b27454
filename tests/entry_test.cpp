// The built program, run as a user runs it, under strace with its sleeps
// answered at once.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "expected.hpp"
#include "trace.hpp"

namespace fs = std::filesystem;
using namespace test;

namespace {

const std::string program = TUBESHOW_BINARY;

// A fresh folder that any user may enter, removed at the end of the test.
class Entry : public testing::Test {
  protected:
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "tubeshow-entry-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(name.data()));
        dir = name;
        fs::permissions(dir, fs::perms(0755));
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file(const std::string& name, const std::string& content = "")
    {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::string dir;
};

// The stop names its place in the program's source on its first line.
void expect_stop(const Traced& ran, const std::string& second_line)
{
    EXPECT_EQ(101, ran.status);
    static const std::regex first_line("tubeshow: thread 'main' stopped at src/main\\.cpp:[0-9]+:[0-9]+:\n");
    const auto end_of_first = ran.errors.find('\n') + 1;
    EXPECT_TRUE(std::regex_match(ran.errors.substr(0, end_of_first), first_line)) << ran.errors;
    EXPECT_EQ(second_line + "\n", ran.errors.substr(end_of_first));
}

void expect_report(const Traced& ran, const std::string& rendering)
{
    EXPECT_EQ(1, ran.status);
    EXPECT_EQ("Error: " + rendering + "\n", ran.errors);
}

const std::string usage = "usage: tubeshow DEVICE, for example: \"/dev/ttyACM1\"";
const std::string not_found = "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }";

}  // namespace

TEST_F(Entry, WithoutADevicePathStops)
{
    expect_stop(run_with_words({}), usage);
    expect_stop(run_with_words({"tubeshow"}), usage);
}

// Nothing is created: O_CREAT would make the missing device and play the
// show into it.
TEST_F(Entry, OpenFailuresAreReported)
{
    file("plain");
    const std::string missing = dir + "/ttyACM1";
    struct Case {
        std::string path;
        std::string rendering;
    };
    const Case cases[] = {
        {"", not_found},
        {missing, not_found},
        {dir + "/\xc3\xa9\xf0\x9d\x84\x9e", not_found},  // UTF-8 beyond ASCII is a path like any other
        {dir, "Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }"},
        {dir + "/plain/tty", "Os { code: 20, kind: NotADirectory, message: \"Not a directory\" }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        expect_report(run_program({c.path}), c.rendering);
        EXPECT_FALSE(fs::exists(missing)) << "the program created the missing device";
    }
}

TEST_F(Entry, DeviceWithoutAccessRights)
{
    // A copy that any user can run, wherever the build is.
    const std::string copy = dir + "/tubeshow";
    fs::copy_file(program, copy);
    fs::permissions(copy, fs::perms(0755));
    const std::string device = file("tty");
    fs::permissions(device, fs::perms::none);
    if (geteuid() != 0 && access(device.c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user may write to any file";
    const Traced ran = run_program({device}, {.user = geteuid() == 0 ? "nobody" : ""}, copy);
    expect_report(ran, "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }");
}

// A word that is not UTF-8 stops the program before anything is opened: the
// device is an existing file that would receive the show. Which words are UTF-8
// is the table of Utf8.Words.
TEST_F(Entry, WordsThatAreNotUtf8Stop)
{
    const std::string device = file("tty\xc3(");
    const Traced path = run_program({device});
    expect_stop(path, "the device path is not valid UTF-8: \"" + dir + "/tty\\xc3(\"");
    EXPECT_EQ(std::vector<Call>{}, path.calls) << "the device was opened";
    const std::string tty = file("tty");
    const Traced name = run_with_words({"tube\xffshow", tty});
    expect_stop(name, R"(the program name is not valid UTF-8: "tube\xffshow")");
    EXPECT_EQ(std::vector<Call>{}, name.calls) << "the device was opened";
    EXPECT_EQ("", contents(device));
    EXPECT_EQ("", contents(tty));
}

TEST_F(Entry, RegularFileIsOverwrittenFromItsStartNotTruncated)
{
    const std::string show = written_bytes(expected_whole_show());
    const std::string before(show.size() + 1000, '#');
    const std::string device = file("tty", before);
    EXPECT_EQ(0, run_program({device}).status);
    EXPECT_PRED_FORMAT2(same_bytes, show + std::string(1000, '#'), contents(device));
}

// Every system call of the show, from the open of the device to the exit: the
// open with its flags, each command text in one write of all its bytes, each
// pause in one sleep of its duration, the close after the last command text,
// and nothing else in between, such as a call that reads or sets the line's
// settings or waits for it to drain. Words after the device path are ignored,
// even when they are not UTF-8.
TEST_F(Entry, PlaysTheShowCallForCall)
{
    const std::string device = file("tty");
    const std::vector<std::string> command_lines[] = {{device}, {device, "\xff\xfe", "--help"}};
    for (const std::vector<std::string>& arguments : command_lines) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Traced traced = run_program(arguments);
        EXPECT_EQ(0, traced.status);
        EXPECT_EQ("", traced.errors);
        // The program has standard input, output and error and nothing else.
        EXPECT_PRED_FORMAT2(same_calls, expected_show_calls(device, 3), traced.calls);
    }
}

// Started with standard error closed, and standard input too, the open takes
// descriptor 2 or 0. The device moves to 3, so that the stop diagnostic
// cannot reach it: it goes to descriptor 2 alone, where nothing is open, and
// the device (/dev/full, which fails every write with ENOSPC) sees no write
// but that of the show's first command text.
TEST_F(Entry, StandardDescriptorsClosedLeaveTheDeviceAbove)
{
    struct Case {
        const char* what;
        std::vector<int> closed;
        std::string opened;  // the descriptor that the open returns
    };
    const Case cases[] = {
        {"standard error", {2}, "2"},
        {"standard input and error", {0, 2}, "0"},
        {"all three", {0, 1, 2}, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto close_them = [&] {
            for (const int fd : c.closed)
                close(fd);
        };
        const Traced traced = run_program({"/dev/full"}, {.in_child = close_them});
        EXPECT_EQ(101, traced.status);
        ASSERT_GE(traced.calls.size(), 5u) << testing::PrintToString(traced.calls);
        const Call& diagnostic = traced.calls[4];
        ASSERT_EQ(3u, diagnostic.arguments.size()) << testing::PrintToString(diagnostic);
        const std::string start = quoted_bytes("tubeshow: thread 'main' stopped at src/");
        const std::string end = quoted_bytes(
            ":\nwriting to the device failed: Os { code: 28, kind: StorageFull, message: \"No space left on device\" "
            "}\n");
        EXPECT_TRUE(diagnostic.arguments[1].starts_with(start.substr(0, start.size() - 1)) &&
                    diagnostic.arguments[1].ends_with(end.substr(1)))
            << diagnostic.arguments[1];
        const std::vector<Expected> expected{
            {{"open", {quoted_bytes("/dev/full"), "O_RDWR|O_NOCTTY|O_CLOEXEC"}, c.opened}, "at the open"},
            {{"fcntl", {c.opened, "F_DUPFD_CLOEXEC", "3"}, "3"}, "at the move"},
            {{"close", {c.opened}, "0"}, "at the move"},
            {{"write", {"3", quoted_bytes("Yo let's go!\r\n"), "14"}, "-1 ENOSPC (No space left on device)"},
             "at the first command text"},
            {{"write", {"2", diagnostic.arguments[1], diagnostic.arguments[2]}, "-1 EBADF (Bad file descriptor)"},
             "at the stop diagnostic"},
            {{"close", {"3"}, "0"}, "at the close"},
            {{"exit_group", {"101"}, "?"}, "at the exit"},
        };
        EXPECT_PRED_FORMAT2(same_calls, expected, traced.calls);
    }
}

// SIGINT (Ctrl-C) and SIGTERM end the program by their default action,
// wherever they come: at the open of the device and during the show. strace
// delivers the signal as the call is made, which still goes through.
TEST_F(Entry, InterruptAndTerminationEndTheProgram)
{
    // Where in the transcript the device is opened.
    const Traced first = run_program({"/dev/full"});
    const std::size_t open = transcript::open_of(transcript::as_asked(first.all), "/dev/full");
    ASSERT_LT(open, first.all.size()) << "no open of /dev/full";
    struct Case {
        const char* what;
        int signal;
        std::string injection;
        std::string received;  // what the device holds then
    };
    const Case cases[] = {
        {"SIGINT at the open", SIGINT, transcript::inject_at(first.all, open, "signal=SIGINT"), ""},
        {"SIGTERM at the open", SIGTERM, transcript::inject_at(first.all, open, "signal=SIGTERM"), ""},
        {"SIGINT at the third write", SIGINT, "write:signal=SIGINT:when=3",
         "Yo let's go!\r\nWho likes terminals?\r\nOld-fashioned trash?\r\n"},
        {"SIGTERM at the first sleep", SIGTERM, std::string(transcript::sleeps) + ":signal=SIGTERM:when=1",
         "Yo let's go!\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string device = file("tty");
        // A signal that the program ignored would leave the sleeps after the
        // first one unanswered: the show would go on for real.
        const Traced traced =
            run_program({device}, {.injections = {c.injection}, .deadline = std::chrono::milliseconds(3000)});
        EXPECT_EQ(128 + c.signal, traced.status);
        EXPECT_EQ("", traced.errors);
        EXPECT_PRED_FORMAT2(same_bytes, c.received, contents(device));
    }
}

namespace {

// The pid of the process that strace (`tracer`) runs.
pid_t tracee_of(pid_t tracer)
{
    const std::string path = "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
    pid_t pid = 0;
    std::ifstream(path) >> pid;
    return pid;
}

}  // namespace

// A session leader without a controlling terminal (as under a service manager)
// whose line hangs up mid-show: the write fails and the program stops as it
// should, rather than dying of SIGHUP. The line is a pseudo-terminal with XOFF
// standing, so that the program is held in its first write; closing the master
// side is the hangup, as when the adapter is unplugged.
TEST_F(Entry, HangupOfTheLineStopsASessionLeader)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    termios line{};
    ASSERT_EQ(0, tcgetattr(slave, &line));  // with the default XOFF and XON characters
    cfmakeraw(&line);
    line.c_iflag |= IXON;
    ASSERT_EQ(0, tcsetattr(slave, TCSANOW, &line));
    // Both ends stay with the test until the hangup; the program opens the line by its name.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    const std::string path = ptsname(master);
    const char xoff = '\x13';
    ASSERT_EQ(1, write(master, &xoff, 1));

    // Hangs up once the program has the line open.
    auto hang_up = [&](pid_t tracer) {
        const fs::path binary = fs::canonical(program);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (bool open = false; !open && std::chrono::steady_clock::now() < deadline;) {
            const std::string proc = "/proc/" + std::to_string(tracee_of(tracer));
            std::error_code error;
            if (fs::read_symlink(proc + "/exe", error) == binary)
                for (const auto& entry : fs::directory_iterator(proc + "/fd", error))
                    open = open || fs::read_symlink(entry.path(), error) == path;
            if (!open)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        close(master);
        close(slave);
    };
    const Traced ran = run_with_words({"tubeshow", path}, {.meanwhile = hang_up});
    EXPECT_EQ(101, ran.status) << "129 is death by SIGHUP";
    EXPECT_EQ("writing to the device failed: Os { code: 5, kind: Uncategorized, message: \"Input/output error\" }\n",
              ran.errors.substr(ran.errors.find('\n') + 1));
}
