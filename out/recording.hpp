// The recording and the pictures of a show, drawn on a Screen from its
// timeline at once: what tubeshow-watch --gif and --png write, apart from the
// file formats.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "screen.hpp"
#include "timeline.hpp"

namespace out {

using play::Pause;
using play::Timeline;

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
    int milliseconds;
};

// Draws the timeline on `screen` and gives each frame that differs from the
// one before, once its length is known: the screen at every tick of the
// recording's clock from 0 to the first tick at or after the timeline's end,
// a tick long each, the last held for recording_hold_ms. Returns false as
// soon as `frame` does.
bool record_frames(const Timeline& timeline, vt340::Screen& screen, const std::function<bool(const Frame&)>& frame);

// One picture of the show: the screen at a pause, or the last picture.
struct Picture {
    const vt340::Screen& screen;
    std::size_t number;  // from 1, in show order
    double clock;        // the show's own clock at the pause, or at the end for the last
    bool last;
};

// Draws the timeline on `screen` and gives the picture at each pause and the
// last. Returns false as soon as `picture` does.
bool draw_pictures(const Timeline& timeline, vt340::Screen& screen, const std::function<bool(const Picture&)>& picture);

}  // namespace out
