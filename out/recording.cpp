#include "recording.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

namespace out {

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
    int milliseconds = 0;
};

// Feeds the screen the bytes due by `now`, each `waited` seconds later than
// the timeline has it: a delay the terminal was told to make (S(T)) holds up
// every byte after it.
std::size_t feed_until(const Timeline& timeline, vt340::Screen& screen, std::size_t drawn, double now, double& waited)
{
    while (drawn < timeline.bytes.size() && timeline.at[drawn] + waited <= now + 1e-9) {
        feed(screen, std::string_view(timeline.bytes).substr(drawn, 1));
        waited += static_cast<double>(vt340::take_delay(screen)) / 1000;
        ++drawn;
    }
    return drawn;
}

}  // namespace

bool record_frames(const Timeline& timeline, vt340::Screen& screen, const std::function<bool(const Frame&)>& frame)
{
    constexpr vt340::Rows all{0, vt340::screen_height};
    Pending pending;
    std::size_t drawn = 0;
    double waited = 0;
    const auto last_tick = [&] {
        return static_cast<long>(std::ceil((timeline.end + waited) * recording_frames_per_second - 1e-9));
    };
    for (long tick = 0; tick <= last_tick(); ++tick) {
        const double now = static_cast<double>(tick) / recording_frames_per_second;
        drawn = feed_until(timeline, screen, drawn, now, waited);
        vt340::Rows changed = vt340::take_changes(screen);
        // A frame with other colours is a whole picture of its own.
        changed =
            tick == 0 || screen.colours != pending.colours ? all : differing(screen.pixels, *pending.pixels, changed);
        if (tick > 0 && !changed.empty()) {
            if (!frame({*pending.pixels, pending.colours, pending.changed, pending.milliseconds}))
                return false;
            pending.milliseconds = 0;
        }
        if (!changed.empty()) {
            copy_rows(screen.pixels, *pending.pixels, changed);
            pending.colours = screen.colours;
            pending.changed = changed;
        }
        pending.milliseconds += tick == last_tick() ? recording_hold_ms : tick_ms;
    }
    return frame({*pending.pixels, pending.colours, pending.changed, pending.milliseconds});
}

bool draw_pictures(const Timeline& timeline, vt340::Screen& screen, const std::function<bool(const Picture&)>& picture)
{
    std::size_t drawn = 0;
    std::size_t number = 0;
    for (const Pause& pause : timeline.pauses) {
        feed(screen, std::string_view(timeline.bytes).substr(drawn, pause.bytes_before - drawn));
        drawn = pause.bytes_before;
        if (!picture({screen, ++number, pause.clock, false}))
            return false;
    }
    feed(screen, std::string_view(timeline.bytes).substr(drawn));
    return picture({screen, ++number, timeline.clock, true});
}

}  // namespace out
