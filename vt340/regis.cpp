#include "regis.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "colour_table.hpp"
#include "raster.hpp"
#include "regis_lexer.hpp"
#include "regis_text.hpp"
#include "units.hpp"

namespace vt340::regis {

namespace {

using vt340::Interpreter;
using vt340::Number;
using vt340::Regis;
using vt340::Writing;
using vt340::regis_lexer::Token;
using vt340::units::clamp_coordinate;
using Kind = Token::Kind;

// A number stops growing here: nothing the screen draws needs more.

char upper(unsigned char c)
{
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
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

// The colour-map entry nearest to `colour` in `colours`, the first of
// equals.
int nearest_entry(const ColourMap& colours, vt340::Rgb colour)
{
    int best = 0;
    long best_distance = -1;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const long dr = colours[i].r - colour.r;
        const long dg = colours[i].g - colour.g;
        const long db = colours[i].b - colour.b;
        const long distance = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || distance < best_distance) {
            best = static_cast<int>(i);
            best_distance = distance;
        }
    }
    return best;
}

// The colour-map entry nearest to a colour letter (D, R, G, B, C, Y, M, W,
// in either case) in `colours`, or -1 for another letter.
int colour_of(const ColourMap& colours, char letter)
{
    const char wanted = upper(static_cast<unsigned char>(letter));
    const bool named_letter = std::ranges::any_of(named, [wanted](const Named& n) { return n.letter == wanted; });
    return named_letter ? nearest_entry(colours, letter_colour(wanted, {})) : -1;
}

// --- The option frames --------------------------------------------------------

// The command whose options stand in the innermost parentheses, and the
// frames of its own: inside F(...) the letters at depth 1 are commands of
// the outline, with options of their own, so F's frame is not theirs.
struct Scope {
    char command;
    const vt340::Frame* frames;  // frames[0]: the command's own parentheses
    int depth;                   // frames open of its own
};

// Inside F(...), at any depth.
bool in_outline(const Interpreter& in)
{
    return in.command == 'F' && in.depth >= 1;
}

// In F's own parentheses, where a letter is a command of the outline and a
// digit its pixel vector.
bool among_outline_commands(const Interpreter& in)
{
    return in.command == 'F' && in.depth == 1;
}

Scope scope_of(const Interpreter& in)
{
    if (in_outline(in))
        return {in.depth == 1 ? in.outline_command : in.frames[1].option, in.frames.data() + 1, in.depth - 1};
    return {in.command, in.frames.data(), in.depth};
}

// The writing controls that options `depth` deep in the scope's own
// parentheses set: the W command's (W(I1), and its pattern's, W(P(M2))), or
// a command's temporary ones in its W option (V(W(I1)), V(W(P(M2)))). The W
// of an outline sets the fill's temporary ones.
Writing* writing_of(Regis& regis, const Scope& scope, int depth)
{
    const auto option = [&](int at) { return scope.frames[at - 1].option; };  // of the parentheses `at` deep
    if (scope.command == 'W' && (depth == 1 || (depth == 2 && option(2) == 'P')))
        return in_outline(regis.interpreter) ? &regis.temporary : &regis.writing;
    if (scope.command != 'W' &&
        ((depth == 2 && option(2) == 'W') || (depth == 3 && option(2) == 'W' && option(3) == 'P')))
        return &regis.temporary;
    return nullptr;
}

// The option of the innermost parentheses.
char innermost(const Interpreter& in)
{
    return in.frames[static_cast<std::size_t>(in.depth - 1)].option;
}

// --- Commands and their coordinates -------------------------------------------

// The end of a command: its temporary writing controls, its arc options and
// an unfinished curve go with it.
void end_command(Regis& regis)
{
    regis.temporary = regis.writing;
    regis.arc_degrees = 360;
    regis.arc_centre = false;
    regis.curve.kind = vt340::Curve::Kind::none;
    regis.outline.count = 0;
    regis.interpreter.command = 0;
    regis.interpreter.outline_command = 0;
    regis.work.stopped = false;
}

void begin_command(Regis& regis, unsigned char c)
{
    end_command(regis);
    const char command = upper(c);
    // The commands a VT340 knows; another letter's options and coordinates
    // are passed over up to the next command.
    constexpr std::string_view known = "PVCTWSLRF@";
    regis.interpreter.command = known.find(command) == std::string_view::npos ? '?' : command;
    regis.pattern_step = 0;  // each command's lines start at the pattern's first dot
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

// A vertex of an outline, of the 256 that the VT340 keeps. Two in a row on
// one pixel are one. One that carries the last edge on in its own direction,
// as a run of pixel vectors one way does, moves that edge's end instead (our
// choice: docs/emulator.md): an edge across, down or at 45 degrees meets the
// same pixels whole as in two pieces, so the polygon is the same, dot for
// dot, and a run of moves costs one vertex.
void add_vertex(vt340::Outline& outline, int x, int y)
{
    const auto n = static_cast<std::size_t>(outline.count);
    if (n > 0 && outline.x[n - 1] == x && outline.y[n - 1] == y)
        return;
    if (n >= 2) {
        const long long dx = outline.x[n - 1] - outline.x[n - 2];
        const long long dy = outline.y[n - 1] - outline.y[n - 2];
        const long long ex = x - outline.x[n - 1];
        const long long ey = y - outline.y[n - 1];
        const bool straight = dx == 0 || dy == 0 || std::llabs(dx) == std::llabs(dy);
        if (straight && dx * ey == dy * ex && dx * ex + dy * ey > 0) {
            outline.x[n - 1] = x;
            outline.y[n - 1] = y;
            return;
        }
    }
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
    if (regis.interpreter.command == 'F')  // inside F(...), the way back is an edge of the outline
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

// A coordinate of `command`, P, V or C, in pixels: where it moves, draws or
// adds to the outline.
void command_point(Screen& screen, char command, int x, int y)
{
    Regis& regis = screen.state->regis;
    if (in_outline(regis.interpreter)) {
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

// A pixel vector, a digit 0 to 7: a step of W(M) pixels, as a relative
// coordinate.
void pixel_vector(Screen& screen, char command, unsigned char c)
{
    const Regis& regis = screen.state->regis;
    if (c > '7' || (command != 'P' && command != 'V' && command != 'C'))
        return;  // 8 and 9 are no direction
    const units::Step d = units::pixel_vectors[static_cast<std::size_t>(c - '0')];
    const int m = regis.temporary.pixel_multiplier;
    command_point(screen, command, clamp_coordinate(static_cast<long>(regis.x) + static_cast<long>(d.x) * m),
                  clamp_coordinate(static_cast<long>(regis.y) + static_cast<long>(d.y) * m));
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

void pattern_option(Writing& writing, const Number& n)
{
    if (!n.given || n.negative)
        return;
    if (n.digits == 1) {
        writing.pattern = standard_patterns[static_cast<std::size_t>(n.value % 10)];
        writing.pattern_length = 8;
    } else {
        // A pattern of its own: its digits, 1 a dot and 0 a gap, up to eight.
        writing.pattern = n.digit_bits;
        writing.pattern_length = static_cast<std::uint8_t>(std::min(n.digits, 8));
    }
}

std::uint8_t small(const Number& n, int low, int high, std::uint8_t otherwise)
{
    if (!n.given || n.negative)
        return otherwise;
    return static_cast<std::uint8_t>(std::clamp(n.value, low, high));
}

// A writing-control option, of the W command or a command's W option; in
// the parentheses of a pattern (P(M n)) only the pattern's multiplier.
void writing_option(Writing& writing, const Regis& regis, char option, const Number& n, bool of_pattern)
{
    if (of_pattern) {
        if (option == 'M')
            writing.pattern_multiplier = small(n, 1, 16, writing.pattern_multiplier);
        return;
    }
    switch (option) {
    case 'I':
        if (n.given && !n.negative)
            writing.colour = static_cast<std::uint8_t>(n.value % 16);
        break;
    case 'E': writing.mode = Writing::Mode::erase; break;
    case 'R': writing.mode = Writing::Mode::replace; break;
    case 'V': writing.mode = Writing::Mode::overlay; break;
    case 'C': writing.mode = Writing::Mode::complement; break;
    case 'F':
        if (n.given && !n.negative)
            writing.planes = static_cast<std::uint8_t>(n.value % 16);
        break;
    case 'N': writing.negative = n.given ? n.value % 2 == 1 : writing.negative; break;
    case 'P': pattern_option(writing, n); break;
    case 'M': writing.pixel_multiplier = small(n, 1, 255, writing.pixel_multiplier); break;
    case 'S':
        // Shading's reference line goes through the active position.
        if (n.given && (n.value == 0 || n.value == 1)) {
            writing.shading = n.value == 1;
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
    const auto at = static_cast<std::size_t>(entry % 16);
    vt340::Rgb colour = screen.colours[at];
    if (c.hls)
        colour = colour_table::from_hls(colour_table::Hues::usual, c.parts[0], c.parts[1], c.parts[2]);
    else if (c.rgb)
        colour = colour_table::from_percent(c.parts[3], c.parts[4], c.parts[5]);
    else if (c.letter != 0)
        colour = letter_colour(c.letter, colour);
    else
        return;
    colour_table::set_entry(screen, at, colour);
}

// An option of S(M n(...)), or of I(...) with a value: H, L and S or R, G
// and B with a value, or a colour letter without.
void colour_option(vt340::ColourSpec& c, char option, const Number& n)
{
    if (!n.given) {
        c.letter = option;
        return;
    }
    const std::size_t part = vt340::ColourSpec::letters.find(option);
    if (part == std::string_view::npos)
        return;
    c.parts[part] = n.signed_value();
    (part < 3 ? c.hls : c.rgb) = true;
}

void screen_option(Screen& screen, char option, const Number& n)
{
    Regis& regis = screen.state->regis;
    switch (option) {
    case 'E':
        // Written a row at a time, at some 16 pixels the cost of one.
        if (raster::spend(screen, screen_width * screen_height / 16))
            raster::fill(screen, regis.background);
        regis.mark_count = 0;
        break;
    case 'I':
        if (n.given && !n.negative)
            regis.background = static_cast<std::uint8_t>(n.value % 16);
        break;
    case 'T':
        // A time delay in sixtieths of a second, at most 255 at once.
        if (n.given && !n.negative)
            regis.delay_ms += std::min(n.value, 255) * 1000L / 60;
        break;
    case 'A': regis.address.corner = 0; break;
    default: break;  // C (the cursor), H (hardcopy), P (panning) and the rest change no pixel
    }
}

// An option in a command's own parentheses.
void command_option(Screen& screen, char command, char option, const Number& n)
{
    Regis& regis = screen.state->regis;
    switch (command) {
    case 'S': screen_option(screen, option, n); break;
    case 'P':
    case 'V':
        if (option == 'B' || option == 'S')
            push_mark(regis, option == 'B');
        else if (option == 'E')
            pop_mark(screen, command == 'V');
        break;
    case 'C':
        if (option == 'A' && n.given)
            regis.arc_degrees = n.signed_value();
        else if (option == 'C')
            regis.arc_centre = true;
        else if (option == 'B' || option == 'S')
            begin_curve(regis, option == 'B' ? vt340::Curve::Kind::closed : vt340::Curve::Kind::open);
        else if (option == 'E')
            end_curve(screen);
        break;
    case 'T':
    case 'L': regis_text::option(screen, regis.interpreter.command, option, n); break;
    default: break;
    }
}

// The entry that I(...) selects, -1 for none: of the writing controls, or
// of S's background.
void select_entry(Screen& screen, const Scope& scope, int entry)
{
    Regis& regis = screen.state->regis;
    Writing* writing = writing_of(regis, scope, scope.depth - 1);
    if (entry >= 0 && writing != nullptr)
        writing->colour = static_cast<std::uint8_t>(entry);
    else if (entry >= 0 && scope.depth == 2 && scope.command == 'S')
        regis.background = static_cast<std::uint8_t>(entry);
}

// The option just read takes effect, in the parentheses it stands in.
void apply_option(Screen& screen)
{
    Regis& regis = screen.state->regis;
    const Interpreter& in = regis.interpreter;
    const Scope scope = scope_of(in);
    const char parent = innermost(in);
    if (Writing* writing = writing_of(regis, scope, scope.depth))
        writing_option(*writing, regis, in.option, in.number, scope.depth >= 2 && parent == 'P');
    else if (scope.depth == 1)
        command_option(screen, scope.command, in.option, in.number);
    else if (parent == 'I' && !in.number.given)
        select_entry(screen, scope, colour_of(screen.colours, in.option));
    else if ((scope.command == 'S' && scope.depth == 2 && parent == 'M') || parent == 'I')
        colour_option(regis.colour_spec, in.option, in.number);
    // The W command's controls are every command's from now on; an outline's
    // W sets the fill's alone, and stays.
    if (scope.command == 'W' && !in_outline(in))
        regis.temporary = regis.writing;
}

// The option read ends, now that the token after it has come: a letter, a
// comma or a parenthesis. An option resumed after its group's ")" takes
// effect again only with a value of its own.
void finish_option(Screen& screen)
{
    Interpreter& in = screen.state->regis.interpreter;
    if (in.option != 0 && (!in.resumed || in.number.given))
        apply_option(screen);
    in.option = 0;
    in.resumed = false;
    in.number = {};
}

// --- The grammar ----------------------------------------------------------------

void add_digit(Number& n, unsigned char c)
{
    n.given = true;
    if (n.fraction)
        return;
    n.value = units::with_digit(n.value, c, units::number_limit);
    if (n.digits < 8)
        n.digit_bits = static_cast<std::uint8_t>(n.digit_bits | ((c - '0') & 1) << n.digits);
    n.digits = std::min(n.digits + 1, 9);
}

// "(": a frame for the option before it (or the command, or the outline's
// command), which takes effect first: W(P10(M2)). Beyond the limit the group
// is passed over whole.
void open_parenthesis(Screen& screen)
{
    Regis& regis = screen.state->regis;
    Interpreter& in = regis.interpreter;
    if (in.depth == Interpreter::depth_limit) {
        regis_lexer::pass_over(regis.lexer);
        return;
    }
    const char option = in.depth == 0 ? in.command : among_outline_commands(in) ? in.outline_command : in.option;
    const int value = in.number.value;
    if (in.depth > 0 && in.option != 0)
        finish_option(screen);
    in.frames[static_cast<std::size_t>(in.depth++)] = {option, value};
    if ((in.command == 'S' && option == 'M') || option == 'I')
        regis.colour_spec = {};
    in.option = 0;
    in.resumed = false;
    in.number = {};
}

// ")": its frame closes. S(M n(...)) loads its colour, F(...) fills its
// outline; back in the group of the option whose parentheses closed, a value
// there is that option's again (S(M1(R100)2(G100))).
void close_parenthesis(Screen& screen)
{
    Regis& regis = screen.state->regis;
    Interpreter& in = regis.interpreter;
    const vt340::Frame frame = in.frames[static_cast<std::size_t>(in.depth - 1)];
    if (in.command == 'S' && in.depth == 2 && frame.option == 'M')
        load_colour(screen, frame.value);
    // I(H h L l S s): the entry nearest that colour, its hues as S(M) takes
    // them.
    if (frame.option == 'I' && regis.colour_spec.hls)
        select_entry(screen, scope_of(in),
                     nearest_entry(screen.colours,
                                   colour_table::from_hls(colour_table::Hues::usual, regis.colour_spec.parts[0],
                                                          regis.colour_spec.parts[1], regis.colour_spec.parts[2])));
    --in.depth;
    if (in.command == 'F' && in.depth == 0) {
        raster::polygon(screen, ink(regis), regis.outline);
        regis.outline.count = 0;
    }
    in.option = in.depth > 0 && !among_outline_commands(in) ? frame.option : '\0';
    in.resumed = in.option != 0;
}

// A coordinate inside options: a corner of S(A), or the reference line of
// shading, W(S[,y]); others are passed over.
void option_coordinate(Screen& screen, const std::array<int, 2>& at, const std::array<long, 2>& raw)
{
    Regis& regis = screen.state->regis;
    const Interpreter& in = regis.interpreter;
    if (in.command == 'S' && in.depth == 1 && in.option == 'A') {
        vt340::Address& a = regis.address;
        (a.corner == 0 ? a.left : a.right) = clamp_coordinate(raw[0]);
        (a.corner == 0 ? a.top : a.bottom) = clamp_coordinate(raw[1]);
        a.corner = 1;
    } else if (in.option == 'S') {
        const Scope scope = scope_of(in);
        if (Writing* writing = writing_of(regis, scope, scope.depth))
            writing->shading_y = at[1];
        if (in.command == 'W')
            regis.temporary = regis.writing;
    }
}

// A coordinate, "]" come: T's and L's are theirs; the others in pixels
// through S(A), each part absent at the active position, relative from it.
void end_coordinate(Screen& screen)
{
    Regis& regis = screen.state->regis;
    const Interpreter& in = regis.interpreter;
    const vt340::Coordinate& c = regis.lexer.coordinate;
    if (in.command == 'T' || in.command == 'L') {
        regis_text::coordinate(screen, in.command, in.depth, in.option, c);
        return;
    }
    const std::array<int, 2> here{regis.x, regis.y};
    std::array<int, 2> at{};
    std::array<long, 2> raw{};
    for (std::size_t i = 0; i < 2; ++i) {
        raw[i] = c.given[i] ? c.value(i) : 0;
        const int axis = static_cast<int>(i);
        at[i] = !c.given[i] ? here[i]
                : c.relative[i]
                    ? clamp_coordinate(here[i] + static_cast<long>(to_pixel(regis.address, axis, raw[i], true)))
                    : to_pixel(regis.address, axis, raw[i], false);
    }
    const Scope scope = scope_of(in);
    if (scope.depth == 0)
        command_point(screen, scope.command, at[0], at[1]);
    else
        option_coordinate(screen, at, raw);
}

// A character of a quoted string: T's text is drawn and L's names the
// character loaded; inside W(S...) a character turns shading on.
void string_character(Screen& screen, const Token& token)
{
    Regis& regis = screen.state->regis;
    const Interpreter& in = regis.interpreter;
    if (in.depth == 0 && (in.command == 'T' || in.command == 'L')) {
        regis_text::string_character(screen, in.command, token.byte);
        return;
    }
    if (token.kind != Kind::character || in.option != 'S')
        return;
    const Scope scope = scope_of(in);
    if (Writing* writing = writing_of(regis, scope, scope.depth)) {
        writing->shading = true;
        writing->shading_y = regis.y;
        writing->shading_character = token.byte;
    }
}

// A token inside parentheses: options and their values, and inside F(...)
// the outline's commands and pixel vectors.
void option_token(Screen& screen, const Token& token)
{
    Interpreter& in = screen.state->regis.interpreter;
    const bool outline_command = among_outline_commands(in);
    if (token.kind == Kind::letter || token.kind == Kind::comma || token.kind == Kind::close)
        finish_option(screen);
    switch (token.kind) {
    case Kind::letter: (outline_command ? in.outline_command : in.option) = upper(token.byte); break;
    case Kind::close: close_parenthesis(screen); break;
    case Kind::open: open_parenthesis(screen); break;
    case Kind::digit:
        if (outline_command)
            pixel_vector(screen, in.outline_command, token.byte);
        else if (in.option != 0)
            add_digit(in.number, token.byte);
        break;
    case Kind::sign:
        if (in.option != 0)
            in.number.negative = token.byte == '-';
        break;
    case Kind::dot: in.number.fraction = true; break;
    default: break;
    }
}

// A token outside parentheses: T's and L's own first (T's pixel vectors, L's
// rows of dots), then commands, pixel vectors and ";".
void command_token(Screen& screen, const Token& token)
{
    Regis& regis = screen.state->regis;
    const bool text_byte = token.kind == Kind::letter || token.kind == Kind::digit || token.kind == Kind::comma;
    if (text_byte && regis_text::element(screen, regis.interpreter.command, token.byte))
        return;
    switch (token.kind) {
    case Kind::letter: begin_command(regis, token.byte); break;
    case Kind::open: open_parenthesis(screen); break;
    case Kind::semicolon: end_command(regis); break;
    case Kind::digit: pixel_vector(screen, regis.interpreter.command, token.byte); break;
    default: break;
    }
}

void interpret(Screen& screen, const Token& token)
{
    switch (token.kind) {
    case Kind::none:
    case Kind::at: return;
    case Kind::coordinate: end_coordinate(screen); return;
    case Kind::character:
    case Kind::quote: string_character(screen, token); return;
    default: break;
    }
    if (screen.state->regis.interpreter.depth > 0)
        option_token(screen, token);
    else
        command_token(screen, token);
}

// --- Macrographs ------------------------------------------------------------------

void read(Screen& screen, unsigned char c);

int macrograph_index(unsigned char c)
{
    const char name = upper(c);
    return name >= 'A' && name <= 'Z' ? name - 'A' : -1;
}

void store(vt340::Macrographs& m, unsigned char c)
{
    const auto i = static_cast<std::size_t>(m.defining);
    if (m.lengths[i] < vt340::Macrographs::capacity)
        m.bodies[i][static_cast<std::size_t>(m.lengths[i]++)] = static_cast<char>(c);
}

// @X reads macrograph X's body as if it came here; an invocation inside
// one goes on, up to four deep and 64 KiB of bytes in all, each byte read
// at the cost of a few pixels drawn (Work), so that no command costs more.
void invoke(Screen& screen, int index)
{
    constexpr long byte_cost = 4;
    vt340::Macrographs& m = screen.state->regis.macrographs;
    if (m.expanding == 0)
        m.budget = 65536;
    if (m.expanding >= 4)
        return;
    ++m.expanding;
    const auto i = static_cast<std::size_t>(index);
    for (int k = 0; k < m.lengths[i] && m.budget > 0 && raster::spend(screen, byte_cost); ++k, --m.budget)
        read(screen, static_cast<unsigned char>(m.bodies[i][static_cast<std::size_t>(k)]));
    --m.expanding;
}

// A byte of a body being stored: "@;" ends it; an @ before anything else is
// part of it.
void body_byte(vt340::Macrographs& m, unsigned char c)
{
    using State = vt340::Macrographs::State;
    if (m.state == State::body) {
        if (c == '@')
            m.state = State::body_at;
        else
            store(m, c);
        return;
    }
    if (c == ';') {
        m.state = State::none;
        return;
    }
    store(m, '@');
    if (c != '@') {
        store(m, c);
        m.state = State::body;
    }
}

// A byte after @: ":" and a letter begin a body; a letter invokes that
// macrograph; "." clears them all. Another byte is passed over.
void macrograph_byte(Screen& screen, unsigned char c)
{
    using State = vt340::Macrographs::State;
    vt340::Macrographs& m = screen.state->regis.macrographs;
    switch (m.state) {
    case State::at:
        m.state = State::none;
        if (c == ':')
            m.state = State::name;
        else if (c == '.')
            m.lengths = {};
        else if (macrograph_index(c) >= 0)
            invoke(screen, macrograph_index(c));
        break;
    case State::name:
        m.defining = macrograph_index(c);
        m.state = m.defining >= 0 ? State::body : State::none;
        if (m.defining >= 0)
            m.lengths[static_cast<std::size_t>(m.defining)] = 0;
        break;
    case State::body:
    case State::body_at: body_byte(m, c); break;
    case State::none: break;
    }
}

// One byte of a drawing: to a macrograph's syntax after @, else through the
// lexer to the interpreter.
void read(Screen& screen, unsigned char c)
{
    Regis& regis = screen.state->regis;
    if (regis.macrographs.state != vt340::Macrographs::State::none) {
        macrograph_byte(screen, c);
        return;
    }
    const Token token = regis_lexer::next_token(regis.lexer, c);
    if (token.kind == Kind::at)
        regis.macrographs.state = vt340::Macrographs::State::at;
    else
        interpret(screen, token);
}

}  // namespace

void enter(Screen& screen, int parameter)
{
    Regis& regis = screen.state->regis;
    if (parameter == 0 || parameter == 2)
        return;
    end_command(regis);
    regis.lexer = {};
    regis.interpreter = {};
    regis.macrographs.state = vt340::Macrographs::State::none;  // a body left open ends where it was cut
}

void take(Screen& screen, unsigned char byte)
{
    vt340::Work& work = screen.state->regis.work;
    work.allowance = std::min(work.allowance + vt340::Work::per_byte, vt340::Work::burst);
    read(screen, byte);
}

}  // namespace vt340::regis

namespace vt340 {

long take_delay(Screen& screen)
{
    const long delay = screen.state->regis.delay_ms;
    screen.state->regis.delay_ms = 0;
    return delay;
}

bool take_overrun(Screen& screen)
{
    const bool overrun = screen.state->regis.work.overrun;
    screen.state->regis.work.overrun = false;
    return overrun;
}

}  // namespace vt340
