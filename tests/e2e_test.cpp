// The built program on a pseudo-terminal in raw mode, with its real pauses.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "expected.hpp"
#include "line_model.hpp"

using namespace test;
using namespace preview;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

struct Arrival {
    std::string bytes;
    std::vector<Clock::time_point> at;  // when each byte was read
    int status = -1;
};

struct Reader {
    milliseconds stop_after{0};   // SIGSTOP the program this long after its first byte...
    milliseconds stopped_for{0};  // ...and SIGCONT it after this long
};

Arrival play_on_pty(const Reader& reader)
{
    Arrival arrival;
    int master = -1;
    int slave = -1;  // kept open, so that the master never reads end-of-file
    if (!open_line(master, slave)) {
        ADD_FAILURE() << "openpty failed";
        return arrival;
    }
    const pid_t child = start_on(TUBESHOW_BINARY, ptsname(master));
    bool stopped = false;
    bool continued = reader.stopped_for.count() == 0;
    Clock::time_point stopped_at;
    std::vector<char> buffer(65536);
    for (bool exited = false;;) {
        pollfd ready{master, POLLIN, 0};
        const int timeout = exited ? 500 : 20;
        if (poll(&ready, 1, timeout) > 0 && (ready.revents & POLLIN) != 0) {
            const ssize_t n = read(master, buffer.data(), buffer.size());
            const auto now = Clock::now();
            if (n > 0) {
                arrival.bytes.append(buffer.data(), static_cast<std::size_t>(n));
                arrival.at.insert(arrival.at.end(), static_cast<std::size_t>(n), now);
            }
        } else if (exited) {
            break;  // the program is gone and nothing more is coming
        }
        const auto now = Clock::now();
        if (!stopped && !continued && !arrival.at.empty() && now - arrival.at.front() >= reader.stop_after) {
            kill(child, SIGSTOP);
            stopped = true;
            stopped_at = now;
        }
        if (stopped && !continued && now - stopped_at >= reader.stopped_for) {
            kill(child, SIGCONT);
            continued = true;
        }
        int status = 0;
        if (!exited && waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            arrival.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    close(master);
    close(slave);
    return arrival;
}

// Bytes reach the master side a little after the write (the kernel hands them
// over from a work queue), so the first byte may arrive late by a few ms on a
// busy machine: the sum of the pauses is allowed that much.
constexpr double delivery = 0.025;

double seconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

TEST(EndToEnd, EveryByteInOrderAtItsTime)
{
    const Arrival arrival = play_on_pty({});
    EXPECT_EQ(0, arrival.status);
    ASSERT_PRED_FORMAT2(same_bytes, bytes_of(expected_whole_show()), arrival.bytes);

    const auto first = arrival.at.front();
    const double total = seconds_between(first, arrival.at.back());
    const double pauses = static_cast<double>(total_nanoseconds(expected_whole_show())) / 1e9;
    EXPECT_GE(total, pauses - delivery) << "a pause was cut short";
    EXPECT_LT(total, pauses + 2.4);

    // Each scene's first byte at its time on the show's pause clock.
    std::size_t offset = 0;
    std::uint64_t clock = 0;
    for (const Scene& scene : expected_show()) {
        const double expected = static_cast<double>(clock) / 1e9;
        const double arrived = seconds_between(first, arrival.at[offset]);
        EXPECT_NEAR(expected, arrived, 0.5) << scene.name;
        if (scene.name == std::string("title_screens")) {
            EXPECT_GE(arrived, 5.0 - delivery) << "the first ENTER_REGIS came too soon";
        }
        offset += bytes_of(scene.events).size();
        clock += total_nanoseconds(scene.events);
    }
}

// A VT340 on a 19200-baud line with XON/XOFF: it falls behind drawing the
// figure's frames and holds the program with XOFF, which the kernel enforces
// by blocking the program's writes; nothing is lost and nothing leaks out.
TEST(EndToEnd, TerminalOnA19200BaudLine)
{
    const Played played = play_on_line(TUBESHOW_BINARY, vt340_at_19200_on_a_pty);
    EXPECT_EQ(0, played.status);
    EXPECT_PRED_FORMAT2(same_bytes, bytes_of(expected_whole_show()), played.bytes);
    EXPECT_FALSE(played.holds.empty()) << "the terminal never needed to send XOFF";
    EXPECT_EQ(0u, played.leaked) << "bytes left the program while XOFF stood";
    EXPECT_GE(played.held_in_write, 1u) << "XOFF never held the program in write(2), of " << played.holds.size()
                                        << " holds";
}

// Stopped with SIGSTOP for 2 s in the middle of the show, then continued. 12 s
// in, the program sleeps in one of the 100 ms pauses of the second message; the
// time stopped counts towards that pause, so the show grows by a little less.
TEST(EndToEnd, StoppedAndContinued)
{
    const Arrival arrival = play_on_pty({.stop_after = milliseconds(12'000), .stopped_for = milliseconds(2'000)});
    EXPECT_EQ(0, arrival.status);
    EXPECT_PRED_FORMAT2(same_bytes, bytes_of(expected_whole_show()), arrival.bytes);
    ASSERT_FALSE(arrival.at.empty());
    EXPECT_GE(seconds_between(arrival.at.front(), arrival.at.back()), 37.6 + 2.0 - 0.1 - delivery);
}
