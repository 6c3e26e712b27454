#include "regis_text.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "glyphs.hpp"
#include "raster.hpp"
#include "units.hpp"

namespace vt340::regis_text {

namespace {

using vt340::Number;
using vt340::TextOptions;
using vt340::units::clamp_coordinate;

// A cell stops growing here, in each direction: S16's unit cell is 128x240,
// and a larger one could only cover the screen.
constexpr int cell_limit = 255;
// The built-in glyphs are 9 columns wide, of which the unit cell's width
// holds 8: the ninth falls in the display cell's last column, as at T(S1).
constexpr int unit_columns = 8;

// The display cell (width and height) and the unit cell of the standard
// character size `size`, S0 to S16.
struct CharacterSize {
    int width;
    int height;
    int unit_width;
    int unit_height;
};

CharacterSize character_size(int size)
{
    // The standard character sizes of the VT330/VT340 programmer reference
    // manual: S0 and S1 a display cell 9 wide and 10 or 20 high, S2 to S16
    // 9n by 15n; the unit cell 8 of every 9 columns and the full height.
    if (size <= 1)
        return {9, size == 0 ? 10 : 20, 8, size == 0 ? 10 : 20};
    return {9 * size, 15 * size, 8 * size, 15 * size};
}

int clamp_cell(int value)
{
    return std::clamp(value, 0, cell_limit);
}

// A point of the screen, and a step across it.
struct Step {
    int x;
    int y;
};

// The two directions of a glyph's frame on the screen: along its rows and
// down its columns. Characters turn with the string in quarter turns.
struct Frame {
    Step along;
    Step down;
};

Frame frame_of(int direction)
{
    constexpr Frame quarters[] = {
        {{1, 0}, {0, 1}},    // 0
        {{0, -1}, {1, 0}},   // 90: the string upward, the characters' tops to the left
        {{-1, 0}, {0, -1}},  // 180: upside down
        {{0, 1}, {-1, 0}},   // 270: downward, the tops to the right, as the grid capture shows
    };
    return quarters[static_cast<std::size_t>(direction / 90)];
}

// The screen offset of `along` the string's direction and `across` it
// (downward from the string), rounded.
Step rotated(int direction, int along, int across)
{
    const double angle = direction * std::numbers::pi / 180;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {static_cast<int>(std::lround(along * c + across * s)),
            static_cast<int>(std::lround(-along * s + across * c))};
}

// A glyph to draw: its rows of dots `width` wide, of which `columns` fill the
// unit cell's width.
struct Source {
    const std::uint16_t* rows;
    int width;
    int height;
    int columns;
};

// The glyph of `c` in the alphabet chosen, or none.
bool source_of(const Screen& screen, unsigned char c, Source& source)
{
    if (!glyphs::printable(c))
        return false;
    const auto index = static_cast<std::size_t>(c - glyphs::first);
    const int alphabet = screen.state->regis_text.options.alphabet;
    if (alphabet == 0) {
        source = {glyphs::regis[index].data(), glyphs::regis_width, glyphs::height, unit_columns};
        return true;
    }
    const vt340::Alphabet& loaded = screen.state->regis_text.loaded[static_cast<std::size_t>(alphabet - 1)];
    if (!loaded.loaded[index] || loaded.width <= 0 || loaded.height <= 0)
        return false;
    source = {loaded.glyphs[index].data(), loaded.width, loaded.height, loaded.width};
    return true;
}

// Whether nothing of a cell whose corner is at `at` can reach the screen.
bool out_of_sight(const TextOptions& o, Step at)
{
    const int reach = o.unit_width + o.unit_height + cell_limit / 2;
    return at.x < -reach || at.x >= screen_width + reach || at.y < -reach || at.y >= screen_height + reach;
}

// The glyph into the unit cell at the active position, the top-left corner of
// the character's display cell: each dot of the unit cell takes the glyph's
// dot that falls on it, and each row moves along by the slant, measured from
// the cell's bottom row. In replace mode the unlit dots are erased.
void draw_glyph(Screen& screen, const Source& glyph)
{
    const TextOptions& o = screen.state->regis_text.options;
    const Step at{screen.state->regis.x, screen.state->regis.y};
    if (o.unit_width <= 0 || o.unit_height <= 0 || out_of_sight(o, at) ||
        !raster::spend(screen, 2L * o.unit_width * o.unit_height))  // each dot placed and written
        return;
    const Frame frame = frame_of(o.direction);
    const double slant = std::tan(o.italic * std::numbers::pi / 180);
    const raster::Ink ink{screen.state->regis.temporary, screen.state->regis.background};
    raster::Ink unlit = ink;
    unlit.writing.mode = vt340::Writing::Mode::erase;
    const bool replace = ink.writing.mode == vt340::Writing::Mode::replace;
    const int width = o.unit_width * glyph.width / glyph.columns;
    for (int y = 0; y < o.unit_height; ++y) {
        const std::uint16_t row = glyph.rows[y * glyph.height / o.unit_height];
        const int shift = static_cast<int>(std::lround((o.unit_height - 1 - y) * slant));
        for (int x = 0; x < width; ++x) {
            const bool lit = glyphs::dot(row, glyph.width, x * glyph.columns / o.unit_width);
            if (!lit && !replace)
                continue;
            const int along = x + shift;
            raster::dot(screen, lit ? ink : unlit, at.x + along * frame.along.x + y * frame.down.x,
                        at.y + along * frame.along.y + y * frame.down.y);
        }
    }
}

void move(Screen& screen, Step by)
{
    screen.state->regis.x = clamp_coordinate(static_cast<long>(screen.state->regis.x) + by.x);
    screen.state->regis.y = clamp_coordinate(static_cast<long>(screen.state->regis.y) + by.y);
}

// A character of T's string, then the advance by the spacing.
void draw_character(Screen& screen, unsigned char c)
{
    Source glyph{};
    if (source_of(screen, c, glyph))
        draw_glyph(screen, glyph);
    const TextOptions& o = screen.state->regis_text.options;
    move(screen, rotated(o.direction, o.spacing_x, o.spacing_y));
}

void standard_size(TextOptions& o, int size)
{
    const CharacterSize cell = character_size(size);
    o.cell_width = cell.width;
    o.cell_height = cell.height;
    o.unit_width = cell.unit_width;
    o.unit_height = cell.unit_height;
    o.spacing_x = cell.width;
    o.spacing_y = 0;
}

// M: the unit cell in multiples of S0's, 8 by 10, and the display cell in
// multiples of S0's 9 by 10.
void multiplied(TextOptions& o, int across, int up)
{
    o.unit_width = clamp_cell(8 * across);
    o.unit_height = clamp_cell(10 * up);
    o.cell_width = clamp_cell(9 * across);
    o.cell_height = o.unit_height;
    o.spacing_x = o.cell_width;
    o.spacing_y = 0;
}

// A direction in degrees as the nearest multiple of 45, from 0 to 315.
int direction_of(int degrees)
{
    const int nearest = static_cast<int>(std::lround(degrees / 45.0)) * 45;
    return ((nearest % 360) + 360) % 360;
}

// S, H and M: the character's size.
void size_option(TextOptions& o, char option, int value)
{
    switch (option) {
    case 'S':
        if (value >= 0 && value <= 16)
            standard_size(o, value);
        break;
    case 'H':  // the height multiplier: cells of 10 times it
        if (value > 0)
            o.cell_height = o.unit_height = clamp_cell(10 * value);
        break;
    case 'M':
        if (value > 0)
            multiplied(o, value, value);
        break;
    default: break;
    }
}

void text_option(Screen& screen, char option, const Number& n)
{
    vt340::RegisText& text = screen.state->regis_text;
    TextOptions& o = text.options;
    const int value = n.signed_value();
    switch (option) {
    case 'S':
    case 'H':
    case 'M':
        if (n.given)
            size_option(o, option, value);
        break;
    case 'I':
        if (n.given)
            o.italic = std::clamp(value, -45, 45);
        break;
    case 'D':
        if (n.given)
            o.direction = direction_of(value);
        break;
    case 'A':
        if (n.given && value >= 0 && value <= vt340::RegisText::alphabets)
            o.alphabet = value;
        break;
    case 'B':
        text.kept = o;
        text.kept_writing = screen.state->regis.temporary;
        break;
    case 'E':
        o = text.kept;
        screen.state->regis.temporary = text.kept_writing;
        break;
    default: break;
    }
}

vt340::Alphabet& alphabet_loading(Screen& screen)
{
    return screen.state->regis_text.loaded[static_cast<std::size_t>(screen.state->regis_text.loading.alphabet - 1)];
}

void load_option(Screen& screen, char option, const Number& n)
{
    vt340::Loading& loading = screen.state->regis_text.loading;
    if (option == 'A' && n.given && !n.negative && n.value >= 1 && n.value <= vt340::RegisText::alphabets) {
        loading.alphabet = n.value;
        loading.character = -1;
    } else if (option == 'S' && n.given && !n.negative && n.value <= 16) {
        const CharacterSize cell = character_size(n.value);
        vt340::Alphabet& alphabet = alphabet_loading(screen);
        alphabet.width = std::min(cell.unit_width, vt340::Alphabet::max_width);
        alphabet.height = std::min(cell.unit_height, vt340::Alphabet::max_height);
    }
}

// The row of dots being read, into the character loading.
void end_row(Screen& screen)
{
    vt340::Loading& loading = screen.state->regis_text.loading;
    vt340::Alphabet& alphabet = alphabet_loading(screen);
    // Two hex digits give 8 dots, four 16; a narrower cell keeps the leftmost.
    const int given = loading.digits * 4 <= 8 ? 8 : 16;
    const int row = loading.value >> std::max(given - alphabet.width, 0);
    alphabet.glyphs[static_cast<std::size_t>(loading.character)][static_cast<std::size_t>(loading.row++)] =
        static_cast<std::uint16_t>(row & ((1 << alphabet.width) - 1));
    loading.digits = 0;
    loading.value = 0;
}

bool load_byte(Screen& screen, unsigned char c)
{
    vt340::Loading& loading = screen.state->regis_text.loading;
    const vt340::Alphabet& alphabet = alphabet_loading(screen);
    if (loading.character < 0 || loading.row >= alphabet.height)
        return false;
    const int digit = glyphs::hex_digit(static_cast<char>(c));
    if (digit >= 0) {
        loading.value = loading.value * 16 + digit;
        if (++loading.digits == (alphabet.width <= 8 ? 2 : 4))
            end_row(screen);
        return true;
    }
    if (c == ',' && loading.digits > 0)
        end_row(screen);
    return c == ',';
}

// A pixel vector in text, 0 to 7: half the display cell across and half of
// it up or down, each rounded up, as the grid capture shows at T(S1) (5 to
// the left for T4, 20 up for T22).
void pixel_vector(Screen& screen, int vector)
{
    const TextOptions& o = screen.state->regis_text.options;
    const units::Step d = units::pixel_vectors[static_cast<std::size_t>(vector)];
    move(screen, {d.x * ((o.cell_width + 1) / 2), d.y * ((o.cell_height + 1) / 2)});
}

// The value of one part of a coordinate, or `otherwise` where it is absent.
int part(const vt340::Coordinate& c, std::size_t i, int otherwise)
{
    return c.given[i] ? c.value(i) : otherwise;
}

}  // namespace

void option(Screen& screen, char command, char option, const Number& number)
{
    if (command == 'T')
        text_option(screen, option, number);
    else if (command == 'L')
        load_option(screen, option, number);
}

void coordinate(Screen& screen, char command, int depth, char option, const vt340::Coordinate& coordinate)
{
    TextOptions& o = screen.state->regis_text.options;
    if (command == 'T' && depth == 0) {
        o.spacing_x = part(coordinate, 0, o.spacing_x);
        o.spacing_y = part(coordinate, 1, o.spacing_y);
        return;
    }
    if (depth != 1)
        return;
    if (command == 'L' && option == 'S') {
        vt340::Alphabet& alphabet = alphabet_loading(screen);
        alphabet.width = std::clamp(part(coordinate, 0, alphabet.width), 1, vt340::Alphabet::max_width);
        alphabet.height = std::clamp(part(coordinate, 1, alphabet.height), 1, vt340::Alphabet::max_height);
    } else if (command == 'T' && option == 'S') {  // a display cell of its own
        o.cell_width = clamp_cell(part(coordinate, 0, o.cell_width));
        o.cell_height = clamp_cell(part(coordinate, 1, o.cell_height));
        o.spacing_x = o.cell_width;
        o.spacing_y = 0;
    } else if (command == 'T' && option == 'U') {  // a unit cell of its own
        o.unit_width = clamp_cell(part(coordinate, 0, o.unit_width));
        o.unit_height = clamp_cell(part(coordinate, 1, o.unit_height));
    } else if (command == 'T' && option == 'M') {
        multiplied(o, part(coordinate, 0, 1), part(coordinate, 1, 2));
    }
}

void string_character(Screen& screen, char command, unsigned char c)
{
    if (command == 'T') {
        draw_character(screen, c);
        return;
    }
    // L: the string names the character whose rows follow; the last of a
    // longer one counts.
    vt340::Loading& loading = screen.state->regis_text.loading;
    loading = {loading.alphabet, glyphs::printable(c) ? c - glyphs::first : -1, 0, 0, 0};
    if (loading.character < 0)
        return;
    vt340::Alphabet& alphabet = alphabet_loading(screen);
    alphabet.glyphs[static_cast<std::size_t>(loading.character)] = {};
    alphabet.loaded[static_cast<std::size_t>(loading.character)] = true;
}

bool element(Screen& screen, char command, unsigned char c)
{
    if (command == 'T' && c >= '0' && c <= '9') {
        if (c <= '7')
            pixel_vector(screen, c - '0');
        return true;
    }
    return command == 'L' && load_byte(screen, c);
}

}  // namespace vt340::regis_text
