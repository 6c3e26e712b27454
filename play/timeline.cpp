/*
 * Runs a show's steps against one of two clocks and reports when each write's bytes appear. The
 * designed clock, walk_designed, advances by the sleeps alone and serves both designed_timeline
 * and play_designed; play_modelled instead sends the steps through play() with a sink that keeps
 * no record. Time is summed in whole nanoseconds on the designed clock and turned into seconds
 * only when reported, so rounding does not add up.
 */
#include "timeline.hpp"

#include <cstdint>
#include <functional>

#include "player.hpp"

namespace play {

namespace {

double seconds(std::uint64_t nanoseconds)
{
    return static_cast<double>(nanoseconds) / 1e9;
}

// The designed clock: gives `each` every step with the clock, in nanoseconds,
// when the show reaches it, a write taking no time and a sleep its own, until
// `each` says false. Returns the clock then.
std::uint64_t walk_designed(const NextStep& next,
                            const std::function<bool(const Step& step, std::uint64_t clock)>& each)
{
    std::uint64_t clock = 0;
    Step step;
    for (Next got; (got = next(step)) != Next::end;) {
        if (got == Next::not_yet)
            continue;
        // `each` sees the clock before the step's own sleep is added; a step it refuses adds
        // nothing.
        if (!each(step, clock))
            break;
        if (step.kind == Step::sleep)
            clock += step.nanoseconds;
    }
    return clock;
}

}  // namespace

Timeline designed_timeline(const Steps& steps)
{
    Timeline timeline;
    std::size_t writes = 0;
    const std::uint64_t clock = walk_designed(steps_in(steps), [&](const Step& step, std::uint64_t at) {
        const double now = seconds(at);
        if (step.kind == Step::write) {
            timeline.bytes += step.bytes;
            // Only the new places take `now`: "ab", a sleep of 1 s, then "c" gives 0, 0, 1.
            timeline.at.resize(timeline.bytes.size(), now);
            ++writes;
            return true;
        }
        // Sleeps with no write between them join the last pause, which keeps the clock of its
        // first sleep: 1 s and 2 s become one pause of two sleeps and 3 s. An empty write still
        // counts and parts them.
        if (timeline.pauses.empty() || timeline.pauses.back().writes_before != writes)
            timeline.pauses.push_back({timeline.bytes.size(), writes, now});
        timeline.pauses.back().sleeps += 1;
        timeline.pauses.back().nanoseconds += step.nanoseconds;
        return true;
    });
    timeline.clock = seconds(clock);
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
        // Once `processed` has said false it is not called again, even if more bytes arrive before
        // the turn ends the play.
        stopped = stopped || !processed(bytes, now);
    };
    sink.turn = [&stopped](double) { return !stopped; };
    play(source, line, Pace::modelled, sink);
    return end;
}

double play_designed(const NextStep& next, const Processed& processed)
{
    return seconds(walk_designed(next, [&processed](const Step& step, std::uint64_t clock) {
        // Sleeps pass without a call but still move the clock, so a closing sleep of 2 s makes the
        // end 2 s later than the last write.
        return step.kind == Step::sleep || processed(step.bytes, seconds(clock));
    }));
}

}  // namespace play
