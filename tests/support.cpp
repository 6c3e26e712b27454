#include "support.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shim_log.hpp"
#include "syscall_shim.hpp"

namespace test {

std::string escaped(const std::string& bytes)
{
    std::string out;
    for (const unsigned char c : bytes) {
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

void PrintTo(const Event& event, std::ostream* out)
{
    if (event.kind == Event::write)
        *out << "write \"" << escaped(event.text) << "\" (" << event.text.size() << " bytes)";
    else
        *out << "pause " << event.nanoseconds / 1'000'000 << " ms";
}

Events& operator+=(Events& events, const Events& more)
{
    events.insert(events.end(), more.begin(), more.end());
    return events;
}

namespace {

void print_around(std::ostream& out, const char* name, const Events& events, std::size_t from, std::size_t to)
{
    out << "\n  " << name << ":";
    for (std::size_t i = from; i < to && i < events.size(); ++i) {
        out << "\n    [" << i << "] ";
        PrintTo(events[i], &out);
    }
    if (to >= events.size())
        out << "\n    (end, " << events.size() << " events)";
}

}  // namespace

testing::AssertionResult same_events(const char* expected_expression, const char* actual_expression,
                                     const Events& expected, const Events& actual)
{
    if (expected == actual)
        return testing::AssertionSuccess();
    const auto differs = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first;
    const auto first = static_cast<std::size_t>(differs - expected.begin());
    const std::size_t from = first < 3 ? 0 : first - 3;
    std::ostringstream out;
    out << expected_expression << " and " << actual_expression << " first differ at event " << first << " of "
        << expected.size() << " and " << actual.size() << ":";
    print_around(out, expected_expression, expected, from, first + 4);
    print_around(out, actual_expression, actual, from, first + 4);
    return testing::AssertionFailure() << out.str();
}

testing::AssertionResult same_bytes(const char* expected_expression, const char* actual_expression,
                                    const std::string& expected, const std::string& actual)
{
    if (expected == actual)
        return testing::AssertionSuccess();
    const auto differs = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first;
    const auto first = static_cast<std::size_t>(differs - expected.begin());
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

Events read_log(int fd)
{
    Events events;
    for (const tools::Call& call : tools::parse_log(tools::read_from_start(fd))) {
        if (call.kind == tools::Call::write)
            events.push_back(W(call.bytes));
        else
            events.push_back({Event::pause, {}, call.seconds * 1'000'000'000 + call.nanoseconds});
    }
    return events;
}

Events record(const std::function<void(int device)>& scene)
{
    const int log = memfd_create("shim-log", MFD_CLOEXEC);
    const int device = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (log < 0 || device < 0)
        throw std::runtime_error("cannot set up a recording");
    shim_log_to(log);
    scene(device);
    shim_log_to(-1);
    close(device);
    Events events = read_log(log);
    close(log);
    return events;
}

Outcome run_forked(const std::function<void()>& body, const std::function<void(pid_t)>& meanwhile)
{
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(errors[1], STDERR_FILENO);
        body();
        _exit(0);
    }
    close(errors[1]);
    if (meanwhile)
        meanwhile(child);
    Outcome outcome{-1, tools::read_to_end(errors[0])};
    close(errors[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

std::uint64_t total_nanoseconds(const Events& events)
{
    std::uint64_t total = 0;
    for (const Event& event : events)
        total += event.nanoseconds;
    return total;
}

std::size_t count(const Events& events, Event::Kind kind)
{
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [kind](const Event& event) { return event.kind == kind; }));
}

std::string bytes_of(const Events& events)
{
    std::string bytes;
    for (const Event& event : events)
        bytes += event.text;
    return bytes;
}

}  // namespace test
