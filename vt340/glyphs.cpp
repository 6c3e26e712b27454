#include "glyphs.hpp"

#include <algorithm>
#include <string_view>

namespace vt340::glyphs {

namespace {

#include "glyphs-10x20.inc"

// A row of dots written out, '#' lit and '.' not: its bits, or -1 when it is
// not `width` of them.
constexpr int row_of(std::string_view dots, int width)
{
    if (dots.size() != static_cast<std::size_t>(width))
        return -1;
    int row = 0;
    for (const char c : dots) {
        if (c != '#' && c != '.')
            return -1;
        row = row * 2 + (c == '#' ? 1 : 0);
    }
    return row;
}

struct Parsed {
    Face glyphs{};
    bool valid = true;
};

// glyphs-10x20.txt: for each character in order, a header line that begins
// with its code ("0x41 'A' source: ..."), then its rows.
constexpr Parsed parse(std::string_view source)
{
    Parsed parsed;
    std::size_t at = 0;
    const auto next_line = [&source, &at] {
        const std::size_t end = std::min(source.find('\n', at), source.size());
        const std::string_view line = source.substr(at, end - at);
        at = std::min(end + 1, source.size());
        return line;
    };
    for (int i = 0; i < count; ++i) {
        const std::string_view header = next_line();
        const bool code = header.size() > 4 && header.substr(0, 2) == "0x" &&
                          hex_digit(header[2]) * 16 + hex_digit(header[3]) == first + i && header[4] == ' ';
        parsed.valid = parsed.valid && code;
        for (std::uint16_t& row : parsed.glyphs[static_cast<std::size_t>(i)]) {
            const int bits = row_of(next_line(), text_width);
            parsed.valid = parsed.valid && bits >= 0;
            row = static_cast<std::uint16_t>(bits < 0 ? 0 : bits);
        }
    }
    parsed.valid = parsed.valid && at == source.size();
    return parsed;
}

constexpr Parsed parsed = parse(glyphs_10x20);
static_assert(parsed.valid, "glyphs-10x20.txt: not 95 glyphs of 20 rows of 10 dots, 0x20 to 0x7E in order");

// ReGIS text's rule where no capture says otherwise: the text glyph moved
// left until its ink starts in column 1 (one that starts in column 0 stays),
// cut to the 9 columns of the T(S1) display cell.
constexpr Glyph moved_left(const Glyph& glyph)
{
    int leftmost = text_width;
    for (const std::uint16_t row : glyph)
        for (int x = 0; x < leftmost; ++x)
            if (dot(row, text_width, x))
                leftmost = x;
    const int shift = leftmost == text_width ? 0 : std::max(leftmost - 1, 0);
    Glyph moved{};
    for (std::size_t y = 0; y < moved.size(); ++y)
        moved[y] = static_cast<std::uint16_t>(((glyph[y] << shift) & 0x3ffU) >> (text_width - regis_width));
    return moved;
}

// The cells of the VT340's grid capture (glyphs/regis-text-S1.txt) whose
// ReGIS glyph is not the rule's: its rows 2 to 18, the rest of the cell blank.
struct Captured {
    unsigned char c;
    std::array<std::string_view, 17> rows;
};
// clang-format off
constexpr Captured captured[] = {
    {'2', {".........", ".........", "..#####..", ".##..###.", ".##...##.", "......##.", ".....###.", "....###..",
           "..####...", ".###.....", ".##......", ".##...##.", ".#######.", ".........", ".........", ".........",
           "........."}},
    {'3', {".........", ".........", "..#####..", ".##...##.", ".##...##.", "......##.", ".....##..", "..####...",
           ".....##..", "......##.", ".##...##.", ".##...##.", "..#####..", ".........", ".........", ".........",
           "........."}},
    {'4', {".........", ".........", "....###..", "...####..", "..##.##..", "..##.##..", ".##..##..", ".##..##..",
           "##...##..", "########.", ".....##..", ".....##..", ".....##..", ".........", ".........", ".........",
           "........."}},
    {'9', {".........", ".........", "...###...", "..##.##..", ".##...##.", ".##...##.", ".##...##.", ".###.###.",
           "..###.##.", "......##.", "......##.", ".....##..", "...###...", ".........", ".........", ".........",
           "........."}},
};
// clang-format on
constexpr std::size_t captured_from_row = 2;

struct Regis {
    Face glyphs{};
    bool valid = true;
};

constexpr Regis make_regis(const Face& text_face)
{
    Regis regis;
    for (std::size_t i = 0; i < regis.glyphs.size(); ++i)
        regis.glyphs[i] = moved_left(text_face[i]);
    for (const Captured& cell : captured) {
        Glyph& glyph = regis.glyphs[cell.c - first];
        glyph = {};
        for (std::size_t y = 0; y < cell.rows.size(); ++y) {
            const int bits = row_of(cell.rows[y], regis_width);
            regis.valid = regis.valid && bits >= 0;
            glyph[captured_from_row + y] = static_cast<std::uint16_t>(bits < 0 ? 0 : bits);
        }
    }
    return regis;
}

constexpr Regis made = make_regis(parsed.glyphs);
static_assert(made.valid, "a captured ReGIS glyph is not rows of 9 dots");

}  // namespace

const Face text = parsed.glyphs;
const Face regis = made.glyphs;

}  // namespace vt340::glyphs
