#include "sixel.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "colour_table.hpp"
#include "glyphs.hpp"
#include "raster.hpp"
#include "text_screen.hpp"
#include "units.hpp"

namespace vt340::sixel {

namespace {

using vt340::Sixel;
using Command = vt340::Sixel::Command;
using raster::pixel_row;

constexpr int line_height = glyphs::height;  // a text line's pixel rows
constexpr int cell_width = glyphs::text_width;
constexpr int band_dots = 6;  // a sixel's dots, the lowest bit the top one
// Numbers are taken up to this, beyond any position in the picture.
constexpr std::uint8_t background = 0;  // the fill is in colour-map entry 0
// An image draws in entry 15 until it selects a colour (color_selection's
// first column), and its colour numbers name the entries of the same number
// until it defines them.
constexpr std::uint8_t first_colour = 15;
constexpr int entries = 16;
// From 4:1 on, a band wants a line more below it than its pixels reach.
constexpr int tall_band = 24;

// P1: the pixel rows of a dot, the VT340's table. Omitted, P1 is 0.
int macro_aspect(int p1)
{
    switch (p1) {
    case 0:
    case 1:
    case 5:
    case 6: return 2;
    case 2: return 5;
    case 3:
    case 4: return 3;
    default: return 1;  // 7, 8, 9 and every other value
    }
}

// The quotient rounded toward minus infinity, for b > 0.
int floor_div(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Rows [top, bottom) of the background's columns in entry 0.
void fill_rows(Screen& screen, int top, int bottom)
{
    const Sixel& s = screen.state->sixel;
    const int right = s.fill_width == 0 ? screen_width : std::min(s.left + s.fill_width, screen_width);
    top = std::clamp(top, 0, screen_height);
    bottom = std::clamp(bottom, top, screen_height);
    if (s.left >= right)
        return;
    for (int y = top; y < bottom; ++y)
        std::fill(pixel_row(screen, y) + s.left, pixel_row(screen, y) + right, background);
    raster::touch(screen, top, bottom);
}

// The background of an image with P2 0 or 2, filled once: before its first
// sixel, or at its end if none came. It starts at the image's left edge and
// the band under way, and is the raster attributes' width and height, each
// reaching the picture's edge where it is 0.
void fill_background(Screen& screen)
{
    Sixel& s = screen.state->sixel;
    if (!s.fill_pending)
        return;
    s.fill_pending = false;
    fill_rows(screen, s.y, s.fill_height == 0 ? screen_height : s.y + s.fill_height);
}

// With sixel scrolling, the band at the active position is kept above the
// bottom margin: the text screen scrolls by whole lines. The last line a
// band needs is that of its bottom pixel, and one more from 4:1 on: the
// counts that scrolling and sixel_display_mode show, at 2:1 and 5:1.
void make_room(Screen& screen)
{
    Sixel& s = screen.state->sixel;
    if (!s.scrolls)
        return;
    const int band = band_dots * s.aspect;
    const int last = floor_div(s.y + band - 1, line_height) + (band >= tall_band ? 1 : 0);
    const int lines = last - s.bottom;
    if (lines <= 0)
        return;
    text_screen::scroll(screen, screen.state->text.top, s.bottom, lines);
    s.y -= lines * line_height;
    // The lines that come in under an image with a background take it across
    // the background's width, whatever its height (background_select_2,
    // where the text screen's own erase, reversed, is entry 7).
    if (s.background && !s.fill_pending) {
        const int bottom = (s.bottom + 1) * line_height;
        fill_rows(screen, bottom - std::min(lines, s.bottom + 1 - screen.state->text.top) * line_height, bottom);
    }
}

// A sixel, `repeat` columns wide, in the colour selected; its zeros leave
// what is there. The columns past the picture's right edge are cut.
void draw(Screen& screen, unsigned char c)
{
    Sixel& s = screen.state->sixel;
    fill_background(screen);
    make_room(screen);
    const unsigned bits = c - 0x3fU;
    const int from = s.x;
    const int to = std::min(s.x + s.repeat, screen_width);
    s.x = to;
    s.repeat = 1;
    if (bits == 0 || from >= to)
        return;
    int top = INT_MAX;
    int bottom = INT_MIN;
    for (int i = 0; i < band_dots; ++i) {
        if (((bits >> i) & 1U) == 0)
            continue;
        const int y0 = std::max(s.y + i * s.aspect, 0);
        const int y1 = std::min(s.y + (i + 1) * s.aspect, screen_height);
        for (int y = y0; y < y1; ++y)
            std::fill(pixel_row(screen, y) + from, pixel_row(screen, y) + to, s.colour);
        top = std::min(top, y0);
        bottom = std::max(bottom, y1);
    }
    raster::touch(screen, top, bottom);
}

// -: the next band, at the image's left edge. With DECSDM set, a band that
// would begin below the picture is not gone to.
void next_line(Screen& screen)
{
    Sixel& s = screen.state->sixel;
    const int band = band_dots * s.aspect;
    s.x = s.left;
    if (s.display_mode && s.y + band >= screen_height)
        return;
    s.y = std::min(s.y + band, units::number_limit);
    make_room(screen);
}

// " Pan ; Pad ; Ph ; Pv: the aspect ratio Pan/Pad rounded up, at least 1,
// unless Pad is 0 or left out; Ph and Pv the background's size, each left
// as the last raster attributes had it where it is left out.
void set_raster(Sixel& s)
{
    const int pan = s.numbers[0];
    const int pad = s.numbers[1];
    if (pad > 0)
        s.aspect = std::max(1, (pan + pad - 1) / pad);
    if (s.given[2])
        s.fill_width = s.numbers[2];
    if (s.given[3])
        s.fill_height = s.numbers[3];
}

// # Pc ; Pu ; Px ; Py ; Pz: Pu 1 defines colour Pc in HLS, 2 in RGB, each
// value clamped to its greatest, those left out 0; then, with any Pu, Pc is
// selected. A definition goes not to entry Pc but to the next entry of the
// image's own, the first to 1, the fifteenth to 15, the sixteenth to 0;
// a colour number defined again keeps its entry.
void set_colour(Screen& screen)
{
    Sixel& s = screen.state->sixel;
    const auto number = static_cast<std::size_t>(std::min(s.numbers[0], Sixel::colour_numbers - 1));
    const int system = s.count >= 2 ? s.numbers[1] : 0;
    if (system == 1 || system == 2) {
        if (!s.defined[number]) {
            s.defined[number] = true;
            ++s.definitions;
            s.entries[number] = static_cast<std::uint8_t>(s.definitions % entries);
        }
        const auto value = [&s](std::size_t i, int most) { return std::min(s.numbers[i], most); };
        colour_table::set_entry(
            screen, s.entries[number],
            system == 1 ? colour_table::from_hls(colour_table::Hues::dec, value(2, 360), value(3, 100), value(4, 100))
                        : colour_table::from_percent(value(2, 100), value(3, 100), value(4, 100)));
    }
    s.colour = s.entries[number];
}

// The command whose numbers have been read, now that a byte shows it whole.
void finish_command(Screen& screen)
{
    Sixel& s = screen.state->sixel;
    switch (s.command) {
    case Command::none: break;
    case Command::repeat: s.repeat = std::max(s.numbers[0], 1); break;
    case Command::raster: set_raster(s); break;
    case Command::colour: set_colour(screen); break;
    }
    s.command = Command::none;
}

void begin(Sixel& s, Command command)
{
    s.command = command;
    s.numbers = {};
    s.given = {};
    s.count = 0;
}

}  // namespace

void hook(Screen& screen, const parser::Collected& collected)
{
    State& state = *screen.state;
    Sixel& s = state.sixel;
    s = Sixel{.display_mode = s.display_mode};
    s.aspect = macro_aspect(collected.parameters[0]);
    s.background = collected.parameters[1] != 1;
    s.fill_pending = s.background;
    for (std::size_t i = 0; i < s.entries.size(); ++i)
        s.entries[i] = static_cast<std::uint8_t>(i % entries);
    s.colour = first_colour;
    if (!s.display_mode) {
        const Cursor& cursor = state.text.cursor;
        s.left = cursor.column * cell_width;
        s.y = cursor.row * line_height;
        s.scrolls = cursor.row <= state.text.bottom;
        s.bottom = state.text.bottom;
    }
    s.x = s.left;
    text_screen::forget_lines(screen);
}

void put(Screen& screen, unsigned char byte)
{
    Sixel& s = screen.state->sixel;
    if (byte >= '0' && byte <= '9') {
        if (s.command == Command::none)
            return;
        s.count = std::max(s.count, 1);
        const auto i = static_cast<std::size_t>(s.count - 1);
        if (i < s.numbers.size()) {
            s.numbers[i] = units::with_digit(s.numbers[i], byte, units::number_limit);
            s.given[i] = true;
        }
        return;
    }
    if (byte == ';') {
        if (s.command != Command::none)
            s.count = std::min(std::max(s.count, 1) + 1, Sixel::numbers_capacity + 1);
        return;
    }
    const bool sixel = byte >= 0x3f && byte <= 0x7e;
    if (!sixel && byte != '!' && byte != '"' && byte != '#' && byte != '$' && byte != '-')
        return;  // spaces, controls and the rest mean nothing, even inside a command
    finish_command(screen);
    if (sixel) {
        draw(screen, byte);
        return;
    }
    s.repeat = 1;  // a command between a repeat and its sixel cancels the repeat
    switch (byte) {
    case '!': begin(s, Command::repeat); break;
    case '"': begin(s, Command::raster); break;
    case '#': begin(s, Command::colour); break;
    case '$': s.x = s.left; break;
    case '-': next_line(screen); break;
    default: break;
    }
}

void unhook(Screen& screen)
{
    State& state = *screen.state;
    Sixel& s = state.sixel;
    // A command at the very end is not carried out: nothing shows it whole.
    s.command = Command::none;
    fill_background(screen);
    if (!s.display_mode) {
        Cursor& cursor = state.text.cursor;
        cursor.row = std::clamp(floor_div(s.y, line_height), 0, TextScreen::rows - 1);
        cursor.wrap_pending = false;
    }
}

}  // namespace vt340::sixel
