// What a program asks of the kernel, as strace records it: the one window
// through which the tests and the tools see tubeshow. A run is seen whole,
// from its system calls, so that any way of making the same calls looks the
// same; its sleeps can be answered at once and its calls made to fail by
// strace's own injection, with nothing put into the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace transcript {

// One system call: its name, its arguments and its result as strace shows
// them, except that a string argument is written with quoted_bytes() and two
// calls are named for what the program asked of the C library:
// - openat(AT_FDCWD, path, flags) is open(path, flags);
// - clock_nanosleep(CLOCK_REALTIME, 0, duration, left), which the C library
//   makes for nanosleep, is nanosleep(duration), as is nanosleep(duration, left).
//   The address that receives the time left is not kept.
// A result that strace injected loses its " (INJECTED)". A line of strace's
// that is not a call (a signal, an exit) is a Call named by the whole line,
// without arguments or result.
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

// The bytes of a string argument written by quoted_bytes().
std::string bytes_of(std::string_view quoted);

// The calls in the output of `strace -qq -xx -s 65536 -o FILE PROGRAM ...`
// (strace_words() gives that command), one a line.
std::vector<Call> parse(std::string_view strace_output);

// The calls from the first open of `device` on. Before that open lie the
// loading of the program and the start-up of the C library, which no device
// can see and which change with them; what the program does with the device
// starts there. Empty when the program never opened it.
//
// In a build with AddressSanitizer, whose runtime maps memory for its own
// allocator and its signal stack whenever it needs them, the calls that it
// makes for these (mmap, munmap, madvise, sigaltstack) are left out.
std::vector<Call> from_open(const std::vector<Call>& calls, std::string_view device);

// The command that runs `program` under strace, its transcript written to
// `output`, every sleep answered at once (strace's injection: the program
// asked for it and was told it slept), and each of `injections` added as a
// further -e inject=... (for example "write:error=EIO:when=3"). `output` may
// be /dev/fd/N for a descriptor the command inherits.
std::vector<std::string> strace_words(const std::string& output, const std::vector<std::string>& injections,
                                      const std::vector<std::string>& program);

// One step of a show as the device sees it: the bytes one write(2) gave it,
// or one sleep of the program's.
struct Step {
    enum Kind { write, sleep } kind;
    std::string bytes;
    std::uint64_t nanoseconds = 0;
    bool operator==(const Step&) const = default;
};

// The steps in calls from the open of the device on: each write on the
// device's descriptor with the bytes it accepted, and each sleep with the
// duration asked for.
std::vector<Step> steps_of(const std::vector<Call>& calls_from_open);

// One whole show of `tubeshow` onto /dev/null under strace, its sleeps
// answered at once: its steps, in a fraction of a second. Throws
// std::runtime_error when strace cannot be run or the show does not end with
// status 0.
std::vector<Step> show_steps(const std::string& tubeshow);

}  // namespace transcript
