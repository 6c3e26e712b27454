// The built program on a pseudo-terminal in raw mode, with its real pauses.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <utility>

#include "expected.hpp"
#include "player.hpp"

using namespace test;
using namespace play;
using play::Played;
using play::ProgramPlayed;

namespace {

struct Reader {
    double stop_after = 0;   // SIGSTOP the program this long, in seconds, after its first byte...
    double stopped_for = 0;  // ...and SIGCONT it after this long
};

// The program on a raw pseudo-terminal read as fast as it comes: every byte
// and when it arrived, in seconds from the first.
ProgramPlayed play_on_pty(const Reader& reader)
{
    Program program;
    try {
        start_program(program, TUBESHOW_BINARY, false);
    } catch (const std::runtime_error& e) {
        ADD_FAILURE() << e.what();
        return {};
    }
    ProgramSource source(program);
    Sink sink;
    double first = -1;
    bool stopped = false;
    bool continued = reader.stopped_for == 0;
    sink.processed = [&first](std::string_view, double now) {
        if (first < 0)
            first = now;
    };
    sink.turn = [&](double now) {
        if (!stopped && !continued && first >= 0 && now - first >= reader.stop_after) {
            kill(program.pid, SIGSTOP);
            stopped = true;
        }
        if (stopped && !continued && now - first >= reader.stop_after + reader.stopped_for) {
            kill(program.pid, SIGCONT);
            continued = true;
        }
        return true;
    };
    Played played = play::play(source, play::no_line, Pace::real, sink);
    return {std::move(played), program.status, source.leaked, source.held_in_write};
}

// Bytes reach the master side a little after the write (the kernel hands them
// over from a work queue), so the first byte may arrive late by a few ms on a
// busy machine: the sum of the pauses is allowed that much.
constexpr double delivery = 0.025;

}  // namespace

TEST(EndToEnd, EveryByteInOrderAtItsTime)
{
    const ProgramPlayed run = play_on_pty({});
    EXPECT_EQ(0, run.status);
    const Played& arrival = run.played;
    ASSERT_PRED_FORMAT2(same_bytes, written_bytes(expected_whole_show()), arrival.bytes);

    const double total = arrival.crossed.back();
    const double pauses = static_cast<double>(total_nanoseconds(expected_whole_show())) / 1e9;
    EXPECT_GE(total, pauses - delivery) << "a pause was cut short";
    EXPECT_LT(total, pauses + 2.4);

    // Each scene's first byte at its time on the show's pause clock.
    std::size_t offset = 0;
    std::uint64_t clock = 0;
    for (const Scene& scene : expected_show()) {
        const double expected = static_cast<double>(clock) / 1e9;
        const double arrived = arrival.crossed[offset];
        EXPECT_NEAR(expected, arrived, 0.5) << scene.name;
        if (scene.name == std::string("title_screens")) {
            EXPECT_GE(arrived, 5.0 - delivery) << "the first ENTER_REGIS came too soon";
        }
        offset += written_bytes(scene.events).size();
        clock += total_nanoseconds(scene.events);
    }
}

// A VT340 on a 19200-baud line with XON/XOFF: it falls behind drawing the
// figure's frames and holds the program with XOFF, which the kernel enforces
// by blocking the program's writes; nothing is lost and nothing leaks out.
TEST(EndToEnd, TerminalOnA19200BaudLine)
{
    const ProgramPlayed run = play_on_line(TUBESHOW_BINARY, play::vt340_at_19200_on_a_pty);
    EXPECT_EQ(0, run.status);
    const Played& played = run.played;
    EXPECT_PRED_FORMAT2(same_bytes, written_bytes(expected_whole_show()), played.bytes);
    EXPECT_FALSE(played.holds.empty()) << "the terminal never needed to send XOFF";
    EXPECT_EQ(0u, run.leaked) << "bytes left the program while XOFF stood";
    EXPECT_GE(run.held_in_write, 1u) << "XOFF never held the program in write(2), of " << played.holds.size()
                                     << " holds";
}

// Stopped with SIGSTOP for 2 s in the middle of the show, then continued. 12 s
// in, the program sleeps in one of the 100 ms pauses of the second message; the
// time stopped counts towards that pause, so the show grows by a little less.
TEST(EndToEnd, StoppedAndContinued)
{
    const ProgramPlayed run = play_on_pty({.stop_after = 12, .stopped_for = 2});
    EXPECT_EQ(0, run.status);
    const Played& arrival = run.played;
    EXPECT_PRED_FORMAT2(same_bytes, written_bytes(expected_whole_show()), arrival.bytes);
    ASSERT_FALSE(arrival.crossed.empty());
    EXPECT_GE(arrival.crossed.back(), 37.6 + 2.0 - 0.1 - delivery);
}
