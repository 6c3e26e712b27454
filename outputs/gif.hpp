// The recording as an animated GIF, through giflib: the screen's 16 colours
// as the GIF's own palette, each frame the rows that changed, a frame longer
// than a GIF's image can stand (655.35 s) as images one after another.
#pragma once

#include <string>

#include "recording.hpp"
#include "screen.hpp"

namespace outputs {

// What a recording holds.
struct GifSummary {
    int frames = 0;  // the GIF's images
    long milliseconds = 0;
};

// Draws the show on `screen` into the GIF at `path`, played in a loop, and
// says what it holds. What goes wrong is thrown as std::runtime_error, as
// file.hpp says, "PATH: cause" in giflib's words where the file's writes did
// not fail; a show cut short leaves no GIF, and throws "PATH: the show was
// cut short" for its caller to say why.
GifSummary write_gif(const std::string& path, const Playback& playback, vt340::Screen& screen);

}  // namespace outputs
