// The VT340's own letters for printable ASCII, 0x20 to 0x7E: the text
// screen's 10x20 glyphs, read at compile time from glyphs/glyphs-10x20.txt,
// and ReGIS text's 9x20 glyphs at T(S1), made from them as the terminal's
// captures show; and the text screen's glyphs of its other character sets,
// from glyphs/charsets-10x20.txt. Each glyph is a row of dots a number from
// the top of its cell, the leftmost dot the highest of its width's bits.
#pragma once

#include <array>
#include <cstdint>

#include "hex.hpp"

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

// The character sets of glyphs/charsets-10x20.txt, in the file's order, and
// ASCII's, whose glyphs are `text`.
enum class Set : std::uint8_t {
    ascii,
    dec_special,       // DEC Special Graphics, the line drawing set
    dec_supplemental,  // DEC Supplemental Graphics
    dec_technical,     // DEC Technical
    latin1,            // ISO Latin-1 supplemental
    upss,              // the user-preferred supplemental set, as the captures' VT340 had it: Latin-1
    norwegian_danish,  // the national replacement sets
    french,
};
inline constexpr int set_count = 8;

// A set's 96 glyphs, by the code's place in GL, 0x20 to 0x7F (a GR code less
// 0x80); `given` says where the file has one. Where it has none, a set
// draws ASCII's glyph (DEC Special at 0x21 to 0x5E, a national set outside its
// replacements), and 0x20 and 0x7F are blank.
struct Table {
    std::array<Glyph, 96> glyphs{};
    std::array<bool, 96> given{};
};
extern const std::array<Table, set_count> sets;

// The Table of a set.
const Table& table(Set set);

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

// The data file's codes and the rows of dots that L loads are written in hex
// digits.
using bytes::hex_digit;

}  // namespace vt340::glyphs
