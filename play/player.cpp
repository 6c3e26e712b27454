#include "player.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <poll.h>
#include <unistd.h>

#include "ticks.hpp"

namespace play {

namespace {

// The modelled clock's step, and the real clock's while the model has bytes
// on their way.
constexpr double model_step = 0.00025;
constexpr double real_step = 0.001;
// Bytes that a program wrote just before an XOFF took effect, or just before
// it ended, may still come out of the master this long after.
constexpr double grace = 0.05;
constexpr double last_bytes_after_exit = 0.2;
constexpr std::size_t chunk_size = 65536;

// What `fd` has now, at most `most` bytes, without waiting; false at its end
// or on an error other than having nothing now.
bool read_some(int fd, std::size_t most, std::string& into)
{
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0)
        return true;
    char chunk[chunk_size];
    const ssize_t n = read(fd, chunk, std::min(most, sizeof chunk));
    if (n > 0) {
        into.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// The real clock: waits until `fd` or the sink's descriptor is readable, or
// `seconds` have passed.
void wait_for(int fd, const Sink& sink, double seconds)
{
    pollfd ready[] = {{fd, POLLIN, 0}, {sink.wake_fd, POLLIN, 0}};
    poll(ready, 2, std::max(1, static_cast<int>(std::ceil(seconds * 1000))));
}

}  // namespace

std::string StepsSource::take(double now, std::size_t room)
{
    // No more than a read's worth a turn, however much room a line without a
    // driver's buffer has: a file without end still leaves the turns theirs.
    room = std::min(room, chunk_size);
    std::string taken;
    while (!over && ready <= now) {
        if (!have) {
            const Next got = next(step);
            over = got == Next::end;
            have = got == Next::step;
            waiting = got == Next::not_yet;
            if (!have)
                break;
        }
        if (step.kind == Step::sleep) {
            ready += static_cast<double>(step.nanoseconds) / 1e9;
            have = false;
            continue;
        }
        const std::size_t n = std::min(room - taken.size(), step.bytes.size() - done);
        taken.append(step.bytes, done, n);
        done += n;
        if (done < step.bytes.size()) {
            ready = std::max(ready, now);  // held in write(2)
            break;
        }
        done = 0;
        have = false;
    }
    return taken;
}

std::string ProgramSource::take(double now, std::size_t /*room*/)
{
    if (program.errors >= 0 && !read_some(program.errors, chunk_size, errors)) {
        close(program.errors);
        program.errors = -1;
    }
    std::string taken;
    read_some(program.master, chunk_size, taken);
    if (!taken.empty())
        last_bytes = now;
    if (held_since >= 0 && now - held_since > grace)
        leaked += taken.size();
    if (held_since >= 0 && !seen_in_write && !program.exited && now - held_since > grace)
        seen_in_write = in_write(program.pid);
    return taken;
}

void ProgramSource::hold(bool held, double now)
{
    hold_program(program, held);
    if (!held)
        held_in_write += seen_in_write ? 1 : 0;
    seen_in_write = false;
    held_since = held ? now : -1;
}

bool ProgramSource::exited(double now)
{
    if (exited_at < 0 && program_exited(program))
        exited_at = now;
    return exited_at >= 0;
}

bool ProgramSource::ended(double now)
{
    return exited(now) && now - std::max(exited_at, last_bytes) >= last_bytes_after_exit;
}

namespace {

// A play under way.
struct Playing {
    Source& source;
    const Line& line;
    const Sink& sink;
    double first;  // when the first byte left the writer, or -1
    double last = 0;
    bool exited = false;
    LineState state{};
    Played played{};
};

// The bytes that came by `now` go into the driver.
void take_from_source(Playing& p, double now)
{
    const std::string taken = p.source.take(now, room(p.state, p.line));
    if (p.first < 0 && !taken.empty())
        p.first = now;
    queue_write(p.state, taken);
    if (!p.exited && p.source.exited(now)) {
        p.exited = true;
        p.played.exited = p.first < 0 ? 0 : now - p.first;
    }
}

// One turn at `now`: the model moves on to it with what it had, the
// terminal's bytes go to the sink, then what came meanwhile goes in. Taken
// the other way round, bytes that came after a long wait would cross the
// line as if they had waited in it. False once the play is over.
bool turn(Playing& p, double now)
{
    const bool was_held = p.state.writer_held;
    const double since_first = p.first < 0 ? 0 : now - p.first;
    const std::string processed =
        advance(p.state, p.line, now - p.last, since_first, p.sink.record ? &p.played : nullptr);
    p.last = now;
    if (p.state.writer_held != was_held)
        p.source.hold(p.state.writer_held, now);
    if (!processed.empty() && p.sink.processed)
        p.sink.processed(processed, now);
    take_from_source(p, now);
    if (p.sink.turn && !p.sink.turn(now))
        return false;
    return !(idle(p.state) && p.source.ended(now));
}

// When the modelled clock's tick comes, in seconds from the first.
double model_time(long tick)
{
    return static_cast<double>(tick) * model_step;
}

// The modelled clock's tick after `tick`: the next, or, while the model is at
// rest and the source has nothing before a time it knows (a sleep), the first
// at or after that time, since every turn in between would change nothing.
long next_tick(const Playing& p, long tick)
{
    const double due = p.source.due();
    if (!at_rest(p.state, p.line) || !std::isfinite(due))
        return tick + 1;
    return first_tick_at(due, tick + 1, model_time);
}

}  // namespace

Played play(Source& source, const Line& line, Pace pace, const Sink& sink)
{
    using Clock = std::chrono::steady_clock;
    // The modelled writer starts at once, a real one once it has started up.
    Playing p{source, line, sink, pace == Pace::modelled ? 0.0 : -1.0};
    if (pace == Pace::modelled) {
        for (long tick = 0; turn(p, model_time(tick)); tick = next_tick(p, tick))
            ;
        return p.played;
    }
    const auto start = Clock::now();
    double stood = 0;        // seconds the show has stood still
    double held_since = -1;  // when it began to stand still, or -1
    for (;;) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (sink.held && sink.held()) {
            held_since = held_since < 0 ? elapsed : held_since;
            if (sink.turn && !sink.turn(held_since - stood))
                return p.played;
            wait_for(-1, sink, sink.longest_wait);
            continue;
        }
        if (held_since >= 0)
            stood += elapsed - held_since;
        held_since = -1;
        const double now = elapsed - stood;
        if (!turn(p, now))
            return p.played;
        const double longest = idle(p.state) ? sink.longest_wait : real_step;
        wait_for(source.ready_fd(), sink, std::clamp(source.due() - now, 0.0, longest));
    }
}

Played model_show(const Steps& steps, const Line& line)
{
    StepsSource source(steps);
    return play(source, line, Pace::modelled);
}

ProgramPlayed play_on_line(const std::string& program, const Line& line)
{
    Program running;
    start_program(running, program, false);
    ProgramSource source(running);
    Played played = play(source, line, Pace::real);
    return {std::move(played), running.status, source.leaked, source.held_in_write};
}

}  // namespace play
