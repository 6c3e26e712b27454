// The colours that ReGIS and sixel give the colour map, in the terms they
// are given in: HLS in DEC's hues, or red, green and blue in per cent.
#pragma once

#include "screen.hpp"

namespace vt340::colour {

// HLS in DEC's hues (0 blue, 120 red, 240 green), lightness and saturation
// in per cent (clamped to 0-100), to 8-bit RGB.
Rgb from_hls(int hue, int lightness, int saturation);

// Red, green and blue in per cent, each clamped to 0-100, to 8-bit RGB.
Rgb from_rgb(int red, int green, int blue);

}  // namespace vt340::colour
