#include "recording.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>

#include "ticks.hpp"

namespace outputs {

namespace {

constexpr int tick_ms = 1000 / recording_frames_per_second;

bool same_row(const Pixels& a, const Pixels& b, int y)
{
    const auto row = static_cast<std::ptrdiff_t>(y) * vt340::screen_width;
    return std::equal(a.begin() + row, a.begin() + row + vt340::screen_width, b.begin() + row);
}

// The rows of `within` from the first to the last in which a and b differ.
vt340::Rows differing(const Pixels& a, const Pixels& b, vt340::Rows within)
{
    while (!within.empty() && same_row(a, b, within.first))
        ++within.first;
    while (!within.empty() && same_row(a, b, within.last - 1))
        --within.last;
    return within;
}

void copy_rows(const Pixels& from, Pixels& to, vt340::Rows rows)
{
    const auto first = static_cast<std::ptrdiff_t>(rows.first) * vt340::screen_width;
    const auto last = static_cast<std::ptrdiff_t>(rows.last) * vt340::screen_width;
    std::copy(from.begin() + first, from.begin() + last, to.begin() + first);
}

// The frame that stands, held back until the next one shows how long it does.
struct Pending {
    std::unique_ptr<Pixels> pixels = std::make_unique<Pixels>();
    vt340::ColourMap colours{};
    vt340::Rows changed;
    long milliseconds = 0;
};

// A recording under way: the frame that stands, and the tick of the
// recording's clock that is open.
struct Recording {
    Recording(vt340::Screen& screen, const std::function<void(const Frame&)>& frame) : screen(screen), frame(frame) {}
    vt340::Screen& screen;
    const std::function<void(const Frame&)>& frame;
    Pending pending;
    long tick = 0;
    double waited = 0;  // seconds of the delays the terminal was told to make
};

double time_of(long tick)
{
    return static_cast<double>(tick) / recording_frames_per_second;
}

// Closes the open tick: the screen as it stands then is the next frame where
// it differs from the one before, which is given now that its length is known.
void close_tick(Recording& r, bool last)
{
    constexpr vt340::Rows all{0, vt340::screen_height};
    Pending& pending = r.pending;
    vt340::Rows changed = vt340::take_changes(r.screen);
    // A frame with other colours is a whole picture of its own.
    changed =
        r.tick == 0 || r.screen.colours != pending.colours ? all : differing(r.screen.pixels, *pending.pixels, changed);
    if (r.tick > 0 && !changed.empty()) {
        r.frame({*pending.pixels, pending.colours, pending.changed, pending.milliseconds});
        pending.milliseconds = 0;
    }
    if (!changed.empty()) {
        copy_rows(r.screen.pixels, *pending.pixels, changed);
        pending.colours = r.screen.colours;
        pending.changed = changed;
    }
    pending.milliseconds += last ? recording_hold_ms : tick_ms;
    ++r.tick;
}

// Closes the ticks before `to`: the open one as it stands, and those after
// it at once, since nothing is drawn in them.
void close_ticks_before(Recording& r, long to)
{
    if (r.tick >= to)
        return;
    close_tick(r, false);
    r.pending.milliseconds += (to - r.tick) * tick_ms;
    r.tick = to;
}

// Bytes the terminal processed at `at`: each drawn in the first tick at or
// after it, `waited` later.
void draw(Recording& r, std::string_view bytes, double at)
{
    for (const char& byte : bytes) {
        if (time_of(r.tick) < at + r.waited - 1e-9)
            close_ticks_before(r, play::first_tick_at(at + r.waited - 1e-9, 0, time_of));
        feed(r.screen, std::string_view(&byte, 1));
        r.waited += static_cast<double>(vt340::take_delay(r.screen)) / 1000;
    }
}

}  // namespace

bool record_frames(const Playback& playback, vt340::Screen& screen, const std::function<void(const Frame&)>& frame)
{
    Recording r{screen, frame};
    const std::optional<double> end = playback([&r](std::string_view bytes, double at) {
        draw(r, bytes, at);
        return true;  // the whole show, to its end
    });
    if (!end)
        return false;
    const auto last_tick = static_cast<long>(std::ceil((*end + r.waited) * recording_frames_per_second - 1e-9));
    if (r.tick <= last_tick) {
        close_ticks_before(r, last_tick);
        close_tick(r, true);
    }
    const Pending& pending = r.pending;
    frame({*pending.pixels, pending.colours, pending.changed, pending.milliseconds});
    return true;
}

void draw_step(Pictures& pictures, const play::Step& step)
{
    if (step.kind == play::Step::write) {
        feed(pictures.screen, step.bytes);
        pictures.in_pause = false;
        return;
    }
    const bool begins = !std::exchange(pictures.in_pause, true);
    const double clock = static_cast<double>(pictures.clock) / 1e9;
    pictures.clock += step.nanoseconds;
    if (begins)
        pictures.picture({pictures.screen, ++pictures.number, clock, false});
}

void draw_last(Pictures& pictures)
{
    pictures.picture({pictures.screen, ++pictures.number, static_cast<double>(pictures.clock) / 1e9, true});
}

}  // namespace outputs
