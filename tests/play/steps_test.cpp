// The steps file, written and read.
#include <gtest/gtest.h>

#include "steps.hpp"

using play::sleep_of;
using play::Steps;
using play::write_of;

TEST(StepsFile, WrittenAsTheFormatSays)
{
    const Steps steps{write_of("\x1bP1p"), sleep_of(100'000'000), write_of("a\nS 1\n"), write_of("")};
    const std::string text = "tubeshow steps 1\nW 4\n\x1bP1pS 100000000\nW 6\na\nS 1\nW 0\n";
    EXPECT_EQ(text, play::steps_text(steps));
    EXPECT_EQ(steps, play::parse_steps(text));
    EXPECT_EQ(Steps{}, play::parse_steps("tubeshow steps 1\n"));
}

TEST(StepsFile, AnythingElseIsNoStepsFile)
{
    for (const std::string_view text : {
             "",                                            // no header
             "W 1\na",                                      // raw bytes that look like a step
             "tubeshow steps 2\nS 1\n",                     // another version
             "tubeshow steps 1\nW 5\nabc",                  // a write cut short
             "tubeshow steps 1\nS 1",                       // a step line without its line feed
             "tubeshow steps 1\nS x\n",                     // not a number
             "tubeshow steps 1\nS -1\n",                    // not a number of nanoseconds
             "tubeshow steps 1\nX 1\n",                     // no such step
             "tubeshow steps 1\nS 99999999999999999999\n",  // too large
         }) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_FALSE(play::parse_steps(text).has_value());
    }
}
