// A screen's rows as a PNG, through libpng: the one encoder of the pictures
// (png.hpp) and of the terminal's kitty and iTerm2 images (terminal.hpp).
#pragma once

#include <string>

#include "screen.hpp"

namespace outputs {

// The screen's pixel rows `rows` as an 8-bit PNG whose palette is the
// screen's colour map, entry for entry, each pixel its colour-map entry (the
// low four bits of its value). What libpng cannot do is thrown as
// std::runtime_error, "libpng: " and its own words; rows that are not on the
// screen are the caller's mistake, std::out_of_range. libpng's memory for
// the image is freed either way.
std::string encode_png(const vt340::Screen& screen, vt340::Rows rows);

}  // namespace outputs
