// The first tick of a clock at or after a time, on the two clocks that ask
// it: the recording's, 20 ticks a second, its tick t at t / 20, and the
// modelled line's, a tick every 0.25 ms, its tick t at t * 0.00025.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ticks.hpp"

namespace {

double frame_time(long tick)
{
    return static_cast<double>(tick) / 20;
}

double model_time(long tick)
{
    return static_cast<double>(tick) * 0.00025;
}

double before(double time)
{
    return std::nextafter(time, -std::numeric_limits<double>::infinity());
}

double after(double time)
{
    return std::nextafter(time, std::numeric_limits<double>::infinity());
}

}  // namespace

// A time on a tick is that tick, the double just before it too, the double
// just after it the next. 0.15 s over 0.05 s and 0.50025 s over 0.25 ms come
// out just under 3 and 2001, the tick before the one they stand on.
TEST(FirstTickAt, OnJustBeforeAndJustAfterATick)
{
    const struct Case {
        const char* what;
        double time;
        long from;
        play::TimeOfTick time_of;
        long tick;
    } cases[] = {
        {"0", 0, 0, frame_time, 0},
        {"0, model", 0, 0, model_time, 0},
        {"just after 0", after(0), 0, frame_time, 1},
        {"before 0", -1, 0, frame_time, 0},
        {"on 0.15 s", 0.15, 0, frame_time, 3},
        {"just before 0.15 s", before(0.15), 0, frame_time, 3},
        {"just after 0.15 s", after(0.15), 0, frame_time, 4},
        {"between ticks", 0.17, 0, frame_time, 4},
        {"on 0.50025 s, model", model_time(2001), 0, model_time, 2001},
        {"just before 0.50025 s, model", before(model_time(2001)), 0, model_time, 2001},
        {"just after 0.50025 s, model", after(model_time(2001)), 0, model_time, 2002},
        {"32 years on", 1e9, 0, frame_time, 20'000'000'000},
        {"not before from", 0.15, 5, frame_time, 5},
        {"0, from 1, model", 0, 1, model_time, 1},
        {"on from", 0.25, 5, frame_time, 5},
        {"after from", 0.3, 5, frame_time, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.tick, play::first_tick_at(c.time, c.from, c.time_of));
    }
}
