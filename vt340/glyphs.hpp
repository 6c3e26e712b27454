// The VT340's own letters for printable ASCII, 0x20 to 0x7E: the text
// screen's 10x20 glyphs, read at compile time from glyphs/glyphs-10x20.txt,
// and ReGIS text's 9x20 glyphs at T(S1), made from them as the terminal's
// captures show. Each glyph is a row of dots a number from the top of its
// cell, the leftmost dot the highest of its width's bits.
#pragma once

#include <array>
#include <cstdint>

namespace vt340::glyphs {

inline constexpr unsigned char first = 0x20;
inline constexpr unsigned char last = 0x7e;
inline constexpr int count = last - first + 1;

inline constexpr int height = 20;
inline constexpr int text_width = 10;
inline constexpr int regis_width = 9;

using Glyph = std::array<std::uint16_t, height>;
using Face = std::array<Glyph, count>;

extern const Face text;   // text_width dots a row
extern const Face regis;  // regis_width dots a row

constexpr bool printable(unsigned char c)
{
    return c >= first && c <= last;
}

// Whether the dot in column x of a row `width` dots wide is lit; none is
// outside the row.
constexpr bool dot(std::uint16_t row, int width, int x)
{
    return x >= 0 && x < width && ((row >> (width - 1 - x)) & 1U) != 0;
}

// The value of a hex digit, in either case, or -1: the data file's codes and
// the rows of dots that L loads are written in them.
constexpr int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace vt340::glyphs
