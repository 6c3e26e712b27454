// A VT340's screen in memory: the 800x480 picture that its text screen and
// its ReGIS graphics share, and its colour map, which each byte it is sent
// may change. How the terminal takes those bytes is its own (state.hpp). It
// does no I/O and never knows where its picture goes.
//
// Each element is drawn when the terminal has taken its last byte: a ReGIS
// coordinate at its "]", an option at the ")" or "," that ends it, a
// character of text as it comes. A caller that feeds bytes at the modelled
// terminal's pace sees the strokes of a drawing appear one after another.
// Whatever else arrives is passed over as a VT340 passes over what it does not
// know: to the next command letter, or out at ESC \.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vt340 {

inline constexpr int screen_width = 800;  // the VT340's graphics screen, in pixels
inline constexpr int screen_height = 480;

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
using ColourMap = std::array<Rgb, 16>;

// The colour map of a VT340 with its factory settings.
ColourMap vt340_colour_map();

// Pixel rows [first, last).
struct Rows {
    int first = 0;
    int last = 0;
    bool empty() const { return first >= last; }
    bool operator==(const Rows&) const = default;
};

struct State;  // how the terminal takes its bytes: the model's own (state.hpp)

// Default-constructed: the VT340 just switched on, its screen erased. A
// value: a copy is a terminal of its own in the same state.
struct Screen {
    Screen();
    Screen(const Screen& other);
    Screen& operator=(const Screen& other);
    Screen(Screen&& other) noexcept;
    Screen& operator=(Screen&& other) noexcept;
    ~Screen();

    // The colour-map entry of each pixel, row by row from the top-left corner.
    std::array<std::uint8_t, static_cast<std::size_t>(screen_width) * screen_height> pixels{};
    ColourMap colours = vt340_colour_map();
    std::unique_ptr<State> state;
};

// The terminal takes these bytes, in order.
void feed(Screen& screen, std::string_view bytes);

// The pixel rows changed since the last call.
Rows take_changes(Screen& screen);

// The time delays (S(T n), n sixtieths of a second) met since the last
// call, in milliseconds: the terminal waits them before it takes more.
long take_delay(Screen& screen);

// Whether a ReGIS command was stopped since the last call, its drawing cut
// short where the work it cost went past what the bytes sent so far allow:
// far beyond any drawing made for a real VT340, a flood of work from a few
// bytes (macrographs invoking one another over the whole screen).
bool take_overrun(Screen& screen);

}  // namespace vt340
