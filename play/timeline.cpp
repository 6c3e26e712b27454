#include "timeline.hpp"

#include <algorithm>

#include "player.hpp"

namespace play {

namespace {

// The bytes of the steps and their pauses, each write at its time on the
// show's own clock.
Timeline by_the_clock(const Steps& steps)
{
    Timeline timeline;
    std::uint64_t clock = 0;
    std::size_t writes = 0;
    for (const Step& step : steps) {
        const double now = static_cast<double>(clock) / 1e9;
        if (step.kind == Step::write) {
            timeline.bytes += step.bytes;
            timeline.at.resize(timeline.bytes.size(), now);
            ++writes;
            continue;
        }
        if (timeline.pauses.empty() || timeline.pauses.back().writes_before != writes)
            timeline.pauses.push_back({timeline.bytes.size(), writes, now});
        timeline.pauses.back().sleeps += 1;
        timeline.pauses.back().nanoseconds += step.nanoseconds;
        clock += step.nanoseconds;
    }
    timeline.end = timeline.clock = static_cast<double>(clock) / 1e9;
    return timeline;
}

}  // namespace

Timeline modelled_timeline(const Steps& steps, const vt340::Line& line)
{
    Timeline timeline = by_the_clock(steps);
    vt340::Played played = model_show(steps, line);
    timeline.at = std::move(played.processed);
    timeline.end = timeline.at.empty() ? 0 : timeline.at.back();
    return timeline;
}

Timeline designed_timeline(const Steps& steps)
{
    Timeline timeline = by_the_clock(steps);
    if (!timeline.at.empty())
        timeline.end = std::max(timeline.end, timeline.at.back());
    return timeline;
}

}  // namespace play
