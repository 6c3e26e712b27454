/*
 * Records what each opening scene function emits and compares it with a table written out by hand,
 * one test per scene. The last test runs no scene: it checks the tables' own totals, so that a
 * slip in a table shows up apart from the program.
 */
#include <gtest/gtest.h>

#include "expected.hpp"
#include "scenes.hpp"

using namespace test;

TEST(Scenes, IntroLines)
{
    EXPECT_EQ(expected_intro_lines(), record(tubeshow::intro_lines));
}

TEST(Scenes, TitleScreens)
{
    EXPECT_EQ(expected_title_screens(), record(tubeshow::title_screens));
}

TEST(Scenes, BackgroundFlashes)
{
    EXPECT_EQ(expected_background_flashes(), record(tubeshow::background_flashes));
}

// The expected tables themselves, against the figures the design gives for them.
TEST(Scenes, OpeningFigures)
{
    // 3 + 7 + 15 writes make 25, and 5000 + 3000 + 400 ms make the 8.4 s checked below.
    Events opening = expected_intro_lines();
    opening += expected_title_screens();
    opening += expected_background_flashes();
    std::size_t writes = 0;
    for (const Event& event : opening)
        writes += event.kind == Event::write;
    EXPECT_EQ(25u, writes);
    EXPECT_EQ(8'400'000'000u, total_nanoseconds(opening));
    EXPECT_EQ(53u, expected_title_screens()[2].text.size());
    EXPECT_EQ(53u, expected_title_screens()[6].text.size());
}
