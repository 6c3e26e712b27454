// The screen in the terminal that tubeshow-watch runs in: sixel images
// through libsixel, kitty or iTerm2 images as PNG through libpng, or colour
// symbols through libchafa, each brought up to date where the screen's rows
// changed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "screen.hpp"
#include "viewer.hpp"

namespace outputs {

// The terminal's window: characters, and the pixels of a character cell (0
// when unknown).
struct Window {
    int columns = 80;
    int rows = 24;
    int cell_width = 0;
    int cell_height = 0;
};

// The window of the terminal on `fd`, its cell size from the kernel or else
// from the terminal's answers.
Window window_of(int fd, const Answers& answers);

// The screen's picture in the terminal, fitted into the window: images at
// most at the screen's own size, the last row kept for a line of text, in
// the window's cells where its cell size is known; symbols as large as the
// window allows.
struct Display;
struct DisplayEnd {
    void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayEnd>;
DisplayPtr display_for(Output output, Colours colours, const Window& window);

// The text that brings the picture in the terminal up to date with the
// screen, where the rows `changed` of it differ from what was sent before.
// What goes wrong is thrown as std::runtime_error, "sixel images: libsixel:
// cause" and the like; the display is to be made anew then.
std::string frame_of(Display& display, const vt340::Screen& screen, vt340::Rows changed);

// The text that erases the pictures that `output` leaves in the terminal
// apart from its text: kitty's images stand, on whichever screen, until they
// are deleted; "" for the other outputs, whose pictures go with the text
// they stand in.
std::string_view erase_images(Output output);

// "sixel images", "colour symbols" and so on.
const char* name_of(Output output);

}  // namespace outputs
