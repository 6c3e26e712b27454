// What the tests see of the program: the writes and pauses that reach the
// device, and how a run ends.
#pragma once

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test {

// The framing bytes, spelled out here so that the tests do not take them from
// the program.
inline const std::string enter = "\x1bP1p";
inline const std::string leave = "\x1b\\";

// One write(2) that reached the device with these bytes, or one sleep.
struct Event {
    enum Kind { write, pause } kind;
    std::string text;
    std::uint64_t nanoseconds;
    bool operator==(const Event&) const = default;
};
using Events = std::vector<Event>;

inline Event W(std::string text)
{
    return {Event::write, std::move(text), 0};
}
inline Event P_ms(std::uint64_t milliseconds)
{
    return {Event::pause, {}, milliseconds * 1'000'000};
}

// Control bytes as \xHH, so that a mismatch prints readably.
std::string escaped(const std::string& bytes);
void PrintTo(const Event& event, std::ostream* out);

Events& operator+=(Events& events, const Events& more);

// For EXPECT_PRED_FORMAT2: on a mismatch, the index of the first event that
// differs and a few events on each side around it, rather than two long lists.
// The same for byte streams: the offset of the first byte that differs, with
// the bytes around it on each side.
testing::AssertionResult same_bytes(const char* expected_expression, const char* actual_expression,
                                    const std::string& expected, const std::string& actual);
testing::AssertionResult same_events(const char* expected_expression, const char* actual_expression,
                                     const Events& expected, const Events& actual);

// Reads a log that the syscall shim wrote to `fd` from its start.
Events read_log(int fd);

// Runs `scene` with the shim logging: its writes go to /dev/null, its sleeps are
// skipped, and both are returned in order.
Events record(const std::function<void(int device)>& scene);

// How a run ended: the exit status (or 128 + signal) and standard error.
struct Outcome {
    int status;
    std::string errors;
};

// Runs `body` in a child process with its standard error captured; `meanwhile`,
// when given, runs in this process with the child's pid while the child runs.
Outcome run_forked(const std::function<void()>& body, const std::function<void(pid_t)>& meanwhile = {});

std::uint64_t total_nanoseconds(const Events& events);
std::size_t count(const Events& events, Event::Kind kind);
std::string bytes_of(const Events& events);

}  // namespace test
