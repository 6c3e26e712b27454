// Drawing into a Screen's picture: points, lines, circles, arcs and curves in
// the writing controls given, clipped to the picture.
#pragma once

#include <cstdint>

#include "screen.hpp"

namespace vt340::raster {

// How a point is drawn: the writing controls and the background they erase to.
struct Ink {
    vt340::Writing writing;
    std::uint8_t background = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

// Marks rows [first, last) as changed.
void touch(Screen& screen, int first, int last);

// The whole picture in one colour-map entry.
void fill(Screen& screen, std::uint8_t entry);

// One pixel in the ink's mode, without shading.
void dot(Screen& screen, const Ink& ink, int x, int y);

// One point of a figure: a pixel, or with shading on the pixels between it
// and the shading line, both ends included.
void point(Screen& screen, const Ink& ink, int x, int y);

// A line from (x0, y0) to (x1, y1), both ends included, point by point from
// the first end.
void line(Screen& screen, const Ink& ink, Point from, Point to);

// A circle about `centre` of radius `radius`.
void circle(Screen& screen, const Ink& ink, Point centre, int radius);

// An arc about `centre` from `start`, `degrees` counter-clockwise (clockwise
// when negative); returns where it ends.
Point arc(Screen& screen, const Ink& ink, Point centre, Point start, int degrees);

// A smooth curve through the points, closed back to the first or open.
void curve(Screen& screen, const Ink& ink, const vt340::Curve& curve);

}  // namespace vt340::raster
