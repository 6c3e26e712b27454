// The model of a serial line, its driver and its terminal, computed on
// made-up shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "line_model.hpp"
#include "player.hpp"
#include "process.hpp"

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

// Once the terminal has processed the last byte and the line's credit is
// full, the model rests: moving on by any time changes nothing. While bytes
// wait, or the credit is still filling, it does not.
TEST(LineModel, RestsOnceNothingIsOnItsWay)
{
    const struct {
        const char* what;
        Line line;
    } cases[] = {
        {"a VT340 on a USB serial line", vt340_at_19200},
        {"a VT340 on a pseudo-terminal", vt340_at_19200_on_a_pty},
        {"a terminal without a buffer", {1000, {}, {}}},
        {"no line", no_line},
    };
    const auto same = [](const LineState& a, const LineState& b) {
        return a.queue == b.queue && a.received == b.received && a.line_credit == b.line_credit &&
               a.time_credit == b.time_credit && a.terminal_stop == b.terminal_stop && a.writer_held == b.writer_held;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LineState state;
        queue_write(state, std::string(200, 'a'));
        EXPECT_FALSE(at_rest(state, c.line)) << "bytes wait in the driver";
        double now = 0;
        std::size_t processed = 0;
        while (!at_rest(state, c.line) && now < 10) {
            now += step;
            processed += advance(state, c.line, step, now).size();
        }
        ASSERT_TRUE(at_rest(state, c.line)) << "still not at rest after 10 s";
        EXPECT_EQ(200u, processed);
        for (const double dt : {step / 7, step, 1.0, 86'400.0, 1e12}) {
            const LineState before = state;
            EXPECT_EQ("", advance(state, c.line, dt, now + dt));
            EXPECT_TRUE(same(before, state)) << "moved on by " << dt << " s";
            EXPECT_TRUE(at_rest(state, c.line));
        }
    }
    LineState filling;
    filling.time_credit = 1 / vt340_terminal.bytes_per_second;
    EXPECT_FALSE(at_rest(filling, vt340_at_19200)) << "the line's credit of a byte is not yet there";
    filling.line_credit = 1;
    EXPECT_TRUE(at_rest(filling, vt340_at_19200));
    filling.time_credit = 0;
    EXPECT_FALSE(at_rest(filling, vt340_at_19200)) << "the terminal's time for a byte is not yet there";
}

namespace {

// A show's steps as a source that keeps to itself when its sleeps end: the
// modelled clock then goes through every tick of them.
struct TickByTick : StepsSource {
    using StepsSource::StepsSource;
    double due() const override { return std::numeric_limits<double>::infinity(); }
};

bool same_holds(const std::vector<Hold>& a, const std::vector<Hold>& b)
{
    return std::ranges::equal(a, b, [](const Hold& x, const Hold& y) { return x.from == y.from && x.to == y.to; });
}

}  // namespace

// The modelled clock goes over a pause in which nothing is on its way at
// once, and what the line does is the same to the tick as when it goes
// through every tick of it: pauses shorter than a tick, a few ticks long,
// and long; after a write that the line has taken whole and one still on
// its way; on every kind of line.
TEST(ModelShow, APauseWithNothingOnItsWayIsTheSameTickByTick)
{
    const Steps steps{W(std::string(3000, 'a')),
                      S_ms(2000),
                      W("b"),
                      sleep_of(100'000),
                      W("c"),
                      S_ms(1),
                      W("d"),
                      S_ms(3),
                      W("e"),
                      S_ms(300),
                      S_ms(10),
                      W(std::string(500, 'f')),
                      sleep_of(1'234'567),
                      W("g"),
                      S_ms(700)};
    const struct {
        const char* what;
        Line line;
    } cases[] = {
        {"a VT340 at 19200 baud", vt340_at_19200},
        {"a VT340 at 1200 baud", vt340_at(1200)},
        {"a VT340 on a pseudo-terminal", vt340_at_19200_on_a_pty},
        {"a VT340 behind a UART", {bytes_per_second_at(9600), vt340_terminal, uart_driver}},
        {"a terminal without a buffer", {1000, {}, {}}},
        {"no line", no_line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StepsSource skipping(steps);
        TickByTick ticking(steps);
        const Played skipped = play::play(skipping, c.line, play::Pace::modelled);
        const Played ticked = play::play(ticking, c.line, play::Pace::modelled);
        EXPECT_EQ(written_bytes(steps), skipped.bytes);
        EXPECT_EQ(ticked.bytes, skipped.bytes);
        EXPECT_EQ(ticked.crossed, skipped.crossed);
        EXPECT_EQ(ticked.processed, skipped.processed);
        EXPECT_EQ(ticked.exited, skipped.exited);
        EXPECT_TRUE(same_holds(ticked.holds, skipped.holds));
        EXPECT_TRUE(same_holds(ticked.writer_holds, skipped.writer_holds));
    }
}

// A pause of 2^64 - 1 ns, some 585 years, is modelled at once: its
// quarter-milliseconds would take days to go through one by one.
TEST(ModelShow, TheLongestPauseTakesNoLongerThanAShortOne)
{
    const play::Ended ended = play::run_child(
        [] {
            const Played played = model_show({W("ab"), sleep_of(UINT64_MAX), W("c")}, vt340_at_19200);
            std::fprintf(stderr, "%s %.3f %.3f", played.bytes.c_str(), played.processed.back(), played.exited);
        },
        {}, std::chrono::seconds(20));
    ASSERT_EQ(0, ended.status) << "still modelling after 20 s; it said: " << ended.errors;
    char bytes[4] = {};
    double processed = 0;
    double exited = 0;
    ASSERT_EQ(3, std::sscanf(ended.errors.c_str(), "%3s %lf %lf", bytes, &processed, &exited)) << ended.errors;
    EXPECT_STREQ("abc", bytes);
    const double pause = static_cast<double>(UINT64_MAX) / 1e9;
    EXPECT_NEAR(pause, exited, 0.001);
    EXPECT_NEAR(pause + 1 / 940.0, processed, 0.01) << "the byte after it is processed as soon as it comes";
}
