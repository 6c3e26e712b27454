// The model of a serial line, its driver and its terminal, computed on
// made-up shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "line_model.hpp"
#include "player.hpp"

using namespace play;
using play::model_show;

namespace {

play::Step W(std::string bytes)
{
    return play::write_of(std::move(bytes));
}
play::Step S_ms(std::uint64_t milliseconds)
{
    return play::sleep_of(milliseconds * 1'000'000);
}

// The model's steps are a quarter of a millisecond.
constexpr double step = 0.00025;

// The most bytes that were in the terminal's buffer, not yet processed.
std::size_t most_waiting(const Played& played)
{
    std::size_t most = 0;
    for (std::size_t k = 0; k < played.bytes.size(); ++k) {
        const auto processed_by_then = static_cast<std::size_t>(
            std::ranges::upper_bound(played.processed, played.crossed[k]) - played.processed.begin());
        most = std::max(most, k + 1 - std::min(k + 1, processed_by_then));
    }
    return most;
}

}  // namespace

TEST(ModelShow, TerminalWithoutBufferTakesBytesAtTheLinesRate)
{
    const Line line{1000, {}, {}};
    const Played played = model_show({W(std::string(100, 'a')), S_ms(1000), W("bc")}, line);
    EXPECT_EQ(0, played.status);
    EXPECT_EQ(std::string(100, 'a') + "bc", played.bytes);
    EXPECT_NEAR(0.1, played.crossed[99], 2 * step);
    EXPECT_NEAR(1.0, played.crossed[100], 2 * step) << "the second write comes after the pause";
    EXPECT_NEAR(1.0, played.exited, 2 * step);
    EXPECT_EQ(played.crossed, played.processed);
    EXPECT_TRUE(played.holds.empty());
}

TEST(ModelShow, Vt340ProcessesAt940BytesASecondAndHoldsTheLineAt64Waiting)
{
    // 940 bytes of text, then a drawing of 940 bytes: a second each.
    const std::string text(940, 't');
    const std::string drawing = "\x1bP1p" + std::string(934, ' ') + "\x1b\\";
    const Played played = model_show({W(text), W(drawing)}, vt340_at_19200);
    EXPECT_EQ(text + drawing, played.bytes);
    EXPECT_NEAR(1.0, played.processed[939], 0.003);
    EXPECT_NEAR(2.0, played.processed.back(), 0.003);
    ASSERT_FALSE(played.holds.empty()) << "the line brings 1920 bytes a second: more than the terminal takes";
    EXPECT_LE(most_waiting(played), 64u + 1) << "XOFF at 64 waiting stops the line at once in the model";
    // XON only once all that waited has been processed.
    for (const Hold& hold : played.holds) {
        const auto crossed_by_xoff = std::ranges::upper_bound(played.crossed, hold.from);
        const std::size_t last = static_cast<std::size_t>(crossed_by_xoff - played.crossed.begin()) - 1;
        EXPECT_LE(played.processed[last], hold.to + step) << "XON at " << hold.to;
    }
}

TEST(ModelShow, OnAPtyTheProgramIsHeldInWriteWhileTheTerminalsXoffStands)
{
    // 300 bytes take about a third of a second to process; the program's
    // next write, due after 50 ms, falls into one of the holds or goes
    // through between two, and its byte is processed after all the others.
    const Played played = model_show({W(std::string(300, 'a')), S_ms(50), W("b")}, vt340_at_19200_on_a_pty);
    EXPECT_EQ(std::string(300, 'a') + "b", played.bytes);
    EXPECT_GE(played.exited, 0.05);
    EXPECT_EQ(played.holds.size(), played.writer_holds.size());
    EXPECT_NEAR(301 / 940.0, played.processed.back(), 0.01);
    for (const Hold& hold : played.holds)
        EXPECT_FALSE(played.exited > hold.from + step && played.exited < hold.to - step)
            << "the program wrote during the hold from " << hold.from << " to " << hold.to;
}

// A serial driver takes the program's writes into its buffer while the
// terminal's XOFF stands, and holds the program only once the buffer is full:
// until there is room again (USB serial, woken as each transfer completes),
// or until fewer than 256 bytes wait (the UART core). 5000 bytes at once: the
// driver takes 4096, and the program's write ends when the rest has gone in.
TEST(ModelShow, SerialDriverHoldsTheProgramOnlyWhenItsBufferIsFull)
{
    const Played short_write = model_show({W(std::string(300, 'a')), S_ms(50), W("b")}, vt340_at_19200);
    EXPECT_NEAR(0.05, short_write.exited, 2 * step) << "the program was held with room in the buffer";
    EXPECT_FALSE(short_write.holds.empty());
    EXPECT_TRUE(short_write.writer_holds.empty());
    EXPECT_NEAR(301 / 940.0, short_write.processed.back(), 0.01);

    const struct {
        const char* what;
        Driver driver;
        std::size_t crossed_before_exit;  // the byte whose crossing lets the rest in
    } cases[] = {
        {"room again", {4096, 4096}, 5000 - 4096 - 1},
        {"fewer than 256 waiting", {4096, 256}, 4096 - 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Played played = model_show({W(std::string(5000, 'a'))}, {1920, vt340_terminal, c.driver});
        ASSERT_EQ(5000u, played.bytes.size());
        EXPECT_NEAR(played.crossed[c.crossed_before_exit], played.exited, 2 * step);
        EXPECT_FALSE(played.writer_holds.empty());
        EXPECT_NEAR(5000 / 940.0, played.processed.back(), 0.01);
    }
}
