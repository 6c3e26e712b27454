// The screen's two faces for the printable ASCII characters, " " to "~"
// (faces.cpp, made by scripts/screen-faces): each glyph a row of dots a
// number from the top of its cell, the leftmost dot the highest bit.
#pragma once

#include <array>
#include <cstdint>

namespace vt340::faces {

inline constexpr char first = ' ';
inline constexpr char last = '~';
inline constexpr int count = last - first + 1;

template <typename Row, int height> using Face = std::array<std::array<Row, height>, count>;

// The text screen's: the 10x20 of xfonts-base, the VT340's text cell.
inline constexpr int text_width = 10;
inline constexpr int text_height = 20;
extern const Face<std::uint16_t, text_height> text_face;

// ReGIS text's: Spleen 6x12 of fonts-spleen, dots magnified into a
// character size's unit cell.
inline constexpr int regis_width = 6;
inline constexpr int regis_height = 12;
extern const Face<std::uint8_t, regis_height> regis_face;

// Whether the dot at (x, y) of a glyph's row set is on.
template <typename Row> constexpr bool dot(Row row, int width, int x)
{
    return ((row >> (width - 1 - x)) & 1U) != 0;
}

}  // namespace vt340::faces
