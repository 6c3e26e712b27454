// What the tests see of the program: the writes and pauses that reach the
// device, and how a run ends, through its transcript.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

#include "controls.hpp"
#include "process.hpp"
#include "sandbox.hpp"
#include "transcript.hpp"

namespace test {

// The framing bytes, spelled out here so that the tests do not take them from
// the program.
inline const std::string enter = bytes::DCS + std::string("1p");
inline const std::string leave = bytes::ST;

// One write(2) that reached the device with these bytes, or one sleep.
using Event = play::Step;
using Events = play::Steps;
using play::total_nanoseconds;
using play::written_bytes;

inline Event W(std::string text)
{
    return play::write_of(std::move(text));
}
inline Event P_ms(std::uint64_t milliseconds)
{
    return play::sleep_of(milliseconds * 1'000'000);
}

// Control bytes as \xHH, so that a mismatch prints readably.
std::string escaped(const std::string& bytes);

Events& operator+=(Events& events, const Events& more);

// For EXPECT_PRED_FORMAT2: on a mismatch of two byte streams, the offset of
// the first byte that differs, with the bytes around it on each side, rather
// than two long strings.
testing::AssertionResult same_bytes(const char* expected_expression, const char* actual_expression,
                                    const std::string& expected, const std::string& actual);

// A run of tubeshow under strace, its sleeps answered at once: how it ended,
// its transcript as strace names the calls (for transcript::inject_at), and
// its calls from the open of the device on, named as the program asked them.
struct Traced {
    int status;
    std::string errors;
    std::vector<transcript::Call> all;
    std::vector<transcript::Call> calls;
};

// tubeshow (or `binary`) with `arguments` after its path; the first argument
// is the device. A run that outlives its deadline fails the test.
Traced run_program(const std::vector<std::string>& arguments, const transcript::Launch& launch = {},
                   const std::string& binary = "");

// tubeshow started with exactly `words` as its command line (none at all
// when there are none), as a session leader without a controlling terminal;
// the second word is the device.
Traced run_with_words(const std::vector<std::string>& words, const transcript::Launch& launch = {});

// A device that keeps write boundaries: each write(2) arrives as one record.
struct Records {
    int fds[2]{-1, -1};
    Records();
    ~Records();
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;
    int device() const { return fds[0]; }
    // Closes the writing side and returns every record sent.
    std::vector<std::string> received();
};

// How a function run in a child process ended: the exit status (or 128 +
// signal; -1 when it had not ended by its deadline and was killed) and
// standard error.
using Outcome = play::Ended;

// Runs `body` in a child process with its standard error captured.
Outcome run_forked(const std::function<void()>& body,
                   std::chrono::milliseconds deadline = std::chrono::milliseconds(10'000));

// In a child process: from here on, each of `calls` (system call numbers)
// fails with EPERM, as the kernel's seccomp filter makes it.
void forbid(std::initializer_list<long> calls);

std::size_t count(const Events& events, Event::Kind kind);

}  // namespace test

namespace play {
// A step as the tests print it: where GoogleTest looks for it, beside the type.
void PrintTo(const Step& step, std::ostream* out);
}  // namespace play
