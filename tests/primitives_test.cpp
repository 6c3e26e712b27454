// The command texts of text_at, v3 and fancy, built as plain functions; how
// they go to the device, in which order and framing, is the whole show's
// transcript test.
#include <gtest/gtest.h>

#include <limits>
#include <string_view>

#include "primitives.hpp"
#include "support.hpp"

using namespace test;

constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();

namespace {

// A text with its length as the design gives it, so that a slip in the
// hand-written text shows as well.
struct Written {
    std::string_view text;
    std::size_t length;
};

void expect_text(const Written& expected, std::string_view built)
{
    EXPECT_EQ(expected.length, expected.text.size()) << escaped(std::string(expected.text));
    EXPECT_EQ(expected.text, built) << escaped(std::string(built));
}

}  // namespace

TEST(TextAt, Texts)
{
    struct Case {
        const char* what;
        tubeshow::Message message;
        std::int64_t x;
        std::int64_t y;  // of the band; the text stands 5 lower
        Written band;
        Written position;
        Written text;
    };
    // clang-format off
    const Case cases[] = {
        {"first frame of the first message, negative x", "Hey Brightharbour!", -410, 5,
         {"P[0,5]V(W(S1))(B)[+800,][,+36][-800,](E)", 40},
         {"P[-410,10]", 10},
         {"W(I(W))T(S02)\"Hey Brightharbour!\"", 33}},
        {"last frame of the first message", "Hey Brightharbour!", 10, 5,
         {"P[0,5]V(W(S1))(B)[+800,][,+36][-800,](E)", 40},
         {"P[10,10]", 8},
         {"W(I(W))T(S02)\"Hey Brightharbour!\"", 33}},
        {"y = 0", "Is this the future?", 10, 0,
         {"P[0,0]V(W(S1))(B)[+800,][,+36][-800,](E)", 40},
         {"P[10,5]", 7},
         {"W(I(W))T(S02)\"Is this the future?\"", 34}},
        {"x = 0, without a sign; three-digit y", "Get a VT340!", 0, 435,
         {"P[0,435]V(W(S1))(B)[+800,][,+36][-800,](E)", 42},
         {"P[0,440]", 8},
         {"W(I(W))T(S02)\"Get a VT340!\"", 27}},
        {"empty message", "", -10, 40,
         {"P[0,40]V(W(S1))(B)[+800,][,+36][-800,](E)", 41},
         {"P[-10,45]", 9},
         {"W(I(W))T(S02)\"\"", 15}},
        // The longest texts that text_at can build: numbers of 20 characters
        // and a message of the most bytes it takes.
        {"the extremes of the coordinates", "Terminal graphics started in the 60ies...", least, most - 5,
         {"P[0,9223372036854775802]V(W(S1))(B)[+800,][,+36][-800,](E)", 58},
         {"P[-9223372036854775808,9223372036854775807]", 43},
         {"W(I(W))T(S02)\"Terminal graphics started in the 60ies...\"", 56}},
        {"a message of the most bytes", "123456789 123456789 123456789 123456789 123456789 123456789 123456789 123456789 1",
         10, 5,
         {"P[0,5]V(W(S1))(B)[+800,][,+36][-800,](E)", 40},
         {"P[10,10]", 8},
         {"W(I(W))T(S02)\"123456789 123456789 123456789 123456789 123456789 123456789 123456789 123456789 1\"", 96}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_text(c.band, tubeshow::band_text(c.y));
        expect_text(c.position, tubeshow::position_text(c.x, c.y + 5));
        expect_text(c.text, tubeshow::message_text(c.message));
    }
}

TEST(V3, Texts)
{
    struct Case {
        std::int64_t dx;
        std::int64_t dy;
        Written text;
    };
    // clang-format off
    const Case cases[] = {
        {1, 1, {"[+3,+3]", 7}},       {0, -14, {"[+0,-42]", 8}}, {-22, -9, {"[-66,-27]", 9}},
        {45, 17, {"[+135,+51]", 10}}, {-1, -1, {"[-3,-3]", 7}},  {0, 18, {"[+0,+54]", 8}},
        {5, 0, {"[+15,+0]", 8}},
        // The largest steps whose threefold a 64-bit integer holds.
        {most / 3, least / 3, {"[+9223372036854775806,-9223372036854775806]", 43}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dx " << c.dx << ", dy " << c.dy);
        expect_text(c.text, tubeshow::step_text(c.dx, c.dy));
    }
}

TEST(Fancy, Texts)
{
    struct Case {
        std::uint64_t phase;
        Written centre;
        Written ring;
        Written curve;
    };
    // clang-format off
    const Case cases[] = {
        // the top of each rise
        {148, {"W(I(C))P[288,152]", 17}, {"C(W(S1))[+30]C(W(S1,E))[+22]", 28},
         {"V(W(S1))C(B)[-148,-46][+4,+138][+37,+74](E)", 43}},
        // a hole of radius 0
        {60, {"W(I(C))P[200,240]", 17}, {"C(W(S1))[+30]C(W(S1,E))[+0]", 27},
         {"V(W(S1))C(B)[-60,-46][+4,+50][+37,+30](E)", 41}},
        // divisions discard the remainder: 78 / 4 is 19, 78 / 2 is 39
        {78, {"W(I(C))P[218,222]", 17}, {"C(W(S1))[+30]C(W(S1,E))[+4]", 27},
         {"V(W(S1))C(B)[-78,-46][+4,+68][+37,+39](E)", 41}},
        // the last frame of each pass; below 60 the hole is written as 0
        {10, {"W(I(C))P[150,290]", 17}, {"C(W(S1))[+30]C(W(S1,E))[+0]", 27},
         {"V(W(S1))C(B)[-10,-46][+4,+0][+37,+5](E)", 39}},
        {58, {"W(I(C))P[198,242]", 17}, {"C(W(S1))[+30]C(W(S1,E))[+0]", 27},
         {"V(W(S1))C(B)[-58,-46][+4,+48][+37,+29](E)", 41}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        expect_text(c.centre, tubeshow::ring_centre_text(c.phase));
        expect_text(c.ring, tubeshow::ring_text(c.phase));
        expect_text(c.curve, tubeshow::curve_text(c.phase));
    }
}

TEST(Decimal, Values)
{
    struct Case {
        std::int64_t value;
        const char* absolute;
        const char* relative;
    };
    // clang-format off
    const Case cases[] = {
        // value         decimal                   relative
        {0,              "0",                      "+0"},
        {7,              "7",                      "+7"},
        {-410,           "-410",                   "-410"},
        {800,            "800",                    "+800"},
        {-1,             "-1",                     "-1"},
        {most,           "9223372036854775807",    "+9223372036854775807"},
        {least,          "-9223372036854775808",   "-9223372036854775808"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.absolute, std::string_view(tubeshow::decimal(c.value)));
        EXPECT_EQ(c.relative, std::string_view(tubeshow::relative(c.value)));
    }
}

TEST(Join, PiecesOneAfterAnother)
{
    EXPECT_EQ("P[-410,10]",
              std::string_view(tubeshow::join("P[", tubeshow::decimal(-410), ",", tubeshow::decimal(10), "]")));
    EXPECT_EQ("T(S02)\"\"", std::string_view(tubeshow::join("T(S02)\"", tubeshow::Message(""), "\"")));
    EXPECT_EQ("", std::string_view(tubeshow::join("")));
}
