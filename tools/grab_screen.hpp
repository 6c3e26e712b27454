// The screen of an X server that keeps it in a memory-mapped XWD file (Xvfb
// -fbdir DIR keeps screen 0 in DIR/Xvfb_screen0), read in place: a frame is
// a look at the mapping, with no request to the server.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tools {

// A rectangle of the screen, in pixels: WIDTHxHEIGHT+LEFT+TOP.
struct Area {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
};

// "800x480+3+3" as an area; false when the text is no such rectangle.
bool parse_area(const std::string& text, Area& area);

// A screen of 32-bit pixels, each with 8 bits of red, green and blue at the
// shifts given, in the byte order given.
struct Screen {
    void* mapping = nullptr;
    std::size_t mapped_bytes = 0;
    const unsigned char* pixels = nullptr;  // the top-left pixel
    int width = 0;
    int height = 0;
    std::size_t bytes_per_line = 0;
    bool most_significant_first = false;
    int red_shift = 0;
    int green_shift = 0;
    int blue_shift = 0;

    Screen() = default;
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    ~Screen();
};

// Maps the XWD file at `path`. Returns what is wrong, or "" when `screen`
// holds it.
std::string map_screen(const std::string& path, Screen& screen);

// Whether the area lies within the screen.
bool within(const Screen& screen, const Area& area);

// A run of pixel rows of the area, [first, last).
struct Rows {
    int first = 0;
    int last = 0;
    bool empty() const { return first >= last; }
};

// Copies the rows of the area that differ from `raw` into `raw` (the pixels
// as the screen has them) and, as packed 8-bit RGB, into `rgb`. Returns the
// rows from the first to the last that differed: all of them when `raw` was
// empty, none when nothing changed.
Rows take_area(const Screen& screen, const Area& area, std::vector<unsigned char>& raw,
               std::vector<unsigned char>& rgb);

}  // namespace tools
