// tubeshow-watch's command line, and the timeline of a show made up here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timeline.hpp"
#include "watch_options.hpp"

using preview::parse_watch_options;
using play::Step;

namespace {

Step W(std::string bytes)
{
    return {Step::write, std::move(bytes)};
}
// Steps keep their pause in nanoseconds, so 500 becomes 500'000'000; the byte string of a sleep
// stays empty.
Step S_ms(std::uint64_t milliseconds)
{
    return {Step::sleep, {}, milliseconds * 1'000'000};
}

}  // namespace

TEST(WatchOptions, TakesWhatTheUsageLineGives)
{
    const auto o = parse_watch_options({"--baud", "9600", "--output", "sixel", "--replay", "-"});
    // An empty fault means the arguments were accepted.
    EXPECT_EQ("", o.fault);
    EXPECT_EQ(9600, o.options.baud);
    EXPECT_EQ(preview::Output::sixel, o.options.output);
    EXPECT_EQ("-", o.options.replay);
    EXPECT_TRUE(o.options.shows());

    const auto files = parse_watch_options({"--designed-pace", "--gif", "a.gif", "--png", "pictures"});
    EXPECT_EQ("", files.fault);
    EXPECT_TRUE(files.options.designed_pace);
    // Without --baud the rate is 19200, also when --designed-pace is given.
    EXPECT_EQ(19200, files.options.baud);
    EXPECT_EQ("a.gif", files.options.gif);
    EXPECT_EQ("pictures", files.options.png);
    // Writing a GIF or PNGs without --output does not count as showing in the terminal.
    EXPECT_FALSE(files.options.shows());

    EXPECT_TRUE(parse_watch_options({"--help"}).options.help);
}

TEST(WatchOptions, SaysWhatIsWrong)
{
    // 0 and 4000001 lie just outside the accepted range; "+9600" and "9600x" contain a good number
    // but are refused for the extra character.
    const struct {
        std::vector<std::string> arguments;
        // A part of the message is enough, so rows after the first need not repeat the wording of
        // the range.
        const char* fault;
    } cases[] = {
        {{"--baud", "0"}, "--baud needs a whole number of baud from 1 to 4000000, not \"0\""},
        {{"--baud", "fast"}, "not \"fast\""},
        {{"--baud", "+9600"}, "not \"+9600\""},
        {{"--baud", "9600x"}, "not \"9600x\""},
        {{"--baud", "4000001"}, "not \"4000001\""},
        {{"--baud"}, "--baud needs a value"},
        {{"--designed-pace", "--baud", "9600"}, "--baud and --designed-pace exclude each other"},
        {{"--output", "png"}, "--output is sixel, kitty, iterm or symbols, not \"png\""},
        {{"--gif", "a.gif", "--output", "symbols"}, "--output chooses how the show is shown in the terminal"},
        {{"--gif", ""}, "--gif needs a path that is not empty"},
        {{"--replay"}, "--replay needs a value"},
        {{"--fast"}, "unknown option --fast"},
        {{"show.bin"}, "unexpected argument show.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const std::string fault = parse_watch_options(c.arguments).fault;
        // No expected part is empty, so arguments that are wrongly accepted, with an empty fault,
        // fail here too.
        EXPECT_NE(std::string::npos, fault.find(c.fault)) << fault;
    }
}

// At the designed pace each write is drawn at its time on the show's clock;
// two pauses in a row are one picture.
TEST(Timeline, AtTheDesignedPaceBytesComeAtTheirPauses)
{
    const preview::Timeline timeline =
        preview::designed_timeline({W("ab"), S_ms(1000), S_ms(500), W("c"), S_ms(100), W("d")});
    EXPECT_EQ("abcd", timeline.bytes);
    // One time for each byte: c waits 1 + 0.5 s, d another 0.1 s. Vectors compare exactly, so
    // summing the pauses in another way could fail here by rounding alone.
    EXPECT_EQ((std::vector<double>{0, 0, 1.5, 1.6}), timeline.at);
    ASSERT_EQ(2u, timeline.pauses.size());
    EXPECT_EQ(2u, timeline.pauses[0].bytes_before);
    // A pause carries the clock at which it begins, so the joined one has 0 and not 1.5.
    EXPECT_DOUBLE_EQ(0, timeline.pauses[0].clock);
    EXPECT_EQ(3u, timeline.pauses[1].bytes_before);
    EXPECT_DOUBLE_EQ(1.5, timeline.pauses[1].clock);
    EXPECT_DOUBLE_EQ(1.6, timeline.end);
    EXPECT_DOUBLE_EQ(1.6, timeline.clock);
}

// Modelled, each byte comes when the terminal has processed it: 1000 bytes a
// second on a line to a terminal that takes them as they come.
TEST(Timeline, ModelledBytesComeWhenTheTerminalHasProcessedThem)
{
    const preview::Line line{1000, {}, {}};
    const preview::Timeline timeline =
        preview::modelled_timeline({W(std::string(100, 'a')), S_ms(1000), W("b"), S_ms(2000)}, line);
    ASSERT_EQ(101u, timeline.at.size());
    // The hundredth byte is done after 100 / 1000 s; the tolerance is the time of one byte.
    EXPECT_NEAR(0.1, timeline.at[99], 0.001);
    // The pause runs from the write at 0, not from the last byte processed at 0.1 s, which would
    // give 1.1.
    EXPECT_NEAR(1.0, timeline.at[100], 0.001);
    EXPECT_DOUBLE_EQ(timeline.at.back(), timeline.end) << "the recording ends with the last byte processed";
    // The clock adds up the pauses alone, 1 + 2 s, and so runs past the end, which leaves out the
    // closing pause.
    EXPECT_DOUBLE_EQ(3.0, timeline.clock);
    ASSERT_EQ(2u, timeline.pauses.size());
    EXPECT_DOUBLE_EQ(1.0, timeline.pauses[1].clock);
}
