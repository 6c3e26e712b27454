// The calls of the whole show as the tests expect them, against the
// program's system calls as strace records them.
#pragma once

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "transcript.hpp"

namespace transcript {
void PrintTo(const Call& call, std::ostream* out);
}

namespace test {

using transcript::Call;
using transcript::quoted_bytes;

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
