// The player against the real clock, on made-up shows of a fraction of a
// second.
#include <gtest/gtest.h>

#include "player.hpp"

using play::sleep_of;
using play::write_of;

// Bytes that come after the line has been idle cross it at its rate, not all
// at once as if they had waited in it all the while.
TEST(Player, BytesAfterAnIdleLineCrossAtItsRate)
{
    const play::Steps steps{write_of("a"), sleep_of(300'000'000), write_of(std::string(100, 'b'))};
    play::StepsSource source(steps);
    const vt340::Played played = play::play(source, {1000, {}, {}}, play::Pace::real);
    ASSERT_EQ(101u, played.crossed.size());
    EXPECT_NEAR(0.3, played.crossed[1], 0.05) << "the second write comes after the pause";
    EXPECT_NEAR(0.099, played.crossed[100] - played.crossed[1], 0.02);
}

// A file plays whole, however much larger than the driver's and the
// terminal's buffers, read no further ahead than they take it, and what the
// sink is given is every byte, in order: here a line and a terminal a
// thousand times a VT340's.
TEST(Player, AFilePlaysWholeThroughTheSink)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    std::string bytes;
    for (int i = 0; i < 300'000; ++i)
        bytes += static_cast<char>('a' + i % 26);
    ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), file));
    std::rewind(file);
    play::FileSource source(fileno(file));
    std::string drawn;
    play::Sink sink;
    sink.processed = [&drawn](std::string_view processed, double) { drawn += processed; };
    const vt340::Line fast{1'920'000, {1024, 64, 0, 940'000}, vt340::usb_serial_driver};
    play::play(source, fast, play::Pace::real, sink);
    std::fclose(file);
    EXPECT_EQ(0, source.error);
    EXPECT_TRUE(drawn == bytes) << drawn.size() << " bytes of " << bytes.size();
}
