// The VT340's units, each written once for the whole model: ReGIS's range of
// coordinates and the steps of its pixel vectors, the largest number kept of
// a ReGIS or sixel value and of a parameter, the digits that make them, and
// the colour map's levels.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace vt340::units {

// The VT340's ReGIS coordinates run from -16384 to 16383; beyond them a
// coordinate stands at the limit.
inline constexpr int coordinate_limit = 16384;

constexpr int clamp_coordinate(long value)
{
    return static_cast<int>(std::clamp<long>(value, -coordinate_limit, coordinate_limit - 1));
}

// A pixel vector's step, the digit 0 to 7 as its index: one to the right (0)
// and on counter-clockwise by eighths of a turn, y growing down the screen.
// ReGIS's drawing commands step by W(M) pixels, its text by half a cell.
struct Step {
    int x;
    int y;
};
inline constexpr std::array<Step, 8> pixel_vectors{
    {{1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}},
};

// The largest number the model keeps of a ReGIS or sixel value; more
// digits leave it there, so that no run of them overflows.
inline constexpr int number_limit = 1'000'000;

// The largest value the model keeps of a control sequence's or a device
// control string's parameter, and of a field of the colour table report,
// which is written as parameters are.
inline constexpr int parameter_limit = 9999;

// A decimal number read so far, `value`, with the digit `c` after it, kept
// at `limit` at the most (number_limit or parameter_limit).
constexpr int with_digit(int value, unsigned char c, int limit)
{
    return std::min(value * 10 + (c - '0'), limit);
}

// A level of red, green or blue in per cent (0 to 100, others at the nearer
// end), as the colour map's 8 bits hold it: 255 for 100 %, rounded.
constexpr std::uint8_t percent_level(int percent)
{
    return static_cast<std::uint8_t>((std::clamp(percent, 0, 100) * 255 + 50) / 100);
}

}  // namespace vt340::units
