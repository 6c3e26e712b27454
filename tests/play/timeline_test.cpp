// The timeline of a show made up here: when each byte is drawn and where
// the pauses stand.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "timeline.hpp"

namespace {

play::Step W(std::string bytes)
{
    return play::write_of(std::move(bytes));
}
play::Step S_ms(std::uint64_t milliseconds)
{
    return play::sleep_of(milliseconds * 1'000'000);
}

}  // namespace

// At the designed pace each write is drawn at its time on the show's clock;
// two pauses in a row are one picture.
TEST(Timeline, AtTheDesignedPaceBytesComeAtTheirPauses)
{
    const play::Timeline timeline =
        play::designed_timeline({W("ab"), S_ms(1000), S_ms(500), W("c"), S_ms(100), W("d")});
    EXPECT_EQ("abcd", timeline.bytes);
    EXPECT_EQ((std::vector<double>{0, 0, 1.5, 1.6}), timeline.at);
    ASSERT_EQ(2u, timeline.pauses.size());
    EXPECT_EQ(2u, timeline.pauses[0].bytes_before);
    EXPECT_DOUBLE_EQ(0, timeline.pauses[0].clock);
    EXPECT_EQ(3u, timeline.pauses[1].bytes_before);
    EXPECT_DOUBLE_EQ(1.5, timeline.pauses[1].clock);
    EXPECT_EQ(1u, timeline.pauses[0].writes_before);
    EXPECT_EQ(2u, timeline.pauses[1].writes_before);
    EXPECT_EQ(2u, timeline.pauses[0].sleeps);
    EXPECT_EQ(1'500'000'000u, timeline.pauses[0].nanoseconds);
    EXPECT_EQ(1u, timeline.pauses[1].sleeps);
    EXPECT_EQ(100'000'000u, timeline.pauses[1].nanoseconds);
    EXPECT_DOUBLE_EQ(1.6, timeline.clock);
}

// Played at the designed pace, each write is given at its time on the show's
// clock, and the show ends when its last pause does; it stops when what it
// is given says to, at the clock then.
TEST(Timeline, AtTheDesignedPaceTheShowEndsWithItsLastPause)
{
    const play::Steps steps{W("ab"), S_ms(1000), S_ms(500), W("c"), S_ms(100), W("d"), S_ms(2000)};
    std::vector<std::pair<std::string, double>> given;
    const double end = play::play_designed(play::steps_in(steps), [&given](std::string_view bytes, double at) {
        given.emplace_back(bytes, at);
        return true;
    });
    EXPECT_EQ((std::vector<std::pair<std::string, double>>{{"ab", 0}, {"c", 1.5}, {"d", 1.6}}), given);
    EXPECT_DOUBLE_EQ(3.6, end);
    given.clear();
    const double stopped = play::play_designed(play::steps_in(steps), [&given](std::string_view bytes, double at) {
        given.emplace_back(bytes, at);
        return bytes != "c";
    });
    EXPECT_EQ((std::vector<std::pair<std::string, double>>{{"ab", 0}, {"c", 1.5}}), given);
    EXPECT_DOUBLE_EQ(1.5, stopped);
}

// Modelled, each byte comes when the terminal has processed it: 1000 bytes a
// second on a line to a terminal that takes them as they come. The show ends
// with the last byte processed, however long a pause after it; and it stops
// when what it is given says to.
TEST(Timeline, ModelledBytesComeWhenTheTerminalHasProcessedThem)
{
    const play::Line line{1000, {}, {}};
    const play::Steps steps{W(std::string(100, 'a')), S_ms(1000), W("b"), S_ms(2000)};
    std::string bytes;
    std::vector<double> at;
    const double end = play::play_modelled(play::steps_in(steps), line, [&](std::string_view processed, double now) {
        bytes += processed;
        at.insert(at.end(), processed.size(), now);
        return true;
    });
    EXPECT_EQ(std::string(100, 'a') + "b", bytes);
    ASSERT_EQ(101u, at.size());
    EXPECT_NEAR(0.1, at[99], 0.001);
    EXPECT_NEAR(1.0, at[100], 0.001);
    EXPECT_DOUBLE_EQ(at.back(), end);
    std::size_t given = 0;
    play::play_modelled(play::steps_in(steps), line, [&given](std::string_view processed, double) {
        given += processed.size();
        return false;
    });
    EXPECT_GT(given, 0u);
    EXPECT_LT(given, 100u) << "nothing after the first bytes";
}
