#include "regis.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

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

// The end of a command: its temporary writing controls, its arc options and
// an unfinished curve go with it.
void end_command(Regis& regis)
{
    regis.temporary = regis.writing;
    regis.arc_degrees = 360;
    regis.arc_centre = false;
    regis.curve.kind = vt340::Curve::Kind::none;
    regis.syntax.command = 0;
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
}

// --- The effect of each element -------------------------------------------

void push_mark(Regis& regis, bool bounded)
{
    if (regis.mark_count < Regis::marks_capacity)
        regis.marks[static_cast<std::size_t>(regis.mark_count++)] = {regis.x, regis.y, bounded};
}

// (E) of a P or V command: back to the start of a bounded sequence, with a
// line for V.
void pop_mark(Screen& screen, bool draw)
{
    Regis& regis = screen.regis;
    if (regis.mark_count == 0)
        return;
    const vt340::Mark mark = regis.marks[static_cast<std::size_t>(--regis.mark_count)];
    if (!mark.bounded)
        return;
    if (draw)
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
    Regis& regis = screen.regis;
    if (regis.curve.kind == vt340::Curve::Kind::none)
        return;
    raster::curve(screen, ink(regis), regis.curve);
    if (regis.curve.kind == vt340::Curve::Kind::closed) {
        regis.x = regis.curve.x[0];
        regis.y = regis.curve.y[0];
    }
    regis.curve.kind = vt340::Curve::Kind::none;
}

// A C command's coordinate: a point of a curve, a circle or an arc.
void circle_point(Screen& screen, int x, int y)
{
    Regis& regis = screen.regis;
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
    // Without C, the active position is the centre and the coordinate on the
    // circle; with it, the other way round, and an arc moves the active
    // position to its end.
    const raster::Point here{regis.x, regis.y};
    const raster::Point there{x, y};
    const raster::Point centre = regis.arc_centre ? there : here;
    const raster::Point start = regis.arc_centre ? here : there;
    if (std::abs(regis.arc_degrees) >= 360) {
        const double radius = std::hypot(start.x - centre.x, start.y - centre.y);
        raster::circle(screen, ink(regis), centre, static_cast<int>(std::lround(radius)));
        return;
    }
    const raster::Point end = raster::arc(screen, ink(regis), centre, start, regis.arc_degrees);
    if (regis.arc_centre) {
        regis.x = end.x;
        regis.y = end.y;
    }
}

void command_point(Screen& screen, int x, int y)
{
    Regis& regis = screen.regis;
    switch (regis.syntax.command) {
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
    default: break;  // T, S and W coordinates: spacing, scrolling, a reference: passed over
    }
}

// A writing-control option, of the W command or a command's W option.
void writing_option(Writing& writing, const Regis& regis, const Syntax& s)
{
    switch (s.option) {
    case 'I':
        if (s.has_value && !s.negative)
            writing.colour = static_cast<std::uint8_t>(s.value % 16);
        break;
    case 'E': writing.mode = Writing::Mode::erase; break;
    case 'R': writing.mode = Writing::Mode::replace; break;
    case 'V': writing.mode = Writing::Mode::overlay; break;
    case 'C': writing.mode = Writing::Mode::complement; break;
    case 'S':
        // Shading's reference line goes through the active position.
        if (s.has_value && (s.value == 0 || s.value == 1)) {
            writing.shading = s.value == 1;
            writing.shading_y = regis.y;
        }
        break;
    default: break;  // patterns, multipliers, plane masks: passed over
    }
}

void command_option(Screen& screen, const Syntax& s)
{
    Regis& regis = screen.regis;
    const char o = s.option;
    switch (s.command) {
    case 'S':
        if (o == 'E') {
            raster::fill(screen, regis.background);
            regis.mark_count = 0;
        } else if (o == 'I' && s.has_value && !s.negative) {
            regis.background = static_cast<std::uint8_t>(s.value % 16);
        }
        break;
    case 'P':
    case 'V':
        if (o == 'B' || o == 'S')
            push_mark(regis, o == 'B');
        else if (o == 'E')
            pop_mark(screen, s.command == 'V');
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
// (depth 1), or the temporary ones of a command's W option (depth 2).
Writing* writing_at(Regis& regis, int depth)
{
    const Syntax& s = regis.syntax;
    if (depth == 1 && s.command == 'W')
        return &regis.writing;
    if (depth == 2 && s.parents[2] == 'W' && s.command != 'W')
        return &regis.temporary;
    return nullptr;
}

// The option just read, now that the byte after it has come.
void finish_option(Screen& screen)
{
    Regis& regis = screen.regis;
    Syntax& s = regis.syntax;
    if (s.option == 0)
        return;
    if (Writing* writing = writing_at(regis, s.depth)) {
        writing_option(*writing, regis, s);
    } else if (s.depth == 1) {
        command_option(screen, s);
    } else if (s.parents[static_cast<std::size_t>(s.depth)] == 'I' && !s.has_value) {
        // A colour letter in I(...): of the writing controls, or of S's background.
        const int entry = colour_of(screen.colours, s.option);
        Writing* writing = writing_at(regis, s.depth - 1);
        if (entry >= 0 && writing != nullptr)
            writing->colour = static_cast<std::uint8_t>(entry);
        else if (entry >= 0 && s.depth == 2 && s.command == 'S')
            regis.background = static_cast<std::uint8_t>(entry);
    }
    if (s.command == 'W')
        regis.temporary = regis.writing;
    s.option = 0;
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

void end_point(Screen& screen)
{
    Regis& regis = screen.regis;
    Syntax& s = regis.syntax;
    s.in_point = false;
    if (s.command == 'T' || s.command == 'L') {
        regis_text::point(screen, s);
        return;
    }
    if (s.depth > 0)
        return;  // a coordinate inside options: passed over
    const int here[2] = {regis.x, regis.y};
    int at[2] = {};
    for (std::size_t i = 0; i < 2; ++i) {
        const long value = s.point_negative[i] ? -static_cast<long>(s.point[i]) : s.point[i];
        at[i] = !s.given[i] ? here[i] : s.relative[i] ? clamp_coordinate(here[i] + value) : clamp_coordinate(value);
    }
    command_point(screen, at[0], at[1]);
}

void point_byte(Screen& screen, unsigned char c)
{
    Syntax& s = screen.regis.syntax;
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

void string_byte(Screen& screen, unsigned char c)
{
    Syntax& s = screen.regis.syntax;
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
    if (c == static_cast<unsigned char>(s.quote))
        s.quote_seen = true;
    else if (drawn && c >= 0x20)
        regis_text::string_character(screen, c);
}

void open_parenthesis(Syntax& s)
{
    if (s.depth == Syntax::depth_limit) {
        s.ignored_depth = 1;
        return;
    }
    const char parent = s.depth == 0 ? s.command : s.option;
    s.parents[static_cast<std::size_t>(++s.depth)] = parent;
    s.option = 0;
    reset_value(s);
}

void option_byte(Screen& screen, unsigned char c)
{
    Syntax& s = screen.regis.syntax;
    if (s.ignored_depth > 0) {
        s.ignored_depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        return;
    }
    if (letter(c) || c == ',' || c == ')')
        finish_option(screen);
    if (letter(c)) {
        s.option = upper(c);
    } else if (c == ')') {
        --s.depth;
    } else if (c == '(') {
        open_parenthesis(s);
    } else if (digit(c) && s.option != 0) {
        s.has_value = true;
        if (!s.fraction)
            s.value = grown(s.value, c);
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
    Regis& regis = screen.regis;
    Syntax& s = regis.syntax;
    if (regis_text::command_byte(screen, c))
        return;
    if (letter(c)) {
        begin_command(regis, c);
    } else if (c == '(') {
        open_parenthesis(s);
    } else if (c == '[') {
        begin_point(s);
    } else if (c == '"' || c == '\'') {
        s.quote = static_cast<char>(c);
    } else if (c == ';') {
        end_command(regis);
    }
    // Blanks and controls separate; digits (pixel vectors) are passed over.
}

}  // namespace

int colour_of(const ColourMap& colours, char letter)
{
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

void enter(Screen& screen, int parameter)
{
    Regis& regis = screen.regis;
    if (parameter == 0 || parameter == 2)
        return;
    end_command(regis);
    regis.syntax = {};
}

void take(Screen& screen, unsigned char byte)
{
    const Syntax& s = screen.regis.syntax;
    if (s.quote != 0)
        string_byte(screen, byte);
    else if (s.in_point)
        point_byte(screen, byte);
    else if (s.depth > 0 || s.ignored_depth > 0)
        option_byte(screen, byte);
    else
        command_byte(screen, byte);
}

}  // namespace vt340::regis
