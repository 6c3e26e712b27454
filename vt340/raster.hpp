// Drawing into a Screen's picture: points, lines, circles, arcs, curves and
// filled polygons in the writing controls given, clipped to the picture.
// Every figure costs at most what the picture it can touch holds, whatever
// its coordinates: lines are walked only where they can reach the picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state.hpp"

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

// Takes `work` from the drawing work that ReGIS may still do (Work), unless
// the command under way has stopped or it is more than is left, when that
// command stops: whether it may be drawn. Lines and polygons take their own.
bool spend(Screen& screen, long work);

// Row y of the picture, its pixels from the left; row screen_height is the
// picture's end.
inline std::uint8_t* pixel_row(Screen& screen, int y)
{
    return screen.pixels.data() + static_cast<std::ptrdiff_t>(y) * screen_width;
}

// Marks rows [first, last) as changed.
void touch(Screen& screen, int first, int last);

// The whole picture in one colour-map entry.
void fill(Screen& screen, std::uint8_t entry);

// One pixel in the ink's mode and planes, without pattern or shading.
void dot(Screen& screen, const Ink& ink, int x, int y);

// A line from (x0, y0) to (x1, y1), both ends included, point by point from
// the first end, each point the next dot of the ink's pattern, counted in
// `screen.regis.pattern_step`.
void line(Screen& screen, const Ink& ink, Point from, Point to);

// The VT340's circle about `centre` through `start`: a polygon of 36 sides.
void circle(Screen& screen, const Ink& ink, Point centre, Point start);

// An arc about `centre` from `start`, `degrees` counter-clockwise (clockwise
// when negative); returns where it ends.
Point arc(Screen& screen, const Ink& ink, Point centre, Point start, int degrees);

// A smooth curve through the points, closed back to the first or open.
void curve(Screen& screen, const Ink& ink, const vt340::Curve& curve);

// The polygon through the outline's points, filled, its edges included;
// nothing where it has fewer than three different points.
void polygon(Screen& screen, const Ink& ink, const vt340::Outline& outline);

// The VT340's vertices of a circle or an arc about `centre` from `start`,
// `degrees` round, the first and the last included, into `out` (at least
// `arc_vertices_capacity`); returns how many.
constexpr int arc_vertices_capacity = 38;
int arc_vertices(Point centre, Point start, int degrees, Point* out);

}  // namespace vt340::raster
