// The control bytes by their names, and sequences joined from them, against
// their bytes written out here by hand.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "controls.hpp"

TEST(Controls, AreTheirBytes)
{
    EXPECT_EQ('\x1b', bytes::ESC);
    EXPECT_EQ('\x07', bytes::BEL);
    EXPECT_EQ("\x1b[", std::string_view(bytes::CSI));
    EXPECT_EQ("\x1bP", std::string_view(bytes::DCS));
    EXPECT_EQ("\x1b]", std::string_view(bytes::OSC));
    EXPECT_EQ("\x1b_", std::string_view(bytes::APC));
    EXPECT_EQ("\x1b\\", std::string_view(bytes::ST));
}

// A joined sequence is its parts' bytes one after the other, without their
// ends, a NUL inside a part kept and none after the last.
TEST(Controls, JoinedSequenceIsItsPartsInOrder)
{
    constexpr auto query = bytes::join(bytes::APC, "Gi=31;OK", bytes::ST);
    EXPECT_EQ(std::string_view("\x1b_Gi=31;OK\x1b\\"), query.view());
    constexpr auto one = bytes::join(bytes::CSI);
    EXPECT_EQ(std::string_view("\x1b["), one.view());
    constexpr auto with_nul = bytes::join("a\0b", bytes::ST);
    EXPECT_EQ(std::string_view("a\0b\x1b\\", 5), with_nul.view());
    std::string text = "x";
    text += query;
    EXPECT_EQ("x\x1b_Gi=31;OK\x1b\\", text);
}
