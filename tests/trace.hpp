// The program's system calls, as strace records them, and the calls of the
// whole show as the tests expect them.
#pragma once

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace test {

// One system call: its name, its arguments and its result as strace shows
// them, except that a string argument is written with quoted_bytes() and two calls
// are named for what the program asked of the C library:
// - openat(AT_FDCWD, path, flags) is open(path, flags);
// - clock_nanosleep(CLOCK_REALTIME, 0, duration, left), which the C library
//   makes for nanosleep, is nanosleep(duration), as is nanosleep(duration, left).
//   The address that receives the time left is not kept.
// A line of strace's that is not a call (a signal) is a Call named by the
// whole line, without arguments or result.
struct Call {
    std::string name;
    std::vector<std::string> arguments;
    std::string result;
    bool operator==(const Call&) const = default;
};
void PrintTo(const Call& call, std::ostream* out);

// `bytes` between double quotes, as a string argument is written in a Call:
// each double quote with a backslash, any other byte that is not printable
// ASCII, and the backslash, as \xHH.
std::string quoted_bytes(const std::string& bytes);

// The calls in the output of `strace -qq -xx -s 65536 -o FILE PROGRAM ...`,
// from the first open of `device` on. Before that open lie the loading of the
// program and the start-up of the C library and of the C++ runtime, which no
// device can see and which change with them; what the program does with the
// device starts there.
//
// In a build with AddressSanitizer, whose runtime maps memory for its own
// allocator and its signal stack whenever it needs them, the calls that it
// makes for these (mmap, munmap, madvise, sigaltstack) are left out.
std::vector<Call> calls_from_open(const std::string& strace_output, const std::string& device);

// One call as the tests expect it, and where it stands in the show:
// "in scene fly_figure at command text \"S(E)\"".
struct Expected {
    Call call;
    std::string where;
};

// The whole show's calls, from the open of `device` that returns `fd` to the
// exit with status 0: each command text is one write(2) of all its bytes, each
// pause one sleep, the device is closed after the last command text, and
// nothing else comes between.
std::vector<Expected> expected_show_calls(const std::string& device, int fd);

// For EXPECT_PRED_FORMAT2: on a mismatch, the index of the first call that
// differs, where it stands in the show, both calls and the calls before it.
testing::AssertionResult same_calls(const char* expected_expression, const char* actual_expression,
                                    const std::vector<Expected>& expected, const std::vector<Call>& actual);

}  // namespace test
