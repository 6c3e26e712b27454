// The recording and the pictures of a show, drawn on a Screen as the show
// goes, computed at once and in memory however long it is: what
// tubeshow-watch --gif and --png write, apart from the file formats.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "screen.hpp"
#include "timeline.hpp"

namespace outputs {

// 20 frames a second of the timeline's clock, and the last picture held for
// 3 s at the end.
inline constexpr int recording_frames_per_second = 20;
inline constexpr int recording_hold_ms = 3000;

using Pixels = decltype(vt340::Screen::pixels);

// One frame of the recording: the picture, the rows in which it differs from
// the frame before (all of them in the first), and how long it stands.
struct Frame {
    const Pixels& pixels;
    const vt340::ColourMap& colours;
    vt340::Rows changed;
    long milliseconds;
};

// A show's playback, as the terminal draws it: gives `processed` its bytes,
// in order and each with when (play/timeline.hpp), and returns when it ends,
// or nothing when it was cut short.
using Playback = std::function<std::optional<double>(const play::Processed& processed)>;

// Draws the show on `screen` and gives each frame that differs from the one
// before, once its length is known: the screen at every tick of the
// recording's clock from 0 to the first tick at or after the show's end, a
// tick long each, the last held for recording_hold_ms. A delay the terminal
// was told to make (S(T)) holds up every byte after it. Returns whether the
// show played to its end: false when the playback was cut short, and then
// the frame that stood last is not given. What `frame` throws goes through.
bool record_frames(const Playback& playback, vt340::Screen& screen, const std::function<void(const Frame&)>& frame);

// One picture of the show: the screen at a pause, or the last picture.
struct Picture {
    const vt340::Screen& screen;
    std::size_t number;  // from 1, in show order
    double clock;        // the show's own clock at the pause, or at the end for the last
    bool last;
};

// The pictures of a show, drawn on a screen as its steps go by: one at each
// pause (sleeps in a row are one pause) once every byte before it is drawn,
// and the last.
struct Pictures {
    Pictures(vt340::Screen& screen, std::function<void(const Picture&)> picture)
        : screen(screen), picture(std::move(picture))
    {
    }
    vt340::Screen& screen;
    std::function<void(const Picture&)> picture;
    std::size_t number = 0;
    std::uint64_t clock = 0;  // nanoseconds of the show's clock
    bool in_pause = false;
};

// The next step of the show, and the picture where it begins a pause. What
// `picture` throws goes through.
void draw_step(Pictures& pictures, const play::Step& step);

// The last picture, once the show is over.
void draw_last(Pictures& pictures);

}  // namespace outputs
