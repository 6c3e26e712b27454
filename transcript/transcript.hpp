// What a program asks of the kernel, as strace records it: the one window
// through which the tests and the tools see tubeshow. A run is seen whole,
// from its system calls, so that any way of making the same calls looks the
// same; its sleeps can be answered at once and its calls made to fail by
// strace's own injection, with nothing put into the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "steps.hpp"

namespace transcript {

// One system call: its name, its arguments and its result as strace shows
// them, except that a string argument is written with quoted_bytes(). A
// result that strace injected loses its " (INJECTED)" (or " (INJECTED: args,
// retval)"). A line of strace's
// that is not a call (a signal, a death by a signal) is a Call named by the
// whole line, without arguments or result.
struct Call {
    std::string name;
    std::vector<std::string> arguments;
    std::string result;
    bool operator==(const Call&) const = default;
};

// `bytes` between double quotes, as a string argument is written in a Call:
// each double quote with a backslash, any other byte that is not printable
// ASCII, and the backslash, as \xHH.
std::string quoted_bytes(std::string_view bytes);

// The bytes of a string argument written by quoted_bytes(), or of one as
// strace writes it: \xHH, octal \NNN, \t \n \v \f \r, and a backslash before
// any other character for that character.
std::string unquoted_bytes(std::string_view quoted);

// The calls in the output of strace (as run() runs it), one a line, named as
// strace names them.
std::vector<Call> parse(std::string_view strace_output);

// The same calls, each named for what the program asked of the C library:
// - openat(AT_FDCWD, path, flags[, mode]) is open(path, flags[, mode]);
// - clock_nanosleep(CLOCK_REALTIME, 0, duration, left), which the C library
//   makes for nanosleep, is nanosleep(duration), as is nanosleep(duration, left).
//   The address that receives the time left is not kept.
// Each stands where its call stood, so that an index into one is an index
// into the other.
std::vector<Call> as_asked(const std::vector<Call>& calls);

// Where the first open of `device` stands in calls named as_asked():
// calls.size() when the program never opened it.
std::size_t open_of(const std::vector<Call>& calls, std::string_view device);

// The calls from the first open of `device` on, in calls named as_asked().
// Before that open lie the loading of the program and the start-up of the C
// library, which no device can see and which change with them; what the
// program does with the device starts there. Empty when the program never
// opened it.
//
// In a build with AddressSanitizer, whose runtime maps memory for its own
// allocator and its signal stack whenever it needs them, the calls that it
// makes for these (mmap, munmap, madvise, sigaltstack) are left out.
std::vector<Call> from_open(const std::vector<Call>& calls, std::string_view device);

// The system calls that a sleep of the program's can be, for an injection:
// the C library's nanosleep makes clock_nanosleep.
inline constexpr std::string_view sleeps = "clock_nanosleep,nanosleep";

// An injection at the call calls[index], in calls as parse() gives them:
// "SYSCALL:WHAT:when=N", where N counts that system call from the start of
// the run, as strace counts it. WHAT is, for example, "signal=SIGINT".
std::string inject_at(const std::vector<Call>& calls, std::size_t index, std::string_view what);

// The injections that make a sleep of the program's, the nth, end early with
// EINTR and `left` nanoseconds still to sleep, as when a signal whose handler
// returns cuts it short: strace writes the time left where the program asked
// for it.
std::vector<std::string> interrupted_sleep(std::size_t nth, std::uint64_t left);

// How a program is run under strace.
struct Launch {
    // Each added as a further -e inject=... (for example
    // "write:error=EIO:when=3"), after the one that answers every sleep at
    // once. strace keeps one injection for each system call, the last given:
    // one of these for the sleeps takes the place of that answer for all of
    // them.
    std::vector<std::string> injections = {};
    // Runs in the child before strace is started (closing descriptors); the
    // child has standard input, output and error and no other descriptor,
    // and SIGINT and SIGTERM at their default actions.
    std::function<void()> in_child = {};
    // Runs in this process while the program runs, with strace's pid.
    std::function<void(pid_t)> meanwhile = {};
    // strace runs the program as this user (strace -u, as root only).
    std::string user = {};
    // Whatever is still running then is killed, and run() throws.
    std::chrono::milliseconds deadline{10'000};
};

// How a run ended: the exit status (or 128 + the signal; -1 when it was
// killed at its deadline), what it wrote to standard error, and its
// transcript, as parse() gives it.
struct Run {
    int status;
    std::string errors;
    std::vector<Call> calls;
};

// Runs `program` (its path and its arguments) under strace, its transcript
// kept in memory and every sleep answered at once (strace's injection: the
// program asked for it and was told it slept). Throws
// std::runtime_error when strace cannot be run or the run outlives its
// deadline.
Run run(const std::vector<std::string>& program, const Launch& launch = {});

// The steps in calls from the open of the device on: each write on the
// device's descriptor with the bytes it accepted, and each sleep with the
// duration asked for.
play::Steps steps_of(const std::vector<Call>& calls_from_open);

// One whole show of `command` (a tubeshow, or a command that runs one, such
// as qemu-user's) onto /dev/null, its sleeps answered at once: its steps, in
// a fraction of a second. Throws std::runtime_error when strace cannot be run
// or the show does not end with status 0.
play::Steps show_steps(const std::vector<std::string>& command);
play::Steps show_steps(const std::string& tubeshow);

}  // namespace transcript
