#include "screen.hpp"

#include <algorithm>
#include <cstring>

#include "state.hpp"

#include "glyphs.hpp"
#include "regis.hpp"
#include "text_screen.hpp"

namespace vt340 {

namespace {

using vt340::Input;

constexpr unsigned char ESC = 0x1b;
constexpr unsigned char CAN = 0x18;  // cancels a sequence or string
constexpr unsigned char SUB = 0x1a;
constexpr unsigned char DCS = 0x90;  // the 8-bit forms of ESC P, ESC [ and ESC \.
constexpr unsigned char CSI = 0x9b;
constexpr unsigned char ST = 0x9c;

void begin_control_string(Screen& screen)
{
    screen.state->input = Input::dcs_parameters;
    screen.state->control = {};
}

void begin_sequence(Screen& screen, Input input)
{
    screen.state->input = input;
    screen.state->sequence = {};
}

void text_byte(Screen& screen, unsigned char c)
{
    switch (c) {
    case ESC: begin_sequence(screen, Input::escape); return;
    case DCS: begin_control_string(screen); return;
    case CSI: begin_sequence(screen, Input::sequence); return;
    default: break;
    }
    if (glyphs::printable(c))
        text_screen::print(screen, c);
    else
        text_screen::control(screen, c);  // the others, DEL and the rest of the upper half do nothing
}

void escape_byte(Screen& screen, unsigned char c)
{
    if (c == 'P') {
        begin_control_string(screen);
    } else if (c == '[') {
        begin_sequence(screen, Input::sequence);
    } else if (c == ']' || c == 'X' || c == '^' || c == '_') {
        screen.state->input = Input::ignored_string;  // OSC, SOS, PM, APC
    } else if (c >= 0x20 && c <= 0x2f) {
        screen.state->input = Input::intermediates;
        screen.state->sequence.intermediate = static_cast<char>(c);
    } else if (c == CAN || c == SUB || c >= 0x30) {
        screen.state->input = Input::text;  // ESC \ among them
        if (c >= 0x30 && c <= 0x7e)
            text_screen::escape(screen, c);
    } else if (c == ESC) {
        begin_sequence(screen, Input::escape);  // ESC again begins afresh
    }
    // Other controls leave the sequence open.
}

// An escape sequence's intermediate bytes, the first kept, up to its final.
void intermediate_byte(Screen& screen, unsigned char c)
{
    if (c == ESC) {
        begin_sequence(screen, Input::escape);
    } else if (c == CAN || c == SUB) {
        screen.state->input = Input::text;
    } else if (c >= 0x30 && c <= 0x7e) {
        screen.state->input = Input::text;
        text_screen::escape(screen, c);
    }
}

// A control sequence's parameters, private marker and intermediate byte, up
// to its final byte.
void sequence_byte(Screen& screen, unsigned char c)
{
    vt340::Sequence& q = screen.state->sequence;
    constexpr int parameter_limit = 9999;
    if (c >= '0' && c <= '9') {
        q.count = std::max(q.count, 1);
        if (q.count <= vt340::Sequence::capacity) {
            int& p = q.parameters[static_cast<std::size_t>(q.count - 1)];
            p = std::min(p * 10 + (c - '0'), parameter_limit);
        }
    } else if (c == ';') {
        q.count = std::min(std::max(q.count, 1) + 1, vt340::Sequence::capacity + 1);
    } else if (c >= 0x3c && c <= 0x3f) {
        q.marker = static_cast<char>(c);
    } else if (c >= 0x20 && c <= 0x2f) {
        q.intermediate = static_cast<char>(c);
    } else if (c >= 0x40 && c <= 0x7e) {
        screen.state->input = Input::text;
        text_screen::sequence(screen, c);
    } else if (c == ESC) {
        begin_sequence(screen, Input::escape);
    } else if (c == CAN || c == SUB) {
        screen.state->input = Input::text;
    }
}

void dcs_byte(Screen& screen, unsigned char c)
{
    vt340::Control& control = screen.state->control;
    if (c >= '0' && c <= '9') {
        if (control.parameters == 0)
            control.first = std::min(control.first * 10 + (c - '0'), 1000);
    } else if (c == ';') {
        ++control.parameters;  // only the first counts for ReGIS
    } else if (c >= 0x20 && c <= 0x2f) {
        control.intermediate = true;
    } else if (c >= 0x40 && c <= 0x7e) {
        const bool regis = c == 'p' && !control.intermediate;
        screen.state->input = regis ? Input::regis : Input::ignored_string;
        if (regis)
            regis::enter(screen, control.first);
    } else if (c == ESC) {
        begin_sequence(screen, Input::escape);
    } else if (c == CAN || c == SUB) {
        screen.state->input = Input::text;
    }
}

void take(Screen& screen, unsigned char c)
{
    // A string or sequence ends at ESC (ESC \ is its terminator), CAN or SUB,
    // or the 8-bit ST, whatever it is.
    const bool ends = c == ESC || c == CAN || c == SUB || c == ST;
    switch (screen.state->input) {
    case Input::text: text_byte(screen, c); return;
    case Input::escape: escape_byte(screen, c); return;
    case Input::dcs_parameters: dcs_byte(screen, c); return;
    case Input::intermediates: intermediate_byte(screen, c); return;
    case Input::sequence: sequence_byte(screen, c); return;
    case Input::ignored_string:
    case Input::regis:
        if (ends)
            begin_sequence(screen, c == ESC ? Input::escape : Input::text);
        else if (screen.state->input == Input::regis)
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

Screen::Screen() : state(std::make_unique<State>()) {}
Screen::Screen(const Screen& other)
    : pixels(other.pixels), colours(other.colours), state(std::make_unique<State>(*other.state))
{
}
Screen& Screen::operator=(const Screen& other)
{
    if (this != &other) {
        pixels = other.pixels;
        colours = other.colours;
        state = std::make_unique<State>(*other.state);
    }
    return *this;
}
Screen::Screen(Screen&&) noexcept = default;
Screen& Screen::operator=(Screen&&) noexcept = default;
Screen::~Screen() = default;

void feed(Screen& screen, std::string_view bytes)
{
    for (const char c : bytes)
        take(screen, static_cast<unsigned char>(c));
}

Rows take_changes(Screen& screen)
{
    const Rows changed = screen.state->changed;
    screen.state->changed = {};
    return changed;
}

}  // namespace vt340
