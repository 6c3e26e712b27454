#include "raster.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "glyphs.hpp"

namespace vt340::raster {

namespace {

using vt340::Writing;

// Beyond any coordinate a figure can have.
constexpr int coordinate_span = 1 << 20;

std::uint8_t& pixel(Screen& screen, int x, int y)
{
    return pixel_row(screen, y)[x];
}

bool on_screen(int x, int y)
{
    return x >= 0 && x < screen_width && y >= 0 && y < screen_height;
}

// The entry a pixel of `old` becomes where the pattern has a dot (`dot`) or
// a gap: overlay and complement leave gaps alone, replace writes them in
// the background, erase writes everything in the background. Only the
// planes of the mask change.
std::uint8_t written(const Ink& ink, std::uint8_t old, bool dot)
{
    const std::uint8_t planes = ink.writing.planes & 0xfU;
    std::uint8_t entry = old;
    switch (ink.writing.mode) {
    case Writing::Mode::erase: entry = ink.background; break;
    case Writing::Mode::complement: entry = dot ? static_cast<std::uint8_t>(old ^ 0xfU) : old; break;
    case Writing::Mode::replace: entry = dot ? ink.writing.colour : ink.background; break;
    case Writing::Mode::overlay: entry = dot ? ink.writing.colour : old; break;
    }
    return static_cast<std::uint8_t>((old & ~planes & 0xfU) | (entry & planes));
}

// Whether the pattern has a dot at `step`, with negative writing swapping
// dots and gaps.
bool pattern_dot(const Writing& w, long step)
{
    const long length = std::max<long>(w.pattern_length, 1);
    const long multiplier = std::max<long>(w.pattern_multiplier, 1);
    const long bit = (step / multiplier) % length;
    return (((w.pattern >> bit) & 1U) != 0) != w.negative;
}

// The pixels between y and the shading line, both included, within the
// picture: rows [top, bottom].
struct Span {
    int top;
    int bottom;
};

Span shaded(const Ink& ink, int y)
{
    return {std::max(std::min(y, ink.writing.shading_y), 0),
            std::min(std::max(y, ink.writing.shading_y), screen_height - 1)};
}

// The dots of column x of shading with a character, bit r for row r of the
// tile: the character's ReGIS glyph at T(S1), 9x20, tiled over the picture
// from its top-left corner. No capture shows such shading; the manual fills
// the area with the character, and the cell's size and where the tiles begin
// are our choice.
std::uint32_t character_column(unsigned char c, int x)
{
    if (!glyphs::printable(c))
        return 0;
    const auto& glyph = glyphs::regis[c - glyphs::first];
    std::uint32_t dots = 0;
    for (int r = 0; r < glyphs::height; ++r)
        if (glyphs::dot(glyph[static_cast<std::size_t>(r)], glyphs::regis_width, x % glyphs::regis_width))
            dots |= 1U << r;
    return dots;
}

// Whether every pixel that the ink writes with a dot (or a gap) becomes the
// same entry, whatever it was.
bool uniform(const Ink& ink, bool dot)
{
    return (ink.writing.planes & 0xfU) == 0xfU && ink.writing.mode != Writing::Mode::complement &&
           (dot || ink.writing.mode != Writing::Mode::overlay);
}

// Shading with a character down column x: the tile's dots where the pattern
// has a dot, its gaps and the pattern's as gaps. Where the entry written does
// not depend on the pixel's own, each row of the tile is written down the
// column at once, 20 rows apart, as a line's shading writes its column.
void write_character_column(Screen& screen, const Ink& ink, int x, Span span, bool dot)
{
    const std::uint32_t dots = dot ? character_column(ink.writing.shading_character, x) : 0;
    const auto lit_at = [&](int row) { return ((dots >> (row % glyphs::height)) & 1U) != 0; };
    if (!uniform(ink, true)) {
        for (int row = span.top; row <= span.bottom; ++row) {
            std::uint8_t& p = pixel(screen, x, row);
            p = written(ink, p, lit_at(row));
        }
    } else {
        const bool gaps = uniform(ink, false);  // overlay leaves the gaps as they were
        for (int first = span.top; first < span.top + glyphs::height; ++first) {
            const bool lit = lit_at(first);
            if (!lit && !gaps)
                continue;
            const std::uint8_t entry = written(ink, 0, lit);
            for (int row = first; row <= span.bottom; row += glyphs::height)
                pixel(screen, x, row) = entry;
        }
    }
    touch(screen, span.top, span.bottom + 1);
}

void write_column(Screen& screen, const Ink& ink, int x, Span span, bool dot)
{
    if (ink.writing.shading_character != 0) {
        write_character_column(screen, ink, x, span, dot);
        return;
    }
    // Where every pixel becomes the same entry, the whole span at once.
    if (uniform(ink, dot)) {
        const std::uint8_t entry = written(ink, 0, dot);
        for (int row = span.top; row <= span.bottom; ++row)
            pixel(screen, x, row) = entry;
        touch(screen, span.top, span.bottom + 1);
        return;
    }
    for (int row = span.top; row <= span.bottom; ++row) {
        std::uint8_t& p = pixel(screen, x, row);
        p = written(ink, p, dot);
    }
    touch(screen, span.top, span.bottom + 1);
}

// One point of a figure, the pattern's dot `step`: a pixel, or with shading
// the pixels between it and the shading line.
void point(Screen& screen, const Ink& ink, int x, int y, long step)
{
    const bool dot_here = pattern_dot(ink.writing, step);
    if (!ink.writing.shading) {
        if (!on_screen(x, y))
            return;
        std::uint8_t& p = pixel(screen, x, y);
        p = written(ink, p, dot_here);
        touch(screen, y, y + 1);
    } else if (x >= 0 && x < screen_width) {
        write_column(screen, ink, x, shaded(ink, y), dot_here);
    }
}

// A line walked along its major axis, `length` steps, the minor axis
// offset by round(i * minor / length) at step i, halves away from the start.
struct Walk {
    Point from;
    int length;  // steps along the major axis
    int minor;   // steps along the minor axis
    int major_sign;
    int minor_sign;
    bool x_major;
};

Walk walk_of(Point from, Point to)
{
    const int dx = std::abs(to.x - from.x);
    const int dy = std::abs(to.y - from.y);
    const int sx = from.x <= to.x ? 1 : -1;
    const int sy = from.y <= to.y ? 1 : -1;
    if (dx >= dy)
        return {from, dx, dy, sx, sy, true};
    return {from, dy, dx, sy, sx, false};
}

long minor_at(const Walk& w, long i)
{
    if (w.length == 0)
        return 0;
    return (2 * i * w.minor + w.length) / (2L * w.length);
}

Point at(const Walk& w, long i)
{
    const auto major = static_cast<int>(w.major_sign * i);
    const auto minor = static_cast<int>(w.minor_sign * minor_at(w, i));
    return w.x_major ? Point{w.from.x + major, w.from.y + minor} : Point{w.from.x + minor, w.from.y + major};
}

// The first step whose minor offset is at least `j`.
long first_with_minor(const Walk& w, long j)
{
    if (j <= 0 || w.minor == 0)
        return j <= 0 ? 0 : w.length + 1L;
    const long numerator = 2L * w.length * j - w.length;
    return (numerator + 2L * w.minor - 1) / (2L * w.minor);
}

// The steps [first, last] of the walk whose major coordinate lies in [lo, hi].
void major_range(const Walk& w, int lo, int hi, long& first, long& last)
{
    const int start = w.x_major ? w.from.x : w.from.y;
    const long a = w.major_sign > 0 ? lo - start : start - hi;
    const long b = w.major_sign > 0 ? hi - start : start - lo;
    first = std::max(first, a);
    last = std::min(last, b);
}

// With shading, the steps of a steep line above or below the picture shade
// their columns to its edge: all those of one column alike, so they are
// written once a column (twice cancels in complement, so by their parity).
void shade_beyond(Screen& screen, const Ink& ink, const Walk& w, long first, long last, long step0)
{
    if (first > last)
        return;
    const long j_first = minor_at(w, first);
    const long j_last = minor_at(w, last);
    for (long j = j_first; j <= j_last; ++j) {
        const int x = w.from.x + static_cast<int>(w.minor_sign * j);
        if (x < 0 || x >= screen_width)
            continue;
        const long lo = std::max(first, first_with_minor(w, j));
        const long hi = std::min(last, first_with_minor(w, j + 1) - 1);
        if (lo > hi)
            continue;
        const bool complement = ink.writing.mode == Writing::Mode::complement;
        const long times = complement ? (hi - lo + 1) % 2 : 1;
        for (long i = lo; i < lo + times; ++i)
            point(screen, ink, x, at(w, i).y, step0 + i);
    }
}

// What the steps [begin, length] of a line cost: each step within the
// picture's reach a pixel, or with shading a column of the rows between the
// line and the shading line, as are those of a steep line above and below
// the picture, once a column.
long line_cost(const Ink& ink, const Walk& w, Point to, long begin)
{
    long lo = begin;
    long hi = w.length;
    major_range(w, 0, (w.x_major ? screen_width : screen_height) - 1, lo, hi);
    long steps = std::max(hi - lo + 1, 0L);
    if (!ink.writing.shading)
        return steps;
    if (!w.x_major)
        steps += 2L * std::min(w.minor + 1, screen_width);
    const int top = std::max(std::min({w.from.y, to.y, ink.writing.shading_y}), 0);
    const int bottom = std::min(std::max({w.from.y, to.y, ink.writing.shading_y}), screen_height - 1);
    return steps * std::max(bottom - top + 1, 0);
}

// The steps of a line with its ends included; `first` false leaves out the
// first end, where the figure's previous line ended.
void steps(Screen& screen, const Ink& ink, Point from, Point to, bool first)
{
    const Walk w = walk_of(from, to);
    const long step0 = screen.state->regis.pattern_step - (first ? 0 : 1);
    const long begin = first ? 0 : 1;
    screen.state->regis.pattern_step = step0 + w.length + 1;
    if (!spend(screen, line_cost(ink, w, to, begin)))
        return;
    long lo = begin;
    long hi = w.length;
    if (w.x_major) {
        major_range(w, 0, screen_width - 1, lo, hi);
    } else if (ink.writing.shading) {
        long above = begin;
        long below = w.length;
        major_range(w, -coordinate_span, -1, above, below);
        shade_beyond(screen, ink, w, above, below, step0);
        above = begin;
        below = w.length;
        major_range(w, screen_height, coordinate_span, above, below);
        shade_beyond(screen, ink, w, above, below, step0);
        major_range(w, 0, screen_height - 1, lo, hi);
    } else {
        major_range(w, 0, screen_height - 1, lo, hi);
    }
    for (long i = lo; i <= hi; ++i) {
        const Point p = at(w, i);
        point(screen, ink, p.x, p.y, step0 + i);
    }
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

// Whether the picture lies wholly inside the circle of `radius` about
// `centre`, out of reach of its rim.
bool encloses_picture(Point centre, double radius)
{
    double farthest = 0;
    for (const Point corner :
         {Point{0, 0}, Point{screen_width, 0}, Point{0, screen_height}, Point{screen_width, screen_height}})
        farthest = std::max(farthest, std::hypot(corner.x - centre.x, corner.y - centre.y));
    return farthest + 2 < radius * std::cos(std::numbers::pi / 36);
}

// The polygon through the points, its vertices joined in order, each line
// from where the last ended.
void outline_of(Screen& screen, const Ink& ink, const Point* points, int count)
{
    if (count <= 0)
        return;
    steps(screen, ink, points[0], points[0], true);
    for (int i = 1; i < count; ++i)
        steps(screen, ink, points[i - 1], points[i], false);
}

// The pixels of a filled polygon, each written once whatever the mode.
using Mask = std::bitset<static_cast<std::size_t>(screen_width) * screen_height>;

void mark(Mask& mask, int x, int y)
{
    if (on_screen(x, y))
        mask.set(static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x));
}

// The pixels of an edge, as a line draws them, where they are on the picture.
void mark_edge(Mask& mask, Point from, Point to)
{
    const Walk w = walk_of(from, to);
    long lo = 0;
    long hi = w.length;
    major_range(w, 0, (w.x_major ? screen_width : screen_height) - 1, lo, hi);
    for (long i = lo; i <= hi; ++i) {
        const Point p = at(w, i);
        mark(mask, p.x, p.y);
    }
}

// The pixels of row y whose centres lie inside the outline, even-odd.
void mark_row(Mask& mask, const vt340::Outline& outline, int y)
{
    const int n = outline.count;
    std::array<double, vt340::Outline::capacity> crossings{};
    std::size_t count = 0;
    for (int i = 0; i < n; ++i) {
        const auto a = static_cast<std::size_t>(i);
        const auto b = static_cast<std::size_t>((i + 1) % n);
        const int ay = outline.y[a];
        const int by = outline.y[b];
        if ((ay <= y) != (by <= y))
            crossings[count++] = outline.x[a] + static_cast<double>(y - ay) * (outline.x[b] - outline.x[a]) / (by - ay);
    }
    std::sort(crossings.begin(), crossings.begin() + static_cast<std::ptrdiff_t>(count));
    for (std::size_t k = 0; k + 1 < count; k += 2) {
        const double from = std::max(std::ceil(crossings[k]), 0.0);
        const double to = std::min(std::floor(crossings[k + 1]), screen_width - 1.0);
        for (auto x = static_cast<int>(from); x <= static_cast<int>(to); ++x)
            mark(mask, x, y);
    }
}

}  // namespace

bool spend(Screen& screen, long work)
{
    vt340::Work& w = screen.state->regis.work;
    if (!w.stopped && work <= w.allowance) {
        w.allowance -= work;
        return true;
    }
    w.stopped = true;
    w.overrun = true;
    return false;
}

void touch(Screen& screen, int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, screen_height);
    if (first >= last)
        return;
    if (screen.state->changed.empty()) {
        screen.state->changed = {first, last};
        return;
    }
    screen.state->changed.first = std::min(screen.state->changed.first, first);
    screen.state->changed.last = std::max(screen.state->changed.last, last);
}

void fill(Screen& screen, std::uint8_t entry)
{
    screen.pixels.fill(entry);
    touch(screen, 0, screen_height);
}

void dot(Screen& screen, const Ink& ink, int x, int y)
{
    if (!on_screen(x, y))
        return;
    std::uint8_t& p = pixel(screen, x, y);
    p = written(ink, p, true);
    touch(screen, y, y + 1);
}

void line(Screen& screen, const Ink& ink, Point from, Point to)
{
    steps(screen, ink, from, to, true);
}

int arc_vertices(Point centre, Point start, int degrees, Point* out)
{
    // The VT340 draws a circle as 36 chords of 10 degrees (the raf capture,
    // at radii 33, 66 and 100): the vertices are the point it was given
    // turned about the centre in steps of 10 degrees, each rounded to the
    // nearest pixel. An arc takes the same steps from its start and a last
    // chord to its end.
    degrees = std::clamp(degrees, -360, 360);
    const double dx = start.x - centre.x;
    const double dy = centre.y - start.y;  // up the screen
    const auto turned = [&](int by) {
        const double a = by * std::numbers::pi / 180;
        return Point{centre.x + static_cast<int>(std::lround(dx * std::cos(a) - dy * std::sin(a))),
                     centre.y - static_cast<int>(std::lround(dx * std::sin(a) + dy * std::cos(a)))};
    };
    const int sign = degrees < 0 ? -1 : 1;
    int count = 0;
    for (int k = 0; k * 10 < std::abs(degrees); ++k)
        out[count++] = turned(sign * k * 10);
    out[count++] = degrees == 0 ? start : turned(degrees);
    return count;
}

void circle(Screen& screen, const Ink& ink, Point centre, Point start)
{
    const double radius = std::hypot(start.x - centre.x, start.y - centre.y);
    const bool left_or_right = centre.x + radius < 0 || centre.x - radius >= screen_width;
    const bool above_or_below = centre.y + radius < 0 || centre.y - radius >= screen_height;
    if (left_or_right || (above_or_below && !ink.writing.shading) ||
        (!ink.writing.shading && encloses_picture(centre, radius)))
        return;
    std::array<Point, arc_vertices_capacity> vertices{};
    const int count = arc_vertices(centre, start, 360, vertices.data());
    outline_of(screen, ink, vertices.data(), count - 1);
    steps(screen, ink, vertices[static_cast<std::size_t>(count - 2)], vertices[0], false);
}

Point arc(Screen& screen, const Ink& ink, Point centre, Point start, int degrees)
{
    std::array<Point, arc_vertices_capacity> vertices{};
    const int count = arc_vertices(centre, start, degrees, vertices.data());
    const Point end = vertices[static_cast<std::size_t>(count - 1)];
    if (degrees != 0)
        outline_of(screen, ink, vertices.data(), count);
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
    // A closed curve ends where it began: its first point is drawn last. An
    // open one is drawn from its second point to its last but one: its
    // first and last points only bend its ends.
    const int first = closed || n <= 2 ? 0 : 1;
    const int last = closed ? n : (n <= 2 ? n - 1 : n - 2);
    if (!closed || n == 1)
        steps(screen, ink, at(first), at(first), true);
    Point previous = at(first);
    for (int i = first; i < last; ++i) {
        const Point p0 = at(i - 1);
        const Point p1 = at(i);
        const Point p2 = at(i + 1);
        const Point p3 = at(i + 2);
        const int span = std::max(
            {std::abs(p2.x - p1.x), std::abs(p2.y - p1.y), std::abs(p0.x - p3.x) / 2, std::abs(p0.y - p3.y) / 2});
        const int count = std::clamp(span / 4, 1, 64);
        for (int s = 1; s <= count; ++s) {
            const Point p = spline(p0, p1, p2, p3, static_cast<double>(s) / count);
            steps(screen, ink, previous, p, false);
            previous = p;
        }
    }
}

namespace {

// The outline's bounding box within the picture, rows [top, bottom] and
// columns [left, right]; empty where it misses the picture.
struct Box {
    int top;
    int bottom;
    int left;
    int right;
};

Box box_of(const vt340::Outline& outline)
{
    Box box{screen_height, -1, screen_width, -1};
    for (std::size_t k = 0; k < static_cast<std::size_t>(outline.count); ++k) {
        box.top = std::min(box.top, outline.y[k]);
        box.bottom = std::max(box.bottom, outline.y[k]);
        box.left = std::min(box.left, outline.x[k]);
        box.right = std::max(box.right, outline.x[k]);
    }
    return {std::max(box.top, 0), std::min(box.bottom, screen_height - 1), std::max(box.left, 0),
            std::min(box.right, screen_width - 1)};
}

// Whether the outline has three different points: the fewest a fill draws.
bool three_different(const vt340::Outline& outline)
{
    const auto point = [&outline](int i) {
        return Point{outline.x[static_cast<std::size_t>(i)], outline.y[static_cast<std::size_t>(i)]};
    };
    const auto same = [](Point a, Point b) { return a.x == b.x && a.y == b.y; };
    int second = 1;
    while (second < outline.count && same(point(second), point(0)))
        ++second;
    for (int i = second + 1; i < outline.count; ++i)
        if (!same(point(i), point(0)) && !same(point(i), point(second)))
            return true;
    return false;
}

}  // namespace

void polygon(Screen& screen, const Ink& ink, const vt340::Outline& outline)
{
    const int n = outline.count;
    if (!three_different(outline))
        return;
    const auto [top, bottom, left, right] = box_of(outline);
    // The mask, cleared a word of 64 pixels at a time; each edge walked; each
    // row's crossings; each pixel of the box, looked up in the mask and
    // written at some three times a line's pixel.
    const long rows = std::max(bottom - top + 1, 0);
    const long cost =
        screen_width * screen_height / 64 + n * (screen_width + rows + 1L) + 3 * rows * std::max(right - left + 1, 0);
    if (!spend(screen, cost))
        return;
    Mask inside;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const auto next = static_cast<std::size_t>((i + 1) % n);
        mark_edge(inside, {outline.x[k], outline.y[k]}, {outline.x[next], outline.y[next]});
    }
    for (int y = top; y <= bottom; ++y)
        mark_row(inside, outline, y);
    // Shaded with a character, the inside is the tiles' dots and gaps, as a
    // line's shading with it is.
    const unsigned char character = ink.writing.shading_character;
    std::array<std::uint32_t, screen_width> columns{};
    if (character != 0)
        for (int x = left; x <= right; ++x)
            columns[static_cast<std::size_t>(x)] = character_column(character, x);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (inside.test(static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x))) {
                const bool dot =
                    character == 0 || ((columns[static_cast<std::size_t>(x)] >> (y % glyphs::height)) & 1U) != 0;
                std::uint8_t& p = pixel(screen, x, y);
                p = written(ink, p, dot);
            }
    if (top <= bottom)
        touch(screen, top, bottom + 1);
}

}  // namespace vt340::raster
