/*
 * Turns the steps of a show into a timeline. by_the_clock() gathers the bytes and pauses, timed by
 * the pauses alone. modelled_timeline() then puts the line model's times in place of those, while
 * the pauses stay valid because they count bytes.
 */
#include "timeline.hpp"

#include <algorithm>

namespace preview {

namespace {

// The bytes of the steps and their pauses, each write at its time on the
// show's own clock.
Timeline by_the_clock(const play::Steps& steps)
{
    Timeline timeline;
    std::uint64_t clock = 0;
    for (const play::Step& step : steps) {
        const double now = static_cast<double>(clock) / 1e9;
        if (step.kind == play::Step::write) {
            timeline.bytes += step.bytes;
            // Only the new bytes get `now`: 3 bytes, pauses of 1 and 2 seconds, then 2 bytes give
            // 0, 0, 0, 3, 3 and a single pause at clock 0.
            timeline.at.resize(timeline.bytes.size(), now);
            continue;
        }
        if (timeline.pauses.empty() || timeline.pauses.back().bytes_before != timeline.bytes.size())
            timeline.pauses.push_back({timeline.bytes.size(), now});
        clock += step.nanoseconds;
    }
    timeline.end = timeline.clock = static_cast<double>(clock) / 1e9;
    return timeline;
}

}  // namespace

Timeline modelled_timeline(const play::Steps& steps, const Line& line)
{
    Timeline timeline = by_the_clock(steps);
    Played played = model_show(steps, line);
    timeline.at = std::move(played.processed);
    // A pause after the last byte counts in `clock` but not here.
    timeline.end = timeline.at.empty() ? 0 : timeline.at.back();
    return timeline;
}

Timeline designed_timeline(const play::Steps& steps)
{
    Timeline timeline = by_the_clock(steps);
    if (!timeline.at.empty())
        timeline.end = std::max(timeline.end, timeline.at.back());
    return timeline;
}

}  // namespace preview
