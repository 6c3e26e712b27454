#include "raster.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace vt340::raster {

namespace {

std::uint8_t& pixel(Screen& screen, int x, int y)
{
    return screen.pixels[static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)];
}

// The entry a pixel of `old` becomes in the ink's writing mode.
std::uint8_t written(const Ink& ink, std::uint8_t old)
{
    switch (ink.writing.mode) {
    case vt340::Writing::Mode::erase: return ink.background;
    case vt340::Writing::Mode::complement: return old ^ 0xfU;  // all four planes inverted
    case vt340::Writing::Mode::overlay:
    case vt340::Writing::Mode::replace: break;
    }
    return ink.writing.colour;
}

// The steps of a line with its ends included; `first` false leaves out the
// first end, where the figure's previous line ended.
void steps(Screen& screen, const Ink& ink, Point from, Point to, bool first)
{
    const int dx = std::abs(to.x - from.x);
    const int dy = -std::abs(to.y - from.y);
    const int sx = from.x < to.x ? 1 : -1;
    const int sy = from.y < to.y ? 1 : -1;
    int error = dx + dy;
    for (Point p = from;;) {
        if (first)
            point(screen, ink, p.x, p.y);
        first = true;
        if (p.x == to.x && p.y == to.y)
            return;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            p.x += sx;
        }
        if (twice <= dx) {
            error += dx;
            p.y += sy;
        }
    }
}

// Whether nothing drawn within `radius` of `centre` can reach the picture:
// with shading on, a point above or below it still shades into it.
bool out_of_sight(const Ink& ink, Point centre, int radius)
{
    const bool left_or_right = centre.x + radius < 0 || centre.x - radius >= screen_width;
    const bool above_or_below = centre.y + radius < 0 || centre.y - radius >= screen_height;
    return left_or_right || (above_or_below && !ink.writing.shading);
}

// One point of a closed uniform Catmull-Rom spline segment from p1 to p2, at t.
Point spline(const Point& p0, const Point& p1, const Point& p2, const Point& p3, double t)
{
    const auto at = [t](double a, double b, double c, double d) {
        return 0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t * t + (3 * b - a - 3 * c + d) * t * t * t);
    };
    return {static_cast<int>(std::lround(at(p0.x, p1.x, p2.x, p3.x))),
            static_cast<int>(std::lround(at(p0.y, p1.y, p2.y, p3.y)))};
}

}  // namespace

void touch(Screen& screen, int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, screen_height);
    if (first >= last)
        return;
    if (screen.changed.empty()) {
        screen.changed = {first, last};
        return;
    }
    screen.changed.first = std::min(screen.changed.first, first);
    screen.changed.last = std::max(screen.changed.last, last);
}

void fill(Screen& screen, std::uint8_t entry)
{
    screen.pixels.fill(entry);
    touch(screen, 0, screen_height);
}

void dot(Screen& screen, const Ink& ink, int x, int y)
{
    if (x < 0 || x >= screen_width || y < 0 || y >= screen_height)
        return;
    std::uint8_t& p = pixel(screen, x, y);
    p = written(ink, p);
    touch(screen, y, y + 1);
}

void point(Screen& screen, const Ink& ink, int x, int y)
{
    if (!ink.writing.shading) {
        dot(screen, ink, x, y);
        return;
    }
    if (x < 0 || x >= screen_width)
        return;
    const int top = std::max(std::min(y, ink.writing.shading_y), 0);
    const int bottom = std::min(std::max(y, ink.writing.shading_y), screen_height - 1);
    for (int row = top; row <= bottom; ++row) {
        std::uint8_t& p = pixel(screen, x, row);
        p = written(ink, p);
    }
    touch(screen, top, bottom + 1);
}

void line(Screen& screen, const Ink& ink, Point from, Point to)
{
    steps(screen, ink, from, to, true);
}

void circle(Screen& screen, const Ink& ink, Point centre, int radius)
{
    if (out_of_sight(ink, centre, radius))
        return;
    // The midpoint circle, an eighth at a time: each step gives the points
    // (x, y) of all eight, fewer where they meet on the axes and diagonals.
    int x = radius;
    int y = 0;
    int error = 1 - radius;
    while (x >= y) {
        // The last four repeat the first four on the axes and the diagonals.
        const std::array<Point, 8> eighths{{{x, y}, {-x, -y}, {-y, x}, {y, -x}, {y, x}, {-y, -x}, {-x, y}, {x, -y}}};
        const std::size_t unique = y == 0 || x == y ? 4 : 8;
        for (std::size_t i = 0; i < unique; ++i)
            point(screen, ink, centre.x + eighths[i].x, centre.y + eighths[i].y);
        ++y;
        if (error < 0) {
            error += 2 * y + 1;
        } else {
            --x;
            error += 2 * (y - x) + 1;
        }
    }
}

Point arc(Screen& screen, const Ink& ink, Point centre, Point start, int degrees)
{
    degrees = std::clamp(degrees, -360, 360);
    const double dx = start.x - centre.x;
    const double dy = start.y - centre.y;
    const double radius = std::round(std::hypot(dx, dy));
    const double from = std::atan2(-dy, dx);  // counter-clockwise on the screen, whose y grows downward
    const double turn = degrees * std::numbers::pi / 180;
    const auto at = [&](double angle) {
        return Point{centre.x + static_cast<int>(std::lround(radius * std::cos(angle))),
                     centre.y - static_cast<int>(std::lround(radius * std::sin(angle)))};
    };
    const Point end = at(from + turn);
    if (degrees == 0 || out_of_sight(ink, centre, static_cast<int>(radius)))
        return end;
    // Steps of at most half a pixel along the circle, each point drawn once.
    const int count = static_cast<int>(std::ceil(std::abs(turn) * radius * 2)) + 1;
    Point last{centre.x + static_cast<int>(radius) + 2, centre.y};
    for (int i = 0; i <= count; ++i) {
        const Point p = at(from + turn * i / count);
        if (p.x != last.x || p.y != last.y)
            point(screen, ink, p.x, p.y);
        last = p;
    }
    return end;
}

void curve(Screen& screen, const Ink& ink, const vt340::Curve& curve)
{
    const int n = curve.count;
    if (n <= 0)
        return;
    const bool closed = curve.kind == vt340::Curve::Kind::closed;
    const auto at = [&](int i) {
        i = closed ? (i % n + n) % n : std::clamp(i, 0, n - 1);
        return Point{curve.x[static_cast<std::size_t>(i)], curve.y[static_cast<std::size_t>(i)]};
    };
    // A closed curve ends where it began: its first point is drawn last.
    if (!closed || n == 1)
        point(screen, ink, at(0).x, at(0).y);
    Point last = at(0);
    for (int i = 0; i < (closed ? n : n - 1); ++i) {
        const Point p0 = at(i - 1);
        const Point p1 = at(i);
        const Point p2 = at(i + 1);
        const Point p3 = at(i + 2);
        const int span = std::max(
            {std::abs(p2.x - p1.x), std::abs(p2.y - p1.y), std::abs(p0.x - p3.x) / 2, std::abs(p0.y - p3.y) / 2});
        const int count = std::clamp(span / 4, 1, 4096);
        for (int s = 1; s <= count; ++s) {
            const Point p = spline(p0, p1, p2, p3, static_cast<double>(s) / count);
            steps(screen, ink, last, p, false);
            last = p;
        }
    }
}

}  // namespace vt340::raster
