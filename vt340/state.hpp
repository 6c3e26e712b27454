// How a VT340 takes the bytes it is sent: the state behind a Screen's
// picture, which only the model's own files see: the parser's, the text
// screen's, ReGIS's and sixel's.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "glyphs.hpp"
#include "parser.hpp"
#include "screen.hpp"

namespace vt340 {

// The writing controls: the W command's, or a command's temporary copy.
struct Writing {
    enum class Mode : std::uint8_t { overlay, replace, erase, complement };
    std::uint8_t colour = 7;  // the colour-map entry drawn in
    Mode mode = Mode::overlay;
    std::uint8_t planes = 15;  // F: the bit planes written, of the four
    bool negative = false;     // N1: the pattern's dots and gaps swapped
    // P: the line pattern, its first dot in the lowest bit, `pattern_length`
    // dots long, each dot `pattern_multiplier` pixels.
    std::uint8_t pattern = 0xff;
    std::uint8_t pattern_length = 8;
    std::uint8_t pattern_multiplier = 1;
    std::uint8_t pixel_multiplier = 1;  // M: the length of a pixel vector
    bool shading = false;               // fill between each point drawn and the line y = shading_y
    int shading_y = 0;
    unsigned char shading_character = 0;  // S'c': the fill is that character's dots, tiled; 0 solid
};
// A point remembered by (B) or (S), for (E).
struct Mark {
    int x = 0;
    int y = 0;
    bool bounded = false;
};

// A number as ReGIS writes it after an option letter: digits, perhaps a
// sign, perhaps a decimal point, whose digits count for nothing.
struct Number {
    bool given = false;  // a digit came
    bool negative = false;
    bool fraction = false;
    int value = 0;
    int digits = 0;               // as written
    std::uint8_t digit_bits = 0;  // the first eight digits' lowest bits, the first in bit 0 (W(P 10110))
    int signed_value() const { return negative ? -value : value; }
};

// A coordinate in brackets, [x,y]: each part absolute, relative (signed) or
// absent.
struct Coordinate {
    std::array<bool, 2> given{};
    std::array<bool, 2> relative{};
    std::array<bool, 2> negative{};
    std::array<int, 2> magnitude{};
    int value(std::size_t part) const { return negative[part] ? -magnitude[part] : magnitude[part]; }
};

// ReGIS's bytes read into tokens (regis_lexer.hpp): what a coordinate, a
// quoted string or a group passed over has read so far.
struct Lexer {
    enum class State : std::uint8_t { elements, coordinate, string, string_quote };
    State state = State::elements;
    Coordinate coordinate;
    int part = 0;           // of the coordinate: 0 x, 1 y
    bool fraction = false;  // of the coordinate's part: its digits count for nothing
    char quote = 0;         // the string's quote character; string_quote: it just came (two mean one)
    int passed_over = 0;    // parentheses open in a group nested beyond the interpreter's limit
};

// An open parenthesis: the option it belongs to (the command, for the first)
// and that option's value, S(M n(...)).
struct Frame {
    char option = 0;
    int value = 0;
};

// The tokens interpreted: the command, the parentheses open, and the option
// being read in the innermost.
struct Interpreter {
    static constexpr int depth_limit = 8;
    char command = 0;          // upper case; 0 before the first or after ';', '?' one the VT340 does not know
    char outline_command = 0;  // inside F(...): the command letter of the outline's points
    std::array<Frame, depth_limit> frames{};
    int depth = 0;  // frames open
    char option = 0;
    bool resumed = false;  // the option is the group's own again after its ")", until it has a value
    Number number;         // the option's value
};

struct Curve {
    static constexpr int capacity = 64;
    enum class Kind : std::uint8_t { none, closed, open };
    Kind kind = Kind::none;
    int count = 0;
    std::array<int, capacity> x{};
    std::array<int, capacity> y{};
};

// The outline that an F command fills: the points of its V, C and P
// commands, in order.
struct Outline {
    static constexpr int capacity = 256;
    int count = 0;
    std::array<int, capacity> x{};
    std::array<int, capacity> y{};
};

// S(A[x0,y0][x1,y1]): the ReGIS coordinates of the picture's top-left and
// bottom-right corners; the picture's pixels stand for the range between.
struct Address {
    int left = 0;
    int top = 0;
    int right = screen_width - 1;
    int bottom = screen_height - 1;
    int corner = 0;  // the corner the next coordinate of A gives
};

// A colour given in S(M n(...)): hue, lightness and saturation, or red,
// green and blue, in per cent, or a colour letter.
struct ColourSpec {
    static constexpr std::string_view letters = "HLSRGB";
    std::array<int, 6> parts{};  // in the order of `letters`
    bool hls = false;
    bool rgb = false;
    char letter = 0;
};

// Macrographs, @:X ... @; stored and @X drawn, each body at most `capacity`
// bytes (the VT340 keeps some 5000 bytes of them in all).
struct Macrographs {
    static constexpr int names = 26;
    static constexpr int capacity = 1024;
    enum class State : std::uint8_t { none, at, name, body, body_at };
    std::array<std::array<char, capacity>, names> bodies{};
    std::array<int, names> lengths{};
    State state = State::none;
    int defining = 0;   // the body being stored
    int expanding = 0;  // invocations under way, one inside another
    long budget = 0;    // bytes an invocation may still draw
};

// The drawing work that ReGIS may still do, in units of about a pixel
// written: each byte of a drawing adds `per_byte`, up to `burst`, and each
// figure, macrograph byte read or character drawn takes its cost before it
// is drawn. A command whose figure costs more than is left draws no more,
// up to the next command: a few bytes cannot keep the screen drawing without
// bound, however their macrographs nest.
struct Work {
    static constexpr long per_byte = 10000;
    static constexpr long burst = 64L * screen_width * screen_height;
    long allowance = burst;
    bool stopped = false;  // the command under way met the end of the allowance
    bool overrun = false;  // a command stopped since take_overrun
};

struct Regis {
    static constexpr int marks_capacity = 16;
    int x = 0;  // the active position
    int y = 0;
    Writing writing;    // the W command's controls
    Writing temporary;  // the current command's: the W command's and its own W options
    std::uint8_t background = 0;
    int arc_degrees = 360;
    bool arc_centre = false;  // C(C): the coordinate is the centre, the active position on the circle
    std::array<Mark, marks_capacity> marks{};
    int mark_count = 0;
    Curve curve;
    Outline outline;
    long pattern_step = 0;  // dots of the line pattern drawn since the command's letter
    Address address;
    ColourSpec colour_spec;
    Macrographs macrographs;
    long delay_ms = 0;  // S(T): time the terminal waits, not yet taken
    Lexer lexer;
    Interpreter interpreter;
    Work work;
};

// ReGIS text's options, the T command's: T(B) keeps a copy that T(E) puts back.
struct TextOptions {
    int cell_width = 9;  // the display cell, which a character's advance is
    int cell_height = 20;
    int unit_width = 8;  // the unit cell, into which a glyph is drawn
    int unit_height = 20;
    int spacing_x = 9;  // the advance after each character, along the string and across it
    int spacing_y = 0;
    int direction = 0;  // of the string, degrees counter-clockwise, a multiple of 45
    int italic = 0;     // the slant, degrees, positive leaning forward
    int alphabet = 0;   // 0 the VT340's own, 1 to 3 those loaded with L
};

// An alphabet loaded with L: each character's rows of dots, the leftmost dot
// the highest of `width` bits.
struct Alphabet {
    static constexpr int max_width = 16;
    static constexpr int max_height = 20;
    int width = 8;
    int height = 20;
    std::array<std::array<std::uint16_t, max_height>, 95> glyphs{};
    std::array<bool, 95> loaded{};
};

// The L command under way: the character whose rows are coming.
struct Loading {
    int alphabet = 1;
    int character = -1;  // an index of the alphabet, or -1 before the first string
    int row = 0;         // the rows taken
    int digits = 0;      // hex digits of the row being read
    int value = 0;
};

struct RegisText {
    static constexpr int alphabets = 3;
    TextOptions options;
    TextOptions kept;  // by T(B), with the writing controls then
    Writing kept_writing;
    std::array<Alphabet, alphabets> loaded;
    Loading loading;
};

// The text screen's rendition of each character: SGR 1, 4, 5 and 7.
struct Rendition {
    bool bold = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
};

// A character as the text screen keeps it in its cell, apart from the
// picture's dots: its code and the set whose glyph it drew, and the
// rendition it was written in. A line that changes size is drawn anew from
// these; the graphics on it are not among them.
struct Character {
    std::uint8_t code = 0;  // 0x20 to 0x7F, a GR code less 0x80; 0 for none, an erased cell
    glyphs::Set set = glyphs::Set::ascii;
    Rendition rendition;
};

// DECSWL, DECDWL and DECDHL: how a line of the text screen is drawn.
enum class LineSize : std::uint8_t { single, double_width, double_top, double_bottom };

// The character sets G0 to G3 as designated, which of them GL and GR stand
// for, and the set a single shift gives the next graphic character. As
// switched on: ASCII in G0 and G1 (chardemo: SO with G1 as it was draws ASCII),
// the user-preferred set in G2 and G3, G0 in GL and G2 in GR.
struct Charsets {
    std::array<glyphs::Set, 4> g{glyphs::Set::ascii, glyphs::Set::ascii, glyphs::Set::upss, glyphs::Set::upss};
    std::uint8_t gl = 0;
    std::uint8_t gr = 2;
    std::uint8_t single = 0;  // 2 after SS2, 3 after SS3, until the next graphic character; 0 otherwise
};

// The cursor, its rendition, its character sets and origin mode: what DECSC
// (ESC 7) and CSI s keep.
struct Cursor {
    int column = 0;
    int row = 0;
    bool wrap_pending = false;  // a character was written in the last column
    Rendition rendition;
    Charsets charsets;
    bool origin = false;  // DECOM: rows counted from the scrolling region's top, the cursor kept in it
};

struct TextScreen {
    static constexpr int columns = 80;
    static constexpr int rows = 24;
    Cursor cursor;
    int top = 0;  // the scrolling region, DECSTBM's: rows [top, bottom]
    int bottom = rows - 1;
    std::array<LineSize, rows> sizes{};
    // Each line's characters, in its own columns: all 80 of a single line, the
    // first 40 of a double one.
    std::array<std::array<Character, columns>, rows> characters{};
    Cursor saved;
    bool reverse_screen = false;  // DECSCNM
};

// A colour table report being taken (DCS 2 $ p): the fields of its entry
// so far, Pc, Pu and the colour's three, and the field being read.
struct ColourReport {
    static constexpr int fields_count = 5;
    bool taking = false;
    std::array<int, fields_count> fields{};
    int field = 0;  // fields begun; 0 before the entry's first digit or ";"
};

// A sixel image under way, and DECSDM, which outlives it. Positions are in
// the picture's pixels; an image's dot is one pixel wide and `aspect` high.
struct Sixel {
    static constexpr int numbers_capacity = 5;  // Pc;Pu;Px;Py;Pz, the longest command's
    static constexpr int colour_numbers = 256;  // the colour numbers that # can name
    enum class Command : std::uint8_t { none, repeat, raster, colour };
    bool display_mode = false;  // DECSDM set: images at the top-left, never scrolling
    // The command being read: its numbers, and which were given.
    Command command = Command::none;
    std::array<int, numbers_capacity> numbers{};
    std::array<bool, numbers_capacity> given{};
    int count = 0;                                       // numbers begun
    int repeat = 1;                                      // how many times the next sixel is drawn
    int left = 0;                                        // the image's left edge, where $ and - go back to
    int x = 0;                                           // the active position: the column of the next sixel
    int y = 0;                                           // and the top of its band of six dots
    int aspect = 2;                                      // the pixel rows of a dot
    bool scrolls = false;                                // the band's passing the bottom margin scrolls the text screen
    int bottom = 0;                                      // that margin's line
    std::uint8_t colour = 15;                            // the colour-map entry drawn in
    std::array<std::uint8_t, colour_numbers> entries{};  // each colour number's entry
    std::array<bool, colour_numbers> defined{};          // in this image
    int definitions = 0;                                 // colours defined in this image
    // The background: filled once, before the first sixel or at the end,
    // with the last raster attributes that something followed; a width or
    // height of 0 reaches the picture's edge.
    bool background = false;  // P2 0 or 2
    bool fill_pending = false;
    int fill_width = 0;
    int fill_height = 0;
};

struct State {
    Rows changed;
    parser::Parser parser;
    int device_string = -1;  // the device control string under way: its entry in screen.cpp's table, or -1
    vt340::TextScreen text;
    vt340::ColourReport colour_report;
    vt340::Regis regis;
    vt340::RegisText regis_text;
    vt340::Sixel sixel;
};

}  // namespace vt340
