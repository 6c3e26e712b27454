// Which words of the command line the program takes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support.hpp"
#include "utf8.hpp"

// Rows sit in pairs on either side of each limit, so a bound that is off by one fails on one of
// them. E0 A0 80 is U+0800 and passes, while E0 9F BF carries 0x1F << 6 | 0x3F = U+07FF, which two
// bytes can hold, and must fail. A row that fails does not stop the loop, so one run reports all
// the wrong rows.
TEST(Utf8, Words)
{
    struct Case {
        // A view carries its own length, which the last row needs to stop short of its literal's
        // end. The other rows are measured up to the first zero byte, so a word containing one
        // would need its length given too.
        std::string_view word;
        // The answer expected of is_utf8 for the whole word: a single bad sequence makes it false,
        // even after good ASCII as in "tty\xff".
        bool valid;
        // Shown only when the row fails, to name the rule at stake beside the escaped bytes.
        const char* what;
    };
    // clang-format off
    const Case cases[] = {
        {"/dev/ttyACM1",                true,  "ASCII"},
        {"",                            true,  "empty"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e", true, "two, three and four bytes"},
        {"\xed\x9f\xbf\xee\x80\x80",          true,  "U+D7FF and U+E000, around the surrogates"},
        {"\xf4\x8f\xbf\xbf",             true,  "U+10FFFF, the last"},
        {"\x7f",                        true,  "U+007F, the last of one byte"},
        {"\xc2\x80",                    true,  "U+0080, the first of two bytes"},
        {"\xe0\xa0\x80",                true,  "U+0800, the first of three bytes"},
        {"\xf0\x90\x80\x80",             true,  "U+10000, the first of four bytes"},
        {"\xc1\xbf",                    false, "overlong U+007F, two bytes, the largest"},
        {"\xc3",                        false, "truncated"},
        {"a\xe2\x82",                   false, "truncated after its lead byte"},
        {"\xc3(",                       false, "a lead byte followed by ASCII"},
        {"\xc0\xaf",                    false, "overlong \"/\""},
        {"\xe0\x80\xaf",                false, "overlong, three bytes"},
        {"\xe0\x9f\xbf",                false, "overlong, three bytes, the largest"},
        {"\xf0\x8f\xbf\xbf",             false, "overlong, four bytes"},
        {"\xed\xa0\x80",                false, "surrogate U+D800"},
        {"\xed\xbf\xbf",                false, "surrogate U+DFFF"},
        {"\xf4\x90\x80\x80",             false, "above U+10FFFF"},
        {"\x80tty",                     false, "continuation byte without a lead"},
        {"tty\xff",                     false, "never in UTF-8"},
        {"\xc3\xc3",                    false, "a lead byte where its continuation belongs"},
        {"\xe2\x82\xc0",                false, "a lead byte as the last of three"},
        {"\xf8\x90\x80\x80",             false, "F8 as a lead of four bytes"},
        {"\xfc\x84\x80\x80",             false, "FC as a lead of four bytes"},
        // The word ends after its lead byte; the byte behind it would complete it.
        {std::string_view("\xc3\xa9", 1), false, "truncated, with the continuation past its end"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(c.valid, tubeshow::is_utf8(c.word)) << c.what << ": \"" << test::escaped(std::string(c.word)) << "\"";
}
