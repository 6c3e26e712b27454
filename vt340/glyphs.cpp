#include "glyphs.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace vt340::glyphs {

namespace {

#include "charsets-10x20.inc"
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

// The line of `source` that starts at `at`, without its newline; `at` moved
// to the next line's start.
constexpr std::string_view next_line(std::string_view source, std::size_t& at)
{
    const std::size_t end = std::min(source.find('\n', at), source.size());
    const std::string_view line = source.substr(at, end - at);
    at = std::min(end + 1, source.size());
    return line;
}

// The glyph whose rows start at `at` in a glyph file, `at` moved past them.
struct ParsedGlyph {
    Glyph glyph{};
    bool valid = true;
};

constexpr ParsedGlyph parse_glyph(std::string_view source, std::size_t& at)
{
    ParsedGlyph parsed;
    for (std::uint16_t& row : parsed.glyph) {
        const int bits = row_of(next_line(source, at), text_width);
        parsed.valid = parsed.valid && bits >= 0;
        row = static_cast<std::uint16_t>(bits < 0 ? 0 : bits);
    }
    return parsed;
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
    for (int i = 0; i < count; ++i) {
        const std::string_view header = next_line(source, at);
        const bool code = header.size() > 4 && header.substr(0, 2) == "0x" &&
                          hex_digit(header[2]) * 16 + hex_digit(header[3]) == first + i && header[4] == ' ';
        const ParsedGlyph glyph = parse_glyph(source, at);
        parsed.valid = parsed.valid && code && glyph.valid;
        parsed.glyphs[static_cast<std::size_t>(i)] = glyph.glyph;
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

struct ParsedSet {
    Table table{};
    int count = 0;
    bool valid = true;
};

// A set of charsets-10x20.txt as the build gives it: for each glyph a line
// of its code, GL's or GR's ("0xA1"), and its 20 rows. Every place the file
// leaves is ASCII's glyph, blank at 0x20 and 0x7F.
constexpr ParsedSet parse_set(std::string_view source, const Face& ascii)
{
    ParsedSet parsed;
    for (std::size_t i = 0; i < ascii.size(); ++i)
        parsed.table.glyphs[i] = ascii[i];
    std::size_t at = 0;
    while (at < source.size()) {
        const std::string_view line = next_line(source, at);
        if (line.size() != 4 || line.substr(0, 2) != "0x")
            continue;  // the set's mark, or the blank line after its last glyph
        const int code = hex_digit(line[2]) * 16 + hex_digit(line[3]);
        const auto place = static_cast<std::size_t>((code & 0x7f) - first);
        const bool inside = code >= 0 && place < parsed.table.glyphs.size();
        const ParsedGlyph glyph = parse_glyph(source, at);
        parsed.valid = parsed.valid && inside && glyph.valid && !parsed.table.given[inside ? place : 0];
        if (inside) {
            parsed.table.glyphs[place] = glyph.glyph;
            parsed.table.given[place] = true;
        }
        ++parsed.count;
    }
    return parsed;
}

static_assert(std::size(charsets_10x20) == set_count - 1,
              "charsets-10x20.txt: not the seven sets of the VT340's captures");

// Each set in the file's order, the order of `Set` after ASCII, and the
// number of glyphs it has there.
template <Set set, int glyphs> constexpr Table parsed_set()
{
    constexpr ParsedSet parsed_one = parse_set(charsets_10x20[static_cast<int>(set) - 1], parsed.glyphs);
    static_assert(parsed_one.valid, "charsets-10x20.txt: a glyph not a code and 20 rows of 10 dots, or twice");
    static_assert(parsed_one.count == glyphs, "charsets-10x20.txt: a set without its glyphs");
    return parsed_one.table;
}

constexpr Table ascii_set()
{
    Table table;
    for (std::size_t i = 0; i < parsed.glyphs.size(); ++i) {
        table.glyphs[i] = parsed.glyphs[i];
        table.given[i] = true;
    }
    return table;
}

}  // namespace

const Face text = parsed.glyphs;
const Face regis = made.glyphs;
// clang-format off
const std::array<Table, set_count> sets = {
    ascii_set(),
    parsed_set<Set::dec_special, 32>(),        // 0x5F-0x7E
    parsed_set<Set::dec_supplemental, 94>(),   // 0xA1-0xFE
    parsed_set<Set::dec_technical, 94>(),      // 0x21-0x7E
    parsed_set<Set::latin1, 96>(),             // 0xA0-0xFF
    parsed_set<Set::upss, 95>(),               // 0xA1-0xFF
    parsed_set<Set::norwegian_danish, 6>(),    // 0x5B-0x5D, 0x7B-0x7D
    parsed_set<Set::french, 9>(),              // 0x23, 0x40, 0x5B-0x5D, 0x7B-0x7E
};
// clang-format on

const Table& table(Set set)
{
    return sets[static_cast<std::size_t>(set)];
}

}  // namespace vt340::glyphs
