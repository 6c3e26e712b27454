// The recording as an animated GIF, through giflib: the screen's 16 colours
// as the GIF's own palette, each frame the rows that changed.
#pragma once

#include <string>

#include "screen.hpp"
#include "timeline.hpp"

namespace out {

// What a recording holds.
struct GifSummary {
    int frames = 0;
    long milliseconds = 0;
};

// Draws the timeline on `screen` into the GIF at `path`, played in a loop.
// Returns what went wrong, or "".
std::string write_gif(const std::string& path, const play::Timeline& timeline, vt340::Screen& screen,
                      GifSummary* summary = nullptr);

}  // namespace out
