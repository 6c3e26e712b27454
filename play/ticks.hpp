// The ticks of a clock that steps at a fixed rate from 0: the modelled
// line's turns and the recording's frames.
#pragma once

#include <algorithm>

namespace play {

// The time of a clock's tick in seconds, as the clock itself computes it.
using TimeOfTick = double (*)(long tick);

// The first tick from `from` on whose time is at or after `time`, on a clock
// whose tick t stands at time_of(t), 0 at tick 0 and later for a later tick.
// The clock's own times decide: `time` over a tick's length can land a tick
// off them (a step of 0.05 s or 0.25 ms has no exact double), so the guess
// it gives is walked to the tick, forward or back. The guess stops at 1e18
// ticks, within a long.
inline long first_tick_at(double time, long from, TimeOfTick time_of)
{
    const double guess = std::min(std::max(0.0, time / time_of(1)), 1e18);
    long tick = std::max(from, static_cast<long>(guess));
    while (time_of(tick) < time)
        ++tick;
    while (tick > from && time_of(tick - 1) >= time)
        --tick;
    return tick;
}

}  // namespace play
