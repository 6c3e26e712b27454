#include "timeline.hpp"

#include "player.hpp"

namespace play {

Timeline designed_timeline(const Steps& steps)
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
    timeline.clock = static_cast<double>(clock) / 1e9;
    return timeline;
}

double play_modelled(const NextStep& next, const Line& line, const Processed& processed)
{
    StepsSource source(next);
    double end = 0;
    bool stopped = false;
    Sink sink;
    sink.record = false;
    sink.processed = [&](std::string_view bytes, double now) {
        end = now;
        stopped = stopped || !processed(bytes, now);
    };
    sink.turn = [&stopped](double) { return !stopped; };
    play(source, line, Pace::modelled, sink);
    return end;
}

double play_designed(const NextStep& next, const Processed& processed)
{
    std::uint64_t clock = 0;
    Step step;
    for (Next got; (got = next(step)) != Next::end;) {
        if (got == Next::not_yet)
            continue;
        if (step.kind == Step::sleep)
            clock += step.nanoseconds;
        else if (!processed(step.bytes, static_cast<double>(clock) / 1e9))
            break;
    }
    return static_cast<double>(clock) / 1e9;
}

}  // namespace play
