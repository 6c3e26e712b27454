// The show as a whole: its scenes and their timeline.
#include <gtest/gtest.h>

#include "expected.hpp"

using namespace test;

// The show's scenes in the order of the program's table, against the show's
// timeline written out here: their names and order, where each starts on the
// pause clock, its pauses and its writes. The whole show's transcript test
// compares the program with the same scenes in the table's order, so a table
// in another order is caught here.
TEST(ExpectedShow, KeepsTheTimeline)
{
    struct Row {
        const char* name;
        std::uint64_t starts_ms;
        std::uint64_t pauses_ms;
        std::size_t writes;
    };
    // clang-format off
    const Row timeline[] = {
        // scene                starts  pauses  writes
        {"intro_lines",              0,   5000,     3},
        {"title_screens",         5000,   3000,     7},
        {"background_flashes",    8000,    400,    15},
        {"slide_messages",        8400,  17000,   660},  // 110 calls of text_at, 6 writes each
        {"ripple_sequence",      25400,   5600,   392},  // 56 frames of fancy, 7 each
        {"fly_figure",           31000,   4100,   532},  // 10 frames of 52, 2 captions of 6
        {"draw_logo",            35100,      0,    17},
        {"closing_credits",      35100,   2500,    42},  // 7 lines of 6
    };
    // clang-format on
    const std::vector<Scene> show = expected_show();
    ASSERT_EQ(std::size(timeline), show.size());
    std::uint64_t clock = 0;
    for (std::size_t i = 0; i < show.size(); ++i) {
        const Row& row = timeline[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(std::string(row.name), show[i].name);
        EXPECT_EQ(row.starts_ms * 1'000'000, clock);
        EXPECT_EQ(row.pauses_ms * 1'000'000, total_nanoseconds(show[i].events));
        EXPECT_EQ(row.writes, count(show[i].events, Event::write));
        clock += total_nanoseconds(show[i].events);
    }
    EXPECT_EQ(53u, expected_title_screens()[2].bytes.size());
    EXPECT_EQ(53u, expected_title_screens()[6].bytes.size());
}
