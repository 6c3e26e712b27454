// The built program, run as a user runs it.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <pty.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "expected.hpp"
#include "trace.hpp"

namespace fs = std::filesystem;
using namespace test;

namespace {

const std::string program = TUBESHOW_BINARY;

struct Options {
    bool skip_sleeps = false;    // preload the syscall shim, which skips sleeps
    bool as_nobody = false;      // drop to uid and gid 65534 before the exec
    bool new_session = false;    // a session leader with no controlling terminal, as under a service manager
    bool stderr_closed = false;  // start with standard error closed
    std::function<void(pid_t)> meanwhile = {};  // runs here while the program runs
};

struct Ran {
    int status;
    std::string errors;
};

Ran run(const std::string& binary, const std::vector<std::string>& words, Options options = {})
{
    std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    // A build with sanitizers reads its options from the environment.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    if (options.skip_sleeps) {
        environment.push_back(std::string("LD_PRELOAD=") + SHIM_LIBRARY);
        environment.emplace_back("SHIM_SKIP_SLEEPS=1");
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    const Outcome outcome = run_forked(
        [&] {
            if (options.as_nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(125);
            if (options.new_session && setsid() < 0)
                _exit(125);
            if (options.stderr_closed)
                close(STDERR_FILENO);
            execve(binary.c_str(), argv.data(), envp.data());
            _exit(126);
        },
        options.meanwhile);
    return {outcome.status, outcome.errors};
}

// A fresh folder that any user may enter, removed at the end of the test.
class Entry : public testing::Test {
  protected:
    void SetUp() override
    {
        char name[] = "/tmp/tubeshow-entry-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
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
void expect_stop(const Ran& ran, const std::string& second_line)
{
    EXPECT_EQ(101, ran.status);
    static const std::regex first_line("tubeshow: thread 'main' stopped at src/main\\.cpp:[0-9]+:[0-9]+:\n");
    const auto end_of_first = ran.errors.find('\n') + 1;
    EXPECT_TRUE(std::regex_match(ran.errors.substr(0, end_of_first), first_line)) << ran.errors;
    EXPECT_EQ(second_line + "\n", ran.errors.substr(end_of_first));
}

void expect_report(const Ran& ran, const std::string& rendering)
{
    EXPECT_EQ(1, ran.status);
    EXPECT_EQ("Error: " + rendering + "\n", ran.errors);
}

const std::string usage = "usage: tubeshow DEVICE, for example: \"/dev/ttyACM1\"";
const std::string not_found = "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }";

}  // namespace

TEST_F(Entry, WithoutADevicePathStops)
{
    expect_stop(run(program, {}), usage);
    expect_stop(run(program, {"tubeshow"}), usage);
}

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
        expect_report(run(program, {"tubeshow", c.path}), c.rendering);
    }
    EXPECT_FALSE(fs::exists(missing)) << "the program created the missing device";
}

TEST_F(Entry, DeviceWithoutAccessRights)
{
    const std::string copy = dir + "/tubeshow";
    fs::copy_file(program, copy);
    fs::permissions(copy, fs::perms(0755));
    const std::string device = file("tty");
    fs::permissions(device, fs::perms::none);
    const Ran ran = run(copy, {"tubeshow", device}, {.as_nobody = geteuid() == 0});
    if (ran.status == 125)
        GTEST_SKIP() << "cannot drop root's privileges here";
    if (ran.status == 126)
        GTEST_SKIP() << "cannot run a program from " << dir;
    if (geteuid() != 0 && access(device.c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user may write to any file";
    expect_report(ran, "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }");
}

// A word that is not UTF-8 stops the program before anything is opened: the
// device is an existing file that would receive the show. Which words are UTF-8
// is the table of Utf8.Words.
TEST_F(Entry, WordsThatAreNotUtf8Stop)
{
    const std::string device = file("tty\xc3(");
    expect_stop(run(program, {"tubeshow", device}), "the device path is not valid UTF-8: \"" + dir + "/tty\\xc3(\"");
    EXPECT_EQ("", contents(device));
    const std::string tty = file("tty");
    expect_stop(run(program, {"tube\xffshow", tty}), R"(the program name is not valid UTF-8: "tube\xffshow")");
    EXPECT_EQ("", contents(tty));
}

TEST_F(Entry, RegularFileIsOverwrittenFromItsStartNotTruncated)
{
    const std::string show = bytes_of(expected_whole_show());
    const std::string before(show.size() + 1000, '#');
    const std::string device = file("tty", before);
    EXPECT_EQ(0, run(program, {"tubeshow", device}, {.skip_sleeps = true}).status);
    EXPECT_PRED_FORMAT2(same_bytes, show + std::string(1000, '#'), contents(device));
}

namespace {

bool have_strace()
{
    return system("strace -V >/dev/null 2>&1") == 0;
}

struct Traced {
    Ran ran;
    std::vector<Call> calls;  // from the open of the device on
};

// The program with `arguments` after its name, under strace, which answers its
// sleeps at once: a whole show takes a fraction of a second.
Traced trace(const std::string& dir, const std::vector<std::string>& arguments, Options options = {})
{
    const std::string output = dir + "/trace";
    std::vector<std::string> words{
        "strace", "-o", output, "-qq", "-xx", "-s", "65536", "-e", "inject=clock_nanosleep,nanosleep:retval=0",
        program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    Traced traced{run("/usr/bin/strace", words, std::move(options)), {}};
    std::ifstream in(output, std::ios::binary);
    std::ostringstream lines;
    lines << in.rdbuf();
    traced.calls = transcript::from_open(transcript::as_asked(transcript::parse(lines.str())), arguments.at(0));
    return traced;
}

const std::string device_full =
    "writing to the device failed: Os { code: 28, kind: StorageFull, message: \"No space left on device\" }";

}  // namespace

// Every system call of the show, from the open of the device to the exit: the
// open with its flags, each command text in one write of all its bytes, each
// pause in one sleep of its duration, the close after the last command text,
// and nothing else in between, such as a call that reads or sets the line's
// settings or waits for it to drain. Words after the device path are ignored,
// even when they are not UTF-8.
TEST_F(Entry, PlaysTheShowCallForCall)
{
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    const std::string device = file("tty");
    const std::vector<std::string> command_lines[] = {{device}, {device, "\xff\xfe", "--help"}};
    for (const std::vector<std::string>& arguments : command_lines) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Traced traced = trace(dir, arguments);
        EXPECT_EQ(0, traced.ran.status);
        EXPECT_EQ("", traced.ran.errors);
        ASSERT_FALSE(traced.calls.empty()) << "no open of " << device;
        // The descriptor's number depends on what the test runner left open.
        const int fd = std::stoi(traced.calls[0].result);
        EXPECT_GT(fd, STDERR_FILENO);
        EXPECT_PRED_FORMAT2(same_calls, expected_show_calls(device, fd), traced.calls);
    }
}

// After a failed write nothing more on the device but its close; the stop
// diagnostic goes to standard error in one write.
TEST_F(Entry, FailedWriteStopsAndClosesTheDevice)
{
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    const Traced traced = trace(dir, {"/dev/full"});
    EXPECT_EQ(101, traced.ran.status);
    const std::string& errors = traced.ran.errors;
    EXPECT_EQ(device_full + "\n", errors.substr(errors.find('\n') + 1));
    ASSERT_FALSE(traced.calls.empty()) << "no open of /dev/full";
    const std::string fd = traced.calls[0].result;
    const std::string size = std::to_string(errors.size());
    const std::vector<Expected> expected{
        {{"open", {quoted_bytes("/dev/full"), "O_RDWR|O_NOCTTY|O_CLOEXEC"}, fd}, "at the open"},
        {{"write", {fd, quoted_bytes("Yo let's go!\r\n"), "14"}, "-1 ENOSPC (No space left on device)"},
         "at the first command text"},
        {{"write", {"2", quoted_bytes(errors), size}, size}, "at the stop diagnostic"},
        {{"close", {fd}, "0"}, "at the close"},
        {{"exit_group", {"101"}, "?"}, "at the exit"},
    };
    EXPECT_PRED_FORMAT2(same_calls, expected, traced.calls);
}

// Started with standard error closed, the open takes descriptor 2. The stop
// diagnostic must not reach the device: it is written to descriptor 2 alone,
// where nothing is open any more, and the device (/dev/full, which fails every
// write with ENOSPC) sees no write but that of the show's first command text.
TEST_F(Entry, WithStandardErrorClosedTheDiagnosticMissesTheDevice)
{
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    const Traced traced = trace(dir, {"/dev/full"}, {.stderr_closed = true});
    EXPECT_EQ(101, traced.ran.status);
    // write(2) and its kin: writev, pwrite64, pwritev.
    std::vector<Call> writes;
    std::copy_if(traced.calls.begin(), traced.calls.end(), std::back_inserter(writes),
                 [](const Call& call) { return call.name.find("write") != std::string::npos; });
    ASSERT_EQ(2u, writes.size()) << testing::PrintToString(traced.calls);
    EXPECT_EQ("write", writes[0].name);
    EXPECT_EQ("write", writes[1].name);
    ASSERT_EQ(3u, writes[0].arguments.size());
    EXPECT_NE("2", writes[0].arguments[0]);
    EXPECT_EQ(quoted_bytes("Yo let's go!\r\n"), writes[0].arguments[1]);
    EXPECT_EQ("-1 ENOSPC (No space left on device)", writes[0].result);
    ASSERT_EQ(3u, writes[1].arguments.size());
    EXPECT_EQ("2", writes[1].arguments[0]);
    const std::string& diagnostic = writes[1].arguments[1];
    const std::string start = quoted_bytes("tubeshow: thread 'main' stopped at src/");
    const std::string end = quoted_bytes(":\n" + device_full + "\n");
    EXPECT_TRUE(diagnostic.starts_with(start.substr(0, start.size() - 1)) && diagnostic.ends_with(end.substr(1)))
        << diagnostic;
    EXPECT_EQ("-1 EBADF (Bad file descriptor)", writes[1].result);
}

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

    // Hangs up once the program (not the child before its exec, which still
    // holds the test's descriptors) has the line open.
    auto hang_up = [&](pid_t child) {
        const std::string proc = "/proc/" + std::to_string(child);
        const fs::path binary = fs::canonical(program);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (bool open = false; !open && std::chrono::steady_clock::now() < deadline;) {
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
    const Ran ran = run(program, {"tubeshow", path}, {.new_session = true, .meanwhile = hang_up});
    EXPECT_EQ(101, ran.status) << "129 is death by SIGHUP";
    EXPECT_EQ("writing to the device failed: Os { code: 5, kind: Uncategorized, message: \"Input/output error\" }\n",
              ran.errors.substr(ran.errors.find('\n') + 1));
}
