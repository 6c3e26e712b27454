#include "regis.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "colour_table.hpp"
#include "raster.hpp"
#include "regis_text.hpp"

namespace vt340::regis {

namespace {

using vt340::Regis;
using vt340::Syntax;
using vt340::Writing;

// The VT340's ReGIS coordinates run from -16384 to 16383; beyond them a
// coordinate stands at the limit.
constexpr int coordinate_limit = 16384;
// A number stops growing here: nothing the screen draws needs more.
constexpr int number_limit = 1000000;

int clamp_coordinate(long value)
{
    return static_cast<int>(std::clamp<long>(value, -coordinate_limit, coordinate_limit - 1));
}

char upper(unsigned char c)
{
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

bool letter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

int grown(int value, unsigned char digit_byte)
{
    return std::min(value * 10 + (digit_byte - '0'), number_limit);
}

raster::Ink ink(const Regis& regis)
{
    return {regis.temporary, regis.background};
}

// The colours that the colour letters name.
struct Named {
    char letter;
    int r, g, b;
};
// clang-format off
constexpr Named named[] = {
    {'D', 0, 0, 0}, {'R', 255, 0, 0}, {'G', 0, 255, 0}, {'B', 0, 0, 255},
    {'C', 0, 255, 255}, {'Y', 255, 255, 0}, {'M', 255, 0, 255}, {'W', 255, 255, 255},
};
// clang-format on

// The colour of a colour letter, or `otherwise` for another letter.
vt340::Rgb letter_colour(char letter, vt340::Rgb otherwise)
{
    for (const Named& n : named)
        if (n.letter == letter)
            return {static_cast<std::uint8_t>(n.r), static_cast<std::uint8_t>(n.g), static_cast<std::uint8_t>(n.b)};
    return otherwise;
}

// The colour-map entry nearest to a colour letter (D, R, G, B, C, Y, M, W,
// in either case) in `colours`, or -1 for another letter.
int colour_of(const ColourMap& colours, char letter)
{
    const char wanted = upper(static_cast<unsigned char>(letter));
    for (const Named& n : named) {
        if (n.letter != wanted)
            continue;
        // The entry nearest in the colour map, the first of equals.
        int best = 0;
        long best_distance = -1;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const long dr = colours[i].r - n.r;
            const long dg = colours[i].g - n.g;
            const long db = colours[i].b - n.b;
            const long distance = dr * dr + dg * dg + db * db;
            if (best_distance < 0 || distance < best_distance) {
                best = static_cast<int>(i);
                best_distance = distance;
            }
        }
        return best;
    }
    return -1;
}

// The end of a command: its temporary writing controls, its arc options and
// an unfinished curve go with it.
void end_command(Regis& regis)
{
    regis.temporary = regis.writing;
    regis.arc_degrees = 360;
    regis.arc_centre = false;
    regis.curve.kind = vt340::Curve::Kind::none;
    regis.outline.count = 0;
    regis.syntax.command = 0;
    regis.syntax.subcommand = 0;
}

void begin_command(Regis& regis, unsigned char c)
{
    end_command(regis);
    const char command = upper(c);
    // The commands a VT340 knows; another letter's options and coordinates
    // are passed over up to the next command.
    constexpr std::string_view known = "PVCTWSLRF@";
    regis.syntax.command = known.find(command) == std::string_view::npos ? '?' : command;
}

void reset_value(Syntax& s)
{
    s.has_value = false;
    s.negative = false;
    s.fraction = false;
    s.value = 0;
    s.digits = 0;
    s.digit_bits = 0;
}

// The command that a coordinate or an option at the current depth belongs
// to, and how deep in its own options it stands: inside F(...) the letters
// at depth 1 are commands of the outline, with options of their own.
struct Owner {
    char command;
    int depth;
};

Owner owner(const Syntax& s)
{
    if (s.command == 'F' && s.depth >= 1)
        return {s.depth == 1 ? s.subcommand : s.parents[2], s.depth - 1};
    return {s.command, s.depth};
}

// ReGIS coordinates to the picture's pixels, through S(A).
int to_pixel(const vt340::Address& a, int axis, long value, bool relative)
{
    const int from = axis == 0 ? a.left : a.top;
    const int to = axis == 0 ? a.right : a.bottom;
    const int pixels = (axis == 0 ? screen_width : screen_height) - 1;
    if (from == to)
        return clamp_coordinate(value);
    const double scaled = static_cast<double>(relative ? value : value - from) * pixels / (to - from);
    return clamp_coordinate(std::lround(std::clamp(scaled, -1e9, 1e9)));
}

// --- The effect of each element -------------------------------------------

void add_vertex(vt340::Outline& outline, int x, int y)
{
    const auto n = static_cast<std::size_t>(outline.count);
    if (n > 0 && outline.x[n - 1] == x && outline.y[n - 1] == y)
        return;
    if (outline.count < vt340::Outline::capacity) {
        outline.x[n] = x;
        outline.y[n] = y;
        ++outline.count;
    }
}

void push_mark(Regis& regis, bool bounded)
{
    if (regis.mark_count < Regis::marks_capacity)
        regis.marks[static_cast<std::size_t>(regis.mark_count++)] = {regis.x, regis.y, bounded};
}

// (E) of a P or V command: back to the start of a bounded sequence, with a
// line for V.
void pop_mark(Screen& screen, bool draw)
{
    Regis& regis = screen.state->regis;
    if (regis.mark_count == 0)
        return;
    const vt340::Mark mark = regis.marks[static_cast<std::size_t>(--regis.mark_count)];
    if (!mark.bounded)
        return;
    if (regis.syntax.command == 'F')  // inside F(...), the way back is an edge of the outline
        add_vertex(regis.outline, mark.x, mark.y);
    else if (draw)
        raster::line(screen, ink(regis), {regis.x, regis.y}, {mark.x, mark.y});
    regis.x = mark.x;
    regis.y = mark.y;
}

void begin_curve(Regis& regis, vt340::Curve::Kind kind)
{
    regis.curve.kind = kind;
    regis.curve.count = 1;
    regis.curve.x[0] = regis.x;
    regis.curve.y[0] = regis.y;
}

// (E) of a C command: the curve through the points given since (B) or (S);
// a closed one leaves the active position where it began.
void end_curve(Screen& screen)
{
    Regis& regis = screen.state->regis;
    if (regis.curve.kind == vt340::Curve::Kind::none)
        return;
    raster::curve(screen, ink(regis), regis.curve);
    if (regis.curve.kind == vt340::Curve::Kind::closed) {
        regis.x = regis.curve.x[0];
        regis.y = regis.curve.y[0];
    }
    regis.curve.kind = vt340::Curve::Kind::none;
}

// The centre and the start of a circle or an arc to (x, y): without C the
// active position is the centre and the coordinate on the circle; with it,
// the other way round, and an arc moves the active position to its end.
struct Arc {
    raster::Point centre;
    raster::Point start;
};

Arc arc_of(const Regis& regis, int x, int y)
{
    const raster::Point here{regis.x, regis.y};
    const raster::Point there{x, y};
    return regis.arc_centre ? Arc{there, here} : Arc{here, there};
}

// A C command's coordinate: a point of a curve, a circle or an arc.
void circle_point(Screen& screen, int x, int y)
{
    Regis& regis = screen.state->regis;
    vt340::Curve& curve = regis.curve;
    if (curve.kind != vt340::Curve::Kind::none) {
        if (curve.count < vt340::Curve::capacity) {
            curve.x[static_cast<std::size_t>(curve.count)] = x;
            curve.y[static_cast<std::size_t>(curve.count++)] = y;
        }
        regis.x = x;
        regis.y = y;
        return;
    }
    const auto [centre, start] = arc_of(regis, x, y);
    if (std::abs(regis.arc_degrees) >= 360) {
        raster::circle(screen, ink(regis), centre, start);
        return;
    }
    const raster::Point end = raster::arc(screen, ink(regis), centre, start, regis.arc_degrees);
    if (regis.arc_centre) {
        regis.x = end.x;
        regis.y = end.y;
    }
}

// A coordinate of a command inside F(...): a vertex of the outline. A
// circle or an arc gives the vertices the VT340 draws it with.
void outline_point(Screen& screen, char command, int x, int y)
{
    Regis& regis = screen.state->regis;
    if (command != 'C') {
        add_vertex(regis.outline, regis.x, regis.y);
        add_vertex(regis.outline, x, y);
        regis.x = x;
        regis.y = y;
        return;
    }
    const auto [centre, start] = arc_of(regis, x, y);
    std::array<raster::Point, raster::arc_vertices_capacity> vertices{};
    const int count = raster::arc_vertices(centre, start, regis.arc_degrees, vertices.data());
    for (int i = 0; i < count; ++i)
        add_vertex(regis.outline, vertices[static_cast<std::size_t>(i)].x, vertices[static_cast<std::size_t>(i)].y);
    if (regis.arc_centre && std::abs(regis.arc_degrees) < 360) {
        regis.x = vertices[static_cast<std::size_t>(count - 1)].x;
        regis.y = vertices[static_cast<std::size_t>(count - 1)].y;
    }
}

void command_point(Screen& screen, char command, int x, int y)
{
    Regis& regis = screen.state->regis;
    if (regis.syntax.command == 'F' && regis.syntax.depth >= 1) {
        outline_point(screen, command, x, y);
        return;
    }
    switch (command) {
    case 'P':
        regis.x = x;
        regis.y = y;
        break;
    case 'V':
        raster::line(screen, ink(regis), {regis.x, regis.y}, {x, y});
        regis.x = x;
        regis.y = y;
        break;
    case 'C': circle_point(screen, x, y); break;
    default: break;  // T coordinates: spacing and the like, T's own
    }
}

// A pixel vector, a digit 0 to 7: a step of W(M) pixels to the right (0)
// and on counter-clockwise by eighths of a turn, as a relative coordinate.
void pixel_vector(Screen& screen, char command, unsigned char c)
{
    constexpr std::array<int, 8> dx{1, 1, 0, -1, -1, -1, 0, 1};
    constexpr std::array<int, 8> dy{0, -1, -1, -1, 0, 1, 1, 1};
    const Regis& regis = screen.state->regis;
    if (c > '7' || (command != 'P' && command != 'V' && command != 'C'))
        return;  // T's pixel vectors move its text, T's own; 8 and 9 are no direction
    const auto d = static_cast<std::size_t>(c - '0');
    const int m = regis.temporary.pixel_multiplier;
    command_point(screen, command, clamp_coordinate(static_cast<long>(regis.x) + static_cast<long>(dx[d]) * m),
                  clamp_coordinate(static_cast<long>(regis.y) + static_cast<long>(dy[d]) * m));
}

// The VT340's standard line patterns, P0 to P9, the first dot in bit 0.
constexpr std::array<std::uint8_t, 10> standard_patterns{
    0x00,  // 00000000
    0xff,  // 11111111
    0x0f,  // 11110000
    0x27,  // 11100100
    0x55,  // 10101010
    0x57,  // 11101010
    0x11,  // 10001000
    0x21,  // 10000100
    0x13,  // 11001000
    0x61,  // 10000110
};

void pattern_option(Writing& writing, const Syntax& s)
{
    if (!s.has_value || s.negative)
        return;
    if (s.digits == 1) {
        writing.pattern = standard_patterns[static_cast<std::size_t>(s.value % 10)];
        writing.pattern_length = 8;
    } else {
        // A pattern of its own: its digits, 1 a dot and 0 a gap, up to eight.
        writing.pattern = s.digit_bits;
        writing.pattern_length = static_cast<std::uint8_t>(std::min(s.digits, 8));
    }
}

std::uint8_t small(const Syntax& s, int low, int high, std::uint8_t otherwise)
{
    if (!s.has_value || s.negative)
        return otherwise;
    return static_cast<std::uint8_t>(std::clamp(s.value, low, high));
}

// A writing-control option, of the W command or a command's W option;
// `parent` is the option whose parentheses it is in, if any (P(M n)).
void writing_option(Writing& writing, const Regis& regis, const Syntax& s, char parent)
{
    if (parent == 'P') {
        if (s.option == 'M')
            writing.pattern_multiplier = small(s, 1, 16, writing.pattern_multiplier);
        return;
    }
    switch (s.option) {
    case 'I':
        if (s.has_value && !s.negative)
            writing.colour = static_cast<std::uint8_t>(s.value % 16);
        break;
    case 'E': writing.mode = Writing::Mode::erase; break;
    case 'R': writing.mode = Writing::Mode::replace; break;
    case 'V': writing.mode = Writing::Mode::overlay; break;
    case 'C': writing.mode = Writing::Mode::complement; break;
    case 'F':
        if (s.has_value && !s.negative)
            writing.planes = static_cast<std::uint8_t>(s.value % 16);
        break;
    case 'N': writing.negative = s.has_value ? s.value % 2 == 1 : writing.negative; break;
    case 'P': pattern_option(writing, s); break;
    case 'M': writing.pixel_multiplier = small(s, 1, 255, writing.pixel_multiplier); break;
    case 'S':
        // Shading's reference line goes through the active position.
        if (s.has_value && (s.value == 0 || s.value == 1)) {
            writing.shading = s.value == 1;
            writing.shading_y = regis.y;
            writing.shading_character = 0;
        }
        break;
    default: break;
    }
}

// The colour of S(M n(...)) into entry n, once its ")" has come.
void load_colour(Screen& screen, int entry)
{
    const vt340::ColourSpec& c = screen.state->regis.colour_spec;
    vt340::Rgb& rgb = screen.colours[static_cast<std::size_t>(entry % 16)];
    if (c.hls)
        rgb = colour_table::from_hls(c.parts[0], c.parts[1], c.parts[2]);
    else if (c.rgb)
        rgb = {colour_table::from_percent(c.parts[3]), colour_table::from_percent(c.parts[4]),
               colour_table::from_percent(c.parts[5])};
    else if (c.letter != 0)
        rgb = letter_colour(c.letter, rgb);
    else
        return;
    raster::touch(screen, 0, screen_height);  // every pixel in that entry changes colour
}

// An option of S(M n(...)): H, L and S or R, G and B with a value, or a
// colour letter without.
void colour_option(vt340::ColourSpec& c, const Syntax& s)
{
    const int v = s.negative ? -s.value : s.value;
    if (!s.has_value) {
        c.letter = s.option;
        return;
    }
    const std::size_t part = vt340::ColourSpec::letters.find(s.option);
    if (part == std::string_view::npos)
        return;
    c.parts[part] = v;
    (part < 3 ? c.hls : c.rgb) = true;
}

void screen_option(Screen& screen, const Syntax& s)
{
    Regis& regis = screen.state->regis;
    switch (s.option) {
    case 'E':
        raster::fill(screen, regis.background);
        regis.mark_count = 0;
        break;
    case 'I':
        if (s.has_value && !s.negative)
            regis.background = static_cast<std::uint8_t>(s.value % 16);
        break;
    case 'T':
        // A time delay in sixtieths of a second, at most 255 at once.
        if (s.has_value && !s.negative)
            regis.delay_ms += std::min(s.value, 255) * 1000L / 60;
        break;
    case 'A': regis.address.corner = 0; break;
    default: break;  // C (the cursor), H (hardcopy), P (panning) and the rest change no pixel
    }
}

void command_option(Screen& screen, const Syntax& s, char command)
{
    Regis& regis = screen.state->regis;
    const char o = s.option;
    switch (command) {
    case 'S': screen_option(screen, s); break;
    case 'P':
    case 'V':
        if (o == 'B' || o == 'S')
            push_mark(regis, o == 'B');
        else if (o == 'E')
            pop_mark(screen, command == 'V');
        break;
    case 'C':
        if (o == 'A' && s.has_value)
            regis.arc_degrees = s.negative ? -s.value : s.value;
        else if (o == 'C')
            regis.arc_centre = true;
        else if (o == 'B' || o == 'S')
            begin_curve(regis, o == 'B' ? vt340::Curve::Kind::closed : vt340::Curve::Kind::open);
        else if (o == 'E')
            end_curve(screen);
        break;
    case 'T':
    case 'L': regis_text::option(screen, s); break;
    default: break;
    }
}

// The writing controls that options at `depth` set: the W command's own
// (depth 1), or the temporary ones of a command's W option (depth 2), or
// with a pattern's own options one deeper.
Writing* writing_at(Regis& regis, int depth)
{
    const Syntax& s = regis.syntax;
    const Owner o = owner(s);
    const int d = o.depth - (depth == s.depth ? 0 : s.depth - depth);
    const int base = s.depth - o.depth;  // the depth of the owner's own parentheses, less one
    const auto parent = [&](int at) {
        return s.parents[static_cast<std::size_t>(base) + static_cast<std::size_t>(at)];
    };
    if (o.command == 'W' && (d == 1 || (d == 2 && parent(2) == 'P')))
        return s.command == 'F' ? &regis.temporary : &regis.writing;  // F(W(...)): the fill's own
    if (o.command != 'W' && parent(2) == 'W' && (d == 2 || (d == 3 && parent(3) == 'P')))
        return &regis.temporary;
    return nullptr;
}

// The option just read, now that the byte after it has come.
void finish_option(Screen& screen)
{
    Regis& regis = screen.state->regis;
    Syntax& s = regis.syntax;
    if (s.option == 0 || (s.resumed && !s.has_value)) {
        s.option = 0;
        s.resumed = false;
        reset_value(s);
        return;
    }
    const Owner o = owner(s);
    const char parent = s.parents[static_cast<std::size_t>(s.depth)];
    if (Writing* writing = writing_at(regis, s.depth)) {
        writing_option(*writing, regis, s, o.depth >= 2 && parent == 'P' ? 'P' : 0);
    } else if (o.depth == 1) {
        command_option(screen, s, o.command);
    } else if (o.command == 'S' && o.depth == 2 && parent == 'M') {
        colour_option(regis.colour_spec, s);
    } else if (parent == 'I' && !s.has_value) {
        // A colour letter in I(...): of the writing controls, or of S's background.
        const int entry = colour_of(screen.colours, s.option);
        Writing* writing = writing_at(regis, s.depth - 1);
        if (entry >= 0 && writing != nullptr)
            writing->colour = static_cast<std::uint8_t>(entry);
        else if (entry >= 0 && o.depth == 2 && o.command == 'S')
            regis.background = static_cast<std::uint8_t>(entry);
    }
    if (o.command == 'W')
        regis.temporary = regis.writing;
    s.option = 0;
    s.resumed = false;
    reset_value(s);
}

// --- The syntax ------------------------------------------------------------

void begin_point(Syntax& s)
{
    s.in_point = true;
    s.part = 0;
    s.given = {};
    s.relative = {};
    s.point_negative = {};
    s.point = {};
    s.point_fraction = false;
}

// A coordinate inside options: a corner of S(A), or the reference line of
// shading, W(S[,y]); others are passed over.
void option_point(Screen& screen, const std::array<int, 2>& at, const std::array<long, 2>& raw)
{
    Regis& regis = screen.state->regis;
    const Syntax& s = regis.syntax;
    if (s.command == 'S' && s.depth == 1 && s.option == 'A') {
        vt340::Address& a = regis.address;
        (a.corner == 0 ? a.left : a.right) = clamp_coordinate(raw[0]);
        (a.corner == 0 ? a.top : a.bottom) = clamp_coordinate(raw[1]);
        a.corner = 1;
    } else if (s.option == 'S') {
        if (Writing* writing = writing_at(regis, s.depth))
            writing->shading_y = at[1];
        if (s.command == 'W')
            regis.temporary = regis.writing;
    }
}

void end_point(Screen& screen)
{
    Regis& regis = screen.state->regis;
    Syntax& s = regis.syntax;
    s.in_point = false;
    if (s.command == 'T' || s.command == 'L') {
        regis_text::point(screen, s);
        return;
    }
    const int here[2] = {regis.x, regis.y};
    std::array<int, 2> at{};
    std::array<long, 2> raw{};
    for (std::size_t i = 0; i < 2; ++i) {
        const long value = s.point_negative[i] ? -static_cast<long>(s.point[i]) : s.point[i];
        raw[i] = s.given[i] ? value : 0;
        const int axis = static_cast<int>(i);
        at[i] = !s.given[i] ? here[i]
                : s.relative[i]
                    ? clamp_coordinate(here[i] + static_cast<long>(to_pixel(regis.address, axis, value, true)))
                    : to_pixel(regis.address, axis, value, false);
    }
    const Owner o = owner(s);
    if (o.depth == 0)
        command_point(screen, o.command, at[0], at[1]);
    else
        option_point(screen, at, raw);
}

void point_byte(Screen& screen, unsigned char c)
{
    Syntax& s = screen.state->regis.syntax;
    const auto part = static_cast<std::size_t>(s.part);
    if (digit(c)) {
        s.given[part] = true;
        if (!s.point_fraction)
            s.point[part] = grown(s.point[part], c);
    } else if (c == '+' || c == '-') {
        s.given[part] = true;
        s.relative[part] = true;
        s.point_negative[part] = c == '-';
    } else if (c == '.') {
        s.point_fraction = true;
    } else if (c == ',') {
        s.part = 1;
        s.point_fraction = false;
    } else if (c == ']') {
        end_point(screen);
    }
}

// A quoted string: T's text is drawn (T's and L's strings are handed on
// here alone); inside W(S...) a character turns shading on.
void string_byte(Screen& screen, unsigned char c)
{
    Syntax& s = screen.state->regis.syntax;
    const bool drawn = s.depth == 0 && (s.command == 'T' || s.command == 'L');
    if (s.quote_seen) {
        s.quote_seen = false;
        if (c == static_cast<unsigned char>(s.quote)) {  // two quotes: one quote character
            if (drawn)
                regis_text::string_character(screen, c);
            return;
        }
        s.quote = 0;
        take(screen, c);
        return;
    }
    if (c == static_cast<unsigned char>(s.quote)) {
        s.quote_seen = true;
    } else if (drawn && c >= 0x20) {
        regis_text::string_character(screen, c);
    } else if (s.option == 'S' && c >= 0x20) {
        if (Writing* writing = writing_at(screen.state->regis, s.depth)) {
            writing->shading = true;
            writing->shading_y = screen.state->regis.y;
            writing->shading_character = c;
        }
    }
}

void open_parenthesis(Screen& screen)
{
    Syntax& s = screen.state->regis.syntax;
    if (s.depth == Syntax::depth_limit) {
        s.ignored_depth = 1;
        return;
    }
    const char parent = s.depth == 0 ? s.command : (s.command == 'F' && s.depth == 1) ? s.subcommand : s.option;
    const int value = s.value;
    // The option before the parentheses takes effect first: W(P10(M2)).
    if (s.depth > 0 && s.option != 0)
        finish_option(screen);
    s.parents[static_cast<std::size_t>(++s.depth)] = parent;
    s.parent_values[static_cast<std::size_t>(s.depth)] = value;
    if (s.command == 'S' && parent == 'M')
        screen.state->regis.colour_spec = {};
    s.option = 0;
    reset_value(s);
}

void close_parenthesis(Screen& screen)
{
    Syntax& s = screen.state->regis.syntax;
    const auto depth = static_cast<std::size_t>(s.depth);
    const char parent = s.parents[depth];
    if (s.command == 'S' && s.depth == 2 && parent == 'M')
        load_colour(screen, s.parent_values[depth]);
    --s.depth;
    if (s.command == 'F' && s.depth == 0) {
        raster::polygon(screen, ink(screen.state->regis), screen.state->regis.outline);
        screen.state->regis.outline.count = 0;
    }
    // Back in the group of the option whose parentheses closed: a number
    // there is that option's again (S(M1(R100)2(G100))).
    const bool outline_command = s.command == 'F' && s.depth == 1;
    s.option = s.depth > 0 && !outline_command ? parent : '\0';
    s.resumed = s.option != 0;
}

void value_digit(Syntax& s, unsigned char c)
{
    s.has_value = true;
    if (s.fraction)
        return;
    s.value = grown(s.value, c);
    if (s.digits < 8)
        s.digit_bits = static_cast<std::uint8_t>(s.digit_bits | ((c - '0') & 1) << s.digits);
    s.digits = std::min(s.digits + 1, 9);
}

void option_byte(Screen& screen, unsigned char c)
{
    Syntax& s = screen.state->regis.syntax;
    if (s.ignored_depth > 0) {
        s.ignored_depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        return;
    }
    const bool outline_command = s.command == 'F' && s.depth == 1;
    if (letter(c) || c == ',' || c == ')')
        finish_option(screen);
    if (letter(c) && outline_command) {
        s.subcommand = upper(c);
    } else if (letter(c)) {
        s.option = upper(c);
    } else if (c == ')') {
        close_parenthesis(screen);
    } else if (c == '(') {
        open_parenthesis(screen);
    } else if (digit(c) && outline_command) {
        pixel_vector(screen, s.subcommand, c);
    } else if (digit(c) && s.option != 0) {
        value_digit(s, c);
    } else if ((c == '+' || c == '-') && s.option != 0) {
        s.negative = c == '-';
    } else if (c == '.') {
        s.fraction = true;
    } else if (c == '[') {
        begin_point(s);
    } else if (c == '"' || c == '\'') {
        s.quote = static_cast<char>(c);
    }
}

void command_byte(Screen& screen, unsigned char c)
{
    Regis& regis = screen.state->regis;
    Syntax& s = regis.syntax;
    if (regis_text::command_byte(screen, c))
        return;
    if (letter(c)) {
        begin_command(regis, c);
    } else if (c == '(') {
        open_parenthesis(screen);
    } else if (c == '[') {
        begin_point(s);
    } else if (c == '"' || c == '\'') {
        s.quote = static_cast<char>(c);
    } else if (c == ';') {
        end_command(regis);
    } else if (digit(c)) {
        pixel_vector(screen, s.command, c);
    }
    // Blanks and controls separate.
}

// --- Macrographs ------------------------------------------------------------

int macrograph_index(unsigned char c)
{
    return letter(c) ? upper(c) - 'A' : -1;
}

void store(vt340::Macrographs& m, unsigned char c)
{
    const auto i = static_cast<std::size_t>(m.defining);
    if (m.lengths[i] < vt340::Macrographs::capacity)
        m.bodies[i][static_cast<std::size_t>(m.lengths[i]++)] = static_cast<char>(c);
}

// @X draws macrograph X's body as if it came here; an invocation inside
// one goes on, up to four deep and 64 KiB of bytes in all, so that no
// command costs more than that.
void invoke(Screen& screen, int index)
{
    vt340::Macrographs& m = screen.state->regis.macrographs;
    if (m.expanding == 0)
        m.budget = 65536;
    if (m.expanding >= 4)
        return;
    ++m.expanding;
    const auto i = static_cast<std::size_t>(index);
    for (int k = 0; k < m.lengths[i] && m.budget > 0; ++k, --m.budget)
        take(screen, static_cast<unsigned char>(m.bodies[i][static_cast<std::size_t>(k)]));
    --m.expanding;
}

// A byte after @: ":" and a letter begin a body, which "@;" ends; a letter
// invokes that macrograph; "." clears them all. Another byte is passed over.
void macrograph_byte(Screen& screen, unsigned char c)
{
    using State = vt340::Macrographs::State;
    vt340::Macrographs& m = screen.state->regis.macrographs;
    switch (m.state) {
    case State::at:
        m.state = State::none;
        if (c == ':') {
            m.state = State::name;
        } else if (c == '.') {
            m.lengths = {};
        } else if (macrograph_index(c) >= 0) {
            invoke(screen, macrograph_index(c));
        }
        break;
    case State::name:
        m.defining = macrograph_index(c);
        m.state = m.defining >= 0 ? State::body : State::none;
        if (m.defining >= 0)
            m.lengths[static_cast<std::size_t>(m.defining)] = 0;
        break;
    case State::body:
        if (c == '@')
            m.state = State::body_at;
        else
            store(m, c);
        break;
    case State::body_at:
        // "@;" ends the body; an @ before anything else is part of it.
        if (c == ';') {
            m.state = State::none;
            break;
        }
        store(m, '@');
        if (c != '@') {
            store(m, c);
            m.state = State::body;
        }
        break;
    case State::none: break;
    }
}

}  // namespace

void enter(Screen& screen, int parameter)
{
    Regis& regis = screen.state->regis;
    if (parameter == 0 || parameter == 2)
        return;
    end_command(regis);
    regis.syntax = {};
    regis.macrographs.state = vt340::Macrographs::State::none;  // a body left open ends where it was cut
}

void take(Screen& screen, unsigned char byte)
{
    const Syntax& s = screen.state->regis.syntax;
    if (screen.state->regis.macrographs.state != vt340::Macrographs::State::none)
        macrograph_byte(screen, byte);
    else if (s.quote != 0)
        string_byte(screen, byte);
    else if (byte == '@')
        screen.state->regis.macrographs.state = vt340::Macrographs::State::at;
    else if (s.in_point)
        point_byte(screen, byte);
    else if (s.depth > 0 || s.ignored_depth > 0)
        option_byte(screen, byte);
    else
        command_byte(screen, byte);
}

}  // namespace vt340::regis

namespace vt340 {

long take_delay(Screen& screen)
{
    const long delay = screen.state->regis.delay_ms;
    screen.state->regis.delay_ms = 0;
    return delay;
}

}  // namespace vt340
