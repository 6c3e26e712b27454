/*
 * Runs programs and functions in child processes and turns what they did into values that a test
 * can compare and print. The two run functions differ only in how they build the command line;
 * both pass through one helper, which keeps the full transcript and cuts from it the part that
 * concerns the device. The rest captures single writes through a socket pair, blocks chosen system
 * calls, and formats byte strings for failure messages.
 */
#include "support.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test {

std::string escaped(const std::string& bytes)
{
    std::string out;
    // Unsigned, so that a byte such as 0xff prints as \xff and is not sign-extended to eight
    // digits.
    for (const unsigned char c : bytes) {
        // The backslash is escaped too, so that literal text which looks like \x1b cannot be
        // mistaken for the control byte.
        if (c < 0x20 || c > 0x7e || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

Events& operator+=(Events& events, const Events& more)
{
    events.insert(events.end(), more.begin(), more.end());
    return events;
}

testing::AssertionResult same_bytes(const char* expected_expression, const char* actual_expression,
                                    const std::string& expected, const std::string& actual)
{
    if (expected == actual)
        return testing::AssertionSuccess();
    // When one string is a prefix of the other, this stops at the end of the shorter one.
    const auto differs = std::ranges::mismatch(expected, actual).in1;
    const auto first = static_cast<std::size_t>(differs - expected.begin());
    // Up to 40 bytes before the difference and 40 from it on: a difference at byte 100 shows bytes
    // 60 to 139, one at byte 10 shows 0 to 49.
    const std::size_t from = first < 40 ? 0 : first - 40;
    auto around = [&](const std::string& bytes) {
        return from >= bytes.size() ? std::string() : escaped(bytes.substr(from, first + 40 - from));
    };
    return testing::AssertionFailure() << expected_expression << " and " << actual_expression
                                       << " first differ at byte " << first << " of " << expected.size() << " and "
                                       << actual.size() << "; from byte " << from << ":\n  " << expected_expression
                                       << ": \"" << around(expected) << "\"\n  " << actual_expression << ": \""
                                       << around(actual) << "\"";
}

namespace {

Traced traced(const std::vector<std::string>& command, const std::string& device, const transcript::Launch& launch)
{
    // Status -1 and empty lists are what the caller gets if the run throws; the test is marked
    // failed but goes on.
    Traced traced{-1, {}, {}, {}};
    try {
        transcript::Run ran = transcript::run(command, launch);
        traced = {ran.status, std::move(ran.errors), std::move(ran.calls), {}};
    } catch (const std::runtime_error& e) {
        ADD_FAILURE() << e.what();
        return traced;
    }
    // Without a device name there is no open to start from, so calls stays empty while all still
    // holds everything.
    if (!device.empty())
        traced.calls = transcript::from_open(transcript::as_asked(traced.all), device);
    return traced;
}

}  // namespace

Traced run_program(const std::vector<std::string>& arguments, const transcript::Launch& launch,
                   const std::string& binary)
{
    std::vector<std::string> command{binary.empty() ? TUBESHOW_BINARY : binary};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return traced(command, arguments.empty() ? "" : arguments[0], launch);
}

Traced run_with_words(const std::vector<std::string>& words, const transcript::Launch& launch)
{
    std::vector<std::string> command{EXEC_WORDS, TUBESHOW_BINARY};
    command.insert(command.end(), words.begin(), words.end());
    // The first word is the program's own name, so the device is the second, unlike in
    // run_program.
    return traced(command, words.size() < 2 ? "" : words[1], launch);
}

Records::Records()
{
    // SOCK_SEQPACKET keeps message boundaries, which a stream socket would merge.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        ADD_FAILURE() << "socketpair failed";
}

Records::~Records()
{
    for (const int fd : fds)
        if (fd >= 0)
            close(fd);
}

std::vector<std::string> Records::received()
{
    // Closed before reading, so that recv returns 0 once the queue is empty instead of waiting for
    // more; the -1 keeps the destructor from closing the descriptor again.
    close(fds[0]);
    fds[0] = -1;
    std::vector<std::string> records;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = recv(fds[1], buffer, sizeof buffer, 0)) > 0)
        records.emplace_back(buffer, static_cast<std::size_t>(n));
    return records;
}

Outcome run_forked(const std::function<void()>& body, std::chrono::milliseconds deadline)
{
    return play::run_child(body, {}, deadline);
}

void forbid(std::initializer_list<long> calls)
{
    // The child makes only this architecture's calls, so the filter looks at
    // the number alone.
    std::vector<sock_filter> filter{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (const long call : calls) {
        // On a match the jump offset 0 falls into the EPERM return; otherwise offset 1 skips it to
        // the next test. Two calls thus give six instructions: the load, two pairs and the final
        // allow.
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // The kernel lets an unprivileged process install a filter only after no_new_privs is set, so
    // the order matters. Neither can be undone, hence the use in a child.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        throw std::runtime_error("cannot install a seccomp filter");
}

std::size_t count(const Events& events, Event::Kind kind)
{
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [kind](const Event& event) { return event.kind == kind; }));
}

}  // namespace test

namespace play {

void PrintTo(const Step& step, std::ostream* out)
{
    if (step.kind == Step::write)
        *out << "write \"" << test::escaped(step.bytes) << "\" (" << step.bytes.size() << " bytes)";
    else
        *out << "pause " << step.nanoseconds / 1'000'000 << " ms";
}

}  // namespace play
