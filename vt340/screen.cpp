#include "screen.hpp"

#include <algorithm>
#include <cstring>

#include "faces.hpp"
#include "raster.hpp"
#include "regis.hpp"

namespace vt340 {

namespace {

using vt340::Input;

constexpr unsigned char ESC = 0x1b;
constexpr unsigned char CAN = 0x18;  // cancels a sequence or string
constexpr unsigned char SUB = 0x1a;
constexpr unsigned char DCS = 0x90;  // the 8-bit forms of ESC P, ESC [ and ESC \.
constexpr unsigned char CSI = 0x9b;
constexpr unsigned char ST = 0x9c;

// The text screen's cells: 80 columns and 24 rows of the VT340's 10x20.
constexpr int cell_width = faces::text_width;
constexpr int cell_height = faces::text_height;
constexpr std::uint8_t text_colour = 7;  // the VT340's text, in colour-map entry 7
constexpr std::uint8_t text_background = 0;

// One character into its cell, which it fills: its dots in the text colour,
// the rest in the text's background.
void put_character(Screen& screen, unsigned char c)
{
    const auto& glyph = faces::text_face[c - static_cast<unsigned char>(faces::first)];
    const int left = screen.text.column * cell_width;
    const int top = screen.text.row * cell_height;
    for (int y = 0; y < cell_height; ++y) {
        std::uint8_t* row = &screen.pixels[static_cast<std::size_t>(top + y) * screen_width + left];
        for (int x = 0; x < cell_width; ++x)
            row[x] = faces::dot(glyph[static_cast<std::size_t>(y)], cell_width, x) ? text_colour : text_background;
    }
    raster::touch(screen, top, top + cell_height);
}

// The line below, the whole picture moving up a row of cells at the bottom:
// text and graphics share it.
void line_feed(Screen& screen)
{
    vt340::Text& text = screen.text;
    if (text.row < vt340::Text::rows - 1) {
        ++text.row;
        return;
    }
    const std::size_t moved = static_cast<std::size_t>(screen_height - cell_height) * screen_width;
    std::memmove(screen.pixels.data(), screen.pixels.data() + static_cast<std::size_t>(cell_height) * screen_width,
                 moved);
    std::fill(screen.pixels.begin() + static_cast<std::ptrdiff_t>(moved), screen.pixels.end(), text_background);
    raster::touch(screen, 0, screen_height);
}

// A printable character at the cursor; one in the last column waits there
// until the next, which goes to the start of the line below.
void print(Screen& screen, unsigned char c)
{
    vt340::Text& text = screen.text;
    if (text.wrap_pending) {
        text.wrap_pending = false;
        text.column = 0;
        line_feed(screen);
    }
    put_character(screen, c);
    if (text.column == vt340::Text::columns - 1)
        text.wrap_pending = true;
    else
        ++text.column;
}

void begin_control_string(Screen& screen)
{
    screen.input = Input::dcs_parameters;
    screen.control = {};
}

void text_byte(Screen& screen, unsigned char c)
{
    vt340::Text& text = screen.text;
    switch (c) {
    case ESC: screen.input = Input::escape; return;
    case DCS: begin_control_string(screen); return;
    case CSI: screen.input = Input::sequence; return;
    case '\r':
        text.column = 0;
        text.wrap_pending = false;
        return;
    case '\n':
    case '\v':
    case '\f': line_feed(screen); return;
    case '\b':
        text.column = std::max(text.column - 1, 0);
        text.wrap_pending = false;
        return;
    case '\t': text.column = std::min((text.column / 8 + 1) * 8, vt340::Text::columns - 1); return;
    default: break;
    }
    if (c >= static_cast<unsigned char>(faces::first) && c <= static_cast<unsigned char>(faces::last))
        print(screen, c);
    // Other controls, DEL and the upper half are passed over.
}

void escape_byte(Screen& screen, unsigned char c)
{
    if (c == 'P') {
        begin_control_string(screen);
    } else if (c == '[') {
        screen.input = Input::sequence;
    } else if (c == ']' || c == 'X' || c == '^' || c == '_') {
        screen.input = Input::ignored_string;  // OSC, SOS, PM, APC
    } else if (c >= 0x20 && c <= 0x2f) {
        screen.input = Input::intermediates;
    } else if (c == CAN || c == SUB || c >= 0x30) {
        screen.input = Input::text;  // ESC \ among them
    }
    // ESC again begins afresh; other controls leave the sequence open.
}

void dcs_byte(Screen& screen, unsigned char c)
{
    vt340::Control& control = screen.control;
    if (c >= '0' && c <= '9') {
        if (control.parameters == 0)
            control.first = std::min(control.first * 10 + (c - '0'), 1000);
    } else if (c == ';') {
        ++control.parameters;  // only the first counts for ReGIS
    } else if (c >= 0x20 && c <= 0x2f) {
        control.intermediate = true;
    } else if (c >= 0x40 && c <= 0x7e) {
        const bool regis = c == 'p' && !control.intermediate;
        screen.input = regis ? Input::regis : Input::ignored_string;
        if (regis)
            regis::enter(screen, control.first);
    } else if (c == ESC) {
        screen.input = Input::escape;
    } else if (c == CAN || c == SUB) {
        screen.input = Input::text;
    }
}

void take(Screen& screen, unsigned char c)
{
    // A string or sequence ends at ESC (ESC \ is its terminator), CAN or SUB,
    // or the 8-bit ST, whatever it is.
    const bool ends = c == ESC || c == CAN || c == SUB || c == ST;
    switch (screen.input) {
    case Input::text: text_byte(screen, c); return;
    case Input::escape: escape_byte(screen, c); return;
    case Input::dcs_parameters: dcs_byte(screen, c); return;
    case Input::intermediates:
    case Input::sequence: {
        const unsigned char final_from = screen.input == Input::sequence ? 0x40 : 0x30;
        if (c == ESC)
            screen.input = Input::escape;
        else if (c == CAN || c == SUB || (c >= final_from && c <= 0x7e))
            screen.input = Input::text;
        return;
    }
    case Input::ignored_string:
    case Input::regis:
        if (ends)
            screen.input = c == ESC ? Input::escape : Input::text;
        else if (screen.input == Input::regis)
            regis::take(screen, c);
        return;
    }
}

}  // namespace

ColourMap vt340_colour_map()
{
    // The factory colour map of the VT330/VT340 programmer reference manual,
    // as per cent of red, green and blue, 255 for 100 %; entry 7, the text
    // colour, at the 46 % grey measured on a VT340+ (the manual gives 53 %).
    const auto percent = [](int r, int g, int b) {
        const auto level = [](int p) { return static_cast<std::uint8_t>((p * 255 + 50) / 100); };
        return Rgb{level(r), level(g), level(b)};
    };
    return {
        percent(0, 0, 0),    percent(20, 20, 80), percent(80, 13, 13), percent(20, 80, 20),
        percent(80, 20, 80), percent(20, 80, 80), percent(80, 80, 20), percent(46, 46, 46),
        percent(26, 26, 26), percent(33, 33, 60), percent(60, 26, 26), percent(33, 60, 33),
        percent(60, 33, 60), percent(33, 60, 60), percent(60, 60, 33), percent(80, 80, 80),
    };
}

void feed(Screen& screen, std::string_view bytes)
{
    for (const char c : bytes)
        take(screen, static_cast<unsigned char>(c));
}

Rows take_changes(Screen& screen)
{
    const Rows changed = screen.changed;
    screen.changed = {};
    return changed;
}

}  // namespace vt340
