// The hex digits, in either case, and what is none.
#include <gtest/gtest.h>

#include "hex.hpp"

TEST(HexDigit, EitherCaseAndNone)
{
    struct Case {
        char c;
        int value;
    };
    const Case cases[] = {
        {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1},
        {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {'x', -1}, {'\0', -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.c + "'");
        EXPECT_EQ(c.value, bytes::hex_digit(c.c));
    }
}
