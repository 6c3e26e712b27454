// tubeshow-watch's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.hpp"

using watch::parse_watch_options;

// Runs parse_watch_options on argument lists without a program name and checks the two halves of
// its result: the fault text, empty when the arguments are accepted, and the options read from
// them. Accepted lists are checked field by field, and refused ones by a piece of their message.
// The rates at the ends of the baud range are tried from both sides, inside and just outside.
TEST(WatchOptions, TakesWhatTheUsageLineGives)
{
    const auto o = parse_watch_options({"--baud", "9600", "--output", "sixel", "--replay", "-"});
    EXPECT_EQ("", o.fault);
    EXPECT_EQ(9600, o.options.baud);
    EXPECT_EQ(outputs::Output::sixel, o.options.output);
    // A lone dash is taken as the value of --replay, not refused as an unknown option the way -x
    // is.
    EXPECT_EQ("-", o.options.replay);
    EXPECT_TRUE(o.options.shows());

    const auto files = parse_watch_options({"--designed-pace", "--gif", "a.gif", "--png", "pictures"});
    EXPECT_EQ("", files.fault);
    EXPECT_TRUE(files.options.designed_pace);
    // No --baud was given, so the rate reads 19200 even beside --designed-pace.
    EXPECT_EQ(19200, files.options.baud);
    EXPECT_EQ("a.gif", files.options.gif);
    EXPECT_EQ("pictures", files.options.png);
    // With --gif and --png given, shows() is false; the first list, which has neither, makes it
    // true.
    EXPECT_FALSE(files.options.shows());

    EXPECT_TRUE(parse_watch_options({"--help"}).options.help);
}

TEST(WatchOptions, SaysWhatIsWrong)
{
    // The first case holds the whole range message, so the next four need only the quoted value.
    // "+9600" and "9600x" must be refused although a lenient number reader would get 9600 from
    // both.
    const struct {
        std::vector<std::string> arguments;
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
        {{"--fast=1"}, "unknown option --fast=1"},
        {{"-x"}, "unknown option -x"},
        {{"--designed-pace=1"}, "--designed-pace takes no value"},
        {{"--help=yes"}, "--help takes no value"},
        {{"show.bin"}, "unexpected argument show.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const std::string fault = parse_watch_options(c.arguments).fault;
        // The expected text may stand anywhere in the fault. Arguments wrongly accepted fail here
        // too, since an empty fault contains none of these texts.
        EXPECT_NE(std::string::npos, fault.find(c.fault)) << fault;
    }
}

// Every rate the message allows is taken, its ends too: 1 baud, and
// 4000000, the fastest a serial port is set to.
TEST(WatchOptions, BaudFromOneTo4000000)
{
    for (const long baud : {1L, 300L, 115200L, 4000000L}) {
        SCOPED_TRACE(baud);
        const auto o = parse_watch_options({"--baud", std::to_string(baud)});
        EXPECT_EQ("", o.fault);
        EXPECT_EQ(baud, o.options.baud);
    }
}
