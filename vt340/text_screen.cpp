#include "text_screen.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "charsets.hpp"
#include "colour_table.hpp"
#include "glyphs.hpp"
#include "raster.hpp"

namespace vt340::text_screen {

namespace {

using raster::pixel_row;
using vt340::Character;
using vt340::Cursor;
using vt340::LineSize;
using vt340::TextScreen;
using vt340::parser::Collected;

constexpr int cell_width = glyphs::text_width;
constexpr int cell_height = glyphs::height;

// The 8-bit C1 controls that move the cursor, which ESC D, ESC E and ESC M
// are too.
constexpr unsigned char IND = 0x84;
constexpr unsigned char NEL = 0x85;
constexpr unsigned char RI = 0x8d;
constexpr std::uint8_t text_colour = 7;   // the VT340's text, in colour-map entry 7
constexpr std::uint8_t bold_colour = 15;  // bold: the same shapes in entry 15

// The text screen's background: entry 0, or with DECSCNM entry 7, the
// screen in the text's colour (background_select_2).
std::uint8_t text_background(const Screen& screen)
{
    return screen.state->text.reverse_screen ? text_colour : 0;
}

int scale_of(LineSize size)
{
    return size == LineSize::single ? 1 : 2;
}

// How many cells the line has: 80, or 40 on a line of double width.
int columns_on(const TextScreen& text, int row)
{
    return TextScreen::columns / scale_of(text.sizes[static_cast<std::size_t>(row)]);
}

// The glyph row drawn on row y of a line's cells: a double-height line
// draws the top or the bottom half of each glyph, each row twice.
int glyph_row(LineSize size, int y)
{
    switch (size) {
    case LineSize::double_top: return y / 2;
    case LineSize::double_bottom: return cell_height / 2 + y / 2;
    case LineSize::single:
    case LineSize::double_width: break;
    }
    return y;
}

// The underline: one row of dots across the whole cell, its 17th from the
// top, below the underscore (rows 14 and 15) with a row between (features2:
// all 83 underlined single-size cells).
constexpr int underline_row = 16;

// The characters of a line, in its own columns.
std::array<Character, TextScreen::columns>& characters_of(Screen& screen, int row)
{
    return screen.state->text.characters[static_cast<std::size_t>(row)];
}

// A character drawn in a cell of its line, which it fills: its glyph's dots
// in the ink, the rest in entry 0, the other way round in reverse; with
// DECSCNM the other way round again: the dots in entry 0, the rest in 7
// (bold 15).
void draw_character(Screen& screen, int row, int column, const Character& character)
{
    const glyphs::Glyph& glyph =
        glyphs::table(character.set).glyphs[static_cast<std::size_t>(character.code - glyphs::first)];
    const LineSize size = screen.state->text.sizes[static_cast<std::size_t>(row)];
    const int scale = scale_of(size);
    const vt340::Rendition& r = character.rendition;
    const std::uint8_t ink = r.bold ? bold_colour : text_colour;
    const bool reverse = r.reverse != screen.state->text.reverse_screen;
    const int top = row * cell_height;
    for (int y = 0; y < cell_height; ++y) {
        const int glyph_y = glyph_row(size, y);
        const bool underlined = r.underline && glyph_y == underline_row;
        const std::uint16_t dots = glyph[static_cast<std::size_t>(glyph_y)];
        std::uint8_t* pixels = pixel_row(screen, top + y) + static_cast<std::ptrdiff_t>(column) * cell_width * scale;
        for (int x = 0; x < cell_width; ++x) {
            const bool lit = underlined || glyphs::dot(dots, cell_width, x);
            // A dot is `scale` pixels wide, one or two: its first and its last.
            std::uint8_t* dot = pixels + static_cast<std::ptrdiff_t>(x) * scale;
            dot[0] = lit != reverse ? ink : 0;
            dot[scale - 1] = dot[0];
        }
    }
    raster::touch(screen, top, top + cell_height);
}

// A character written in the cursor's cell: kept there, and drawn.
void put_character(Screen& screen, unsigned char code, glyphs::Set set)
{
    const Cursor& cursor = screen.state->text.cursor;
    const Character character{static_cast<std::uint8_t>(code & 0x7f), set, cursor.rendition};
    characters_of(screen, cursor.row)[static_cast<std::size_t>(cursor.column)] = character;
    draw_character(screen, cursor.row, cursor.column, character);
}

// Cells [from, to) of a line, in its own columns, in the text background,
// their characters gone.
void erase_cells(Screen& screen, int row, int from, int to)
{
    const int columns = columns_on(screen.state->text, row);
    from = std::clamp(from, 0, columns);
    to = std::clamp(to, 0, columns);
    if (from >= to)
        return;
    auto& characters = characters_of(screen, row);
    std::fill(characters.begin() + from, characters.begin() + to, Character{});
    const int width = screen_width / columns;
    const int left = from * width;
    const int right = to * width;
    for (int y = row * cell_height; y < (row + 1) * cell_height; ++y)
        std::fill(pixel_row(screen, y) + left, pixel_row(screen, y) + right, text_background(screen));
    raster::touch(screen, row * cell_height, (row + 1) * cell_height);
}

// Whole lines [from, to), which become single width and height.
void erase_lines(Screen& screen, int from, int to)
{
    from = std::clamp(from, 0, TextScreen::rows);
    to = std::clamp(to, from, TextScreen::rows);
    std::fill(pixel_row(screen, from * cell_height), pixel_row(screen, to * cell_height), text_background(screen));
    std::fill(screen.state->text.sizes.begin() + from, screen.state->text.sizes.begin() + to, LineSize::single);
    std::fill(screen.state->text.characters.begin() + from, screen.state->text.characters.begin() + to,
              std::array<Character, TextScreen::columns>{});
    raster::touch(screen, from * cell_height, to * cell_height);
}

// The cells from the cursor's on moved right by `by` (left where negative)
// along its line, with their characters; those left behind are erased.
void shift_cells(Screen& screen, int by)
{
    const Cursor& cursor = screen.state->text.cursor;
    const int columns = columns_on(screen.state->text, cursor.row);
    const int room = columns - cursor.column;
    by = std::clamp(by, -room, room);
    const int width = screen_width / columns;
    const int start = cursor.column * width;
    const int n = std::abs(by) * width;
    for (int y = cursor.row * cell_height; y < (cursor.row + 1) * cell_height; ++y) {
        std::uint8_t* pixels = pixel_row(screen, y);
        const auto length = static_cast<std::size_t>(screen_width - start - n);
        if (by > 0)
            std::memmove(pixels + start + n, pixels + start, length);
        else
            std::memmove(pixels + start, pixels + start + n, length);
    }
    auto& characters = characters_of(screen, cursor.row);
    Character* const from = characters.data() + cursor.column;
    Character* const end = characters.data() + columns;
    if (by > 0)
        std::copy_backward(from, end - by, end);
    else
        std::copy(from - by, end, from);
    if (by > 0)
        erase_cells(screen, cursor.row, cursor.column, cursor.column + by);
    else
        erase_cells(screen, cursor.row, columns + by, columns);
}

void fit_column(Screen& screen)
{
    Cursor& cursor = screen.state->text.cursor;
    cursor.column = std::clamp(cursor.column, 0, columns_on(screen.state->text, cursor.row) - 1);
    cursor.wrap_pending = false;
}

// IND and line feed: the line below, the scrolling region moving up a line at
// its bottom.
void index(Screen& screen)
{
    TextScreen& text = screen.state->text;
    if (text.cursor.row == text.bottom)
        scroll(screen, text.top, text.bottom, 1);
    else if (text.cursor.row < TextScreen::rows - 1)
        ++text.cursor.row;
    fit_column(screen);
}

void reverse_index(Screen& screen)
{
    TextScreen& text = screen.state->text;
    if (text.cursor.row == text.top)
        scroll(screen, text.top, text.bottom, -1);
    else if (text.cursor.row > 0)
        --text.cursor.row;
    fit_column(screen);
}

// DECSWL, DECDHL and DECDWL on the cursor's line. A line whose size
// changes, to or from single or between double width and height, is erased,
// graphics and all, and drawn anew at its new size from the characters it
// keeps (line_attributes: one with an image's dots and no characters left
// is blank). One made double from single loses the characters of its right
// half, which it has no cells for; the same size again changes nothing.
// Both are choices, which docs/emulator.md gives.
void set_line_size(Screen& screen, LineSize size)
{
    TextScreen& text = screen.state->text;
    const int row = text.cursor.row;
    LineSize& line_size = text.sizes[static_cast<std::size_t>(row)];
    if (line_size != size) {
        line_size = size;
        const int columns = columns_on(text, row);
        auto& characters = characters_of(screen, row);
        std::fill(characters.begin() + columns, characters.end(), Character{});
        std::fill(pixel_row(screen, row * cell_height), pixel_row(screen, (row + 1) * cell_height),
                  text_background(screen));
        raster::touch(screen, row * cell_height, (row + 1) * cell_height);
        for (int column = 0; column < columns; ++column)
            if (characters[static_cast<std::size_t>(column)].code != 0)
                draw_character(screen, row, column, characters[static_cast<std::size_t>(column)]);
    }
    fit_column(screen);
}

// Parameter i of the sequence, `otherwise` where it is absent or 0.
int parameter(const Collected& q, int i, int otherwise)
{
    const int value = i < q.count ? q.parameters[static_cast<std::size_t>(i)] : 0;
    return value == 0 ? otherwise : value;
}

void move_to(Screen& screen, int row, int column)
{
    Cursor& cursor = screen.state->text.cursor;
    cursor.row = std::clamp(row, 0, TextScreen::rows - 1);
    cursor.column = column;
    fit_column(screen);
}

// CUP, HVP and VPA's row: with DECOM counted from the scrolling region's
// top and kept inside it.
int addressed_row(const TextScreen& text, int row)
{
    return text.cursor.origin ? std::clamp(text.top + row, text.top, text.bottom) : row;
}

// The cursor's home: the scrolling region's top-left corner with DECOM, the
// screen's otherwise.
void home(Screen& screen)
{
    move_to(screen, addressed_row(screen.state->text, 0), 0);
}

// CUU, CUD, CNL and CPL stop at the scrolling region's edge when they start
// inside it, at the screen's otherwise.
void move_up_down(Screen& screen, int by)
{
    const TextScreen& text = screen.state->text;
    const int row = text.cursor.row;
    const int top = row >= text.top ? text.top : 0;
    const int bottom = row <= text.bottom ? text.bottom : TextScreen::rows - 1;
    move_to(screen, std::clamp(row + by, top, bottom), text.cursor.column);
}

// The cursor's moves; whether `final_byte` is one.
bool cursor_sequence(Screen& screen, const Collected& q, unsigned char final_byte)
{
    const Cursor& cursor = screen.state->text.cursor;
    const int n = parameter(q, 0, 1);
    switch (final_byte) {
    case 'A': move_up_down(screen, -n); return true;                        // CUU
    case 'B': move_up_down(screen, n); return true;                         // CUD
    case 'C':                                                               // CUF
    case 'a': move_to(screen, cursor.row, cursor.column + n); return true;  // HPR
    case 'D': move_to(screen, cursor.row, cursor.column - n); return true;  // CUB
    case 'E':                                                               // CNL
    case 'F':                                                               // CPL
        move_up_down(screen, final_byte == 'E' ? n : -n);
        move_to(screen, screen.state->text.cursor.row, 0);
        return true;
    case 'G':                                                   // CHA
    case '`': move_to(screen, cursor.row, n - 1); return true;  // HPA
    case 'H':                                                   // CUP
    case 'f':                                                   // HVP
        move_to(screen, addressed_row(screen.state->text, n - 1), parameter(q, 1, 1) - 1);
        return true;
    case 'd': move_to(screen, addressed_row(screen.state->text, n - 1), cursor.column); return true;  // VPA
    case 'e': move_to(screen, cursor.row + n, cursor.column); return true;                            // VPR
    default: return false;
    }
}

// ED and EL: 0 from the cursor to the end, 1 from the start to the cursor, 2
// all. Lines erased whole become single width and height.
void erase(Screen& screen, const Collected& q, bool display)
{
    const Cursor cursor = screen.state->text.cursor;
    const int end = TextScreen::columns;
    switch (parameter(q, 0, 0)) {
    case 0:
        erase_cells(screen, cursor.row, cursor.column, end);
        if (display)
            erase_lines(screen, cursor.row + 1, TextScreen::rows);
        break;
    case 1:
        erase_cells(screen, cursor.row, 0, cursor.column + 1);
        if (display)
            erase_lines(screen, 0, cursor.row);
        break;
    case 2:
        if (display)
            erase_lines(screen, 0, TextScreen::rows);
        else
            erase_cells(screen, cursor.row, 0, end);
        break;
    default: break;
    }
}

// Erasing, inserting, deleting and scrolling; whether `final_byte` is one.
bool edit_sequence(Screen& screen, const Collected& q, unsigned char final_byte)
{
    TextScreen& text = screen.state->text;
    const int n = parameter(q, 0, 1);
    const bool in_region = text.cursor.row >= text.top && text.cursor.row <= text.bottom;
    switch (final_byte) {
    case 'J': erase(screen, q, true); return true;
    case 'K': erase(screen, q, false); return true;
    case 'X': erase_cells(screen, text.cursor.row, text.cursor.column, text.cursor.column + n); return true;  // ECH
    case '@': shift_cells(screen, n); return true;                                                            // ICH
    case 'P': shift_cells(screen, -n); return true;                                                           // DCH
    case 'L':                                                                                                 // IL
    case 'M':                                                                                                 // DL
        if (in_region) {
            scroll(screen, text.cursor.row, text.bottom, final_byte == 'L' ? -n : n);
            move_to(screen, text.cursor.row, 0);
        }
        return true;
    case 'S': scroll(screen, text.top, text.bottom, n); return true;   // SU
    case 'T': scroll(screen, text.top, text.bottom, -n); return true;  // SD
    default: return false;
    }
}

// SGR: bold, underline, blink and reverse on (1, 4, 5, 7) and off (22, 24,
// 25, 27), 0 all off; the others, colours among them, do nothing here.
void select_rendition(Screen& screen, const Collected& q)
{
    vt340::Rendition& r = screen.state->text.cursor.rendition;
    const int count = std::max(q.count, 1);
    for (int i = 0; i < count; ++i) {
        switch (q.parameters[static_cast<std::size_t>(i)]) {
        case 0: r = {}; break;
        case 1: r.bold = true; break;
        case 4: r.underline = true; break;
        case 5: r.blink = true; break;
        case 7: r.reverse = true; break;
        case 22: r.bold = false; break;
        case 24: r.underline = false; break;
        case 25: r.blink = false; break;
        case 27: r.reverse = false; break;
        default: break;
        }
    }
}

// DECSTBM: a region of two lines or more, and the cursor home.
void set_region(Screen& screen, const Collected& q)
{
    TextScreen& text = screen.state->text;
    const int top = parameter(q, 0, 1) - 1;
    const int bottom = std::min(parameter(q, 1, TextScreen::rows), TextScreen::rows) - 1;
    if (top >= bottom)
        return;
    text.top = top;
    text.bottom = bottom;
    home(screen);
}

// DECSCNM set or reset: the picture's entries 0 and 7 change places, text and
// graphics alike, and the text after it is drawn the other way round
// (background_select_2 shows the erased screen in entry 7 and the text in 0).
void set_reverse_screen(Screen& screen, bool on)
{
    if (screen.state->text.reverse_screen == on)
        return;
    screen.state->text.reverse_screen = on;
    for (std::uint8_t& pixel : screen.pixels)
        pixel = pixel == 0 ? text_colour : pixel == text_colour ? 0 : pixel;
    raster::touch(screen, 0, screen_height);
}

// The private modes the text screen keeps, set (SM) or reset (RM): DECSCNM
// (5), DECOM (6), which homes the cursor, and DECSDM (80), where sixel
// images go; the others are passed over.
void set_private_modes(Screen& screen, const Collected& q, bool on)
{
    for (int i = 0; i < std::max(q.count, 1); ++i) {
        switch (q.parameters[static_cast<std::size_t>(i)]) {
        case 5: set_reverse_screen(screen, on); break;
        case 6:
            screen.state->text.cursor.origin = on;
            home(screen);
            break;
        case 80: screen.state->sixel.display_mode = on; break;  // DECSDM
        default: break;
        }
    }
}

void save_cursor(Screen& screen)
{
    screen.state->text.saved = screen.state->text.cursor;
}

void restore_cursor(Screen& screen)
{
    screen.state->text.cursor = screen.state->text.saved;
    fit_column(screen);
}

}  // namespace

void scroll(Screen& screen, int top, int bottom, int lines)
{
    const int height = bottom - top + 1;
    const int n = std::min(std::abs(lines), height);
    if (n == 0 || height <= 0)
        return;
    const std::size_t line = static_cast<std::size_t>(cell_height) * screen_width;
    std::uint8_t* first = pixel_row(screen, top * cell_height);
    const std::size_t moved = static_cast<std::size_t>(height - n) * line;
    auto& sizes = screen.state->text.sizes;
    auto& characters = screen.state->text.characters;
    if (lines > 0) {
        std::memmove(first, first + n * line, moved);
        std::copy(sizes.begin() + top + n, sizes.begin() + bottom + 1, sizes.begin() + top);
        std::copy(characters.begin() + top + n, characters.begin() + bottom + 1, characters.begin() + top);
        erase_lines(screen, bottom + 1 - n, bottom + 1);
    } else {
        std::memmove(first + n * line, first, moved);
        std::copy_backward(sizes.begin() + top, sizes.begin() + bottom + 1 - n, sizes.begin() + bottom + 1);
        std::copy_backward(characters.begin() + top, characters.begin() + bottom + 1 - n,
                           characters.begin() + bottom + 1);
        erase_lines(screen, top, top + n);
    }
    raster::touch(screen, top * cell_height, (bottom + 1) * cell_height);
    // The cursor stays where it is, in the line that is under it now, which
    // may be of double width.
    Cursor& cursor = screen.state->text.cursor;
    cursor.column = std::min(cursor.column, columns_on(screen.state->text, cursor.row) - 1);
}

void forget_lines(Screen& screen)
{
    TextScreen& text = screen.state->text;
    std::ranges::fill(text.sizes, LineSize::single);
    text.characters = {};
}

void print(Screen& screen, unsigned char c)
{
    Cursor& cursor = screen.state->text.cursor;
    const charsets::Drawn drawn = charsets::graphic(cursor.charsets, c);
    if (!drawn.advances) {
        // DEL: its glyph, if any, stands in the cursor's cell until the next
        // character covers it.
        if (drawn.glyph != nullptr)
            put_character(screen, c, drawn.set);
        return;
    }
    if (cursor.wrap_pending) {
        index(screen);
        cursor.column = 0;
    }
    put_character(screen, c, drawn.set);
    // One in the last column waits there until the next, which goes to the
    // start of the line below.
    if (cursor.column == columns_on(screen.state->text, cursor.row) - 1)
        cursor.wrap_pending = true;
    else
        ++cursor.column;
}

void execute(Screen& screen, unsigned char c)
{
    Cursor& cursor = screen.state->text.cursor;
    if (charsets::shift_control(cursor.charsets, c))
        return;
    switch (c) {
    case '\r':
        cursor.column = 0;
        cursor.wrap_pending = false;
        break;
    case '\n':
    case '\v':
    case '\f':
    case IND: index(screen); break;
    case NEL:
        index(screen);
        cursor.column = 0;
        break;
    case RI: reverse_index(screen); break;
    case '\b': move_to(screen, cursor.row, cursor.column - 1); break;
    case '\t': move_to(screen, cursor.row, (cursor.column / 8 + 1) * 8); break;
    default: break;
    }
}

void escape(Screen& screen, const Collected& collected, unsigned char final_byte)
{
    const int intermediate = collected.intermediate_count == 1 ? collected.intermediates[0] : 0;
    vt340::Charsets& charsets = screen.state->text.cursor.charsets;
    const char second = collected.intermediate_count > 1 ? collected.intermediates[1] : '\0';
    if (collected.intermediate_count > 0 &&
        charsets::designate(charsets, collected.intermediates[0], second, final_byte))
        return;
    if (collected.intermediate_count == 0 && charsets::shift_escape(charsets, final_byte))
        return;
    if (intermediate == '#') {
        constexpr LineSize sizes[] = {LineSize::double_top, LineSize::double_bottom, LineSize::single,
                                      LineSize::double_width};
        if (final_byte >= '3' && final_byte <= '6')
            set_line_size(screen, sizes[final_byte - '3']);
        return;
    }
    if (collected.intermediate_count != 0)
        return;
    switch (final_byte) {
    case '7': save_cursor(screen); break;
    case '8': restore_cursor(screen); break;
    case 'D': execute(screen, IND); break;
    case 'E': execute(screen, NEL); break;
    case 'M': execute(screen, RI); break;
    case 'c':  // RIS: the text screen and DECSDM as switched on, the picture erased, the colour map the factory's
        screen.state->text = {};
        screen.state->sixel = {};
        screen.colours = vt340_colour_map();
        raster::fill(screen, 0);
        break;
    default: break;
    }
}

void sequence(Screen& screen, const Collected& collected, unsigned char final_byte)
{
    const Collected& q = collected;
    if (q.marker == '?' && q.intermediate_count == 0 && (final_byte == 'h' || final_byte == 'l')) {
        set_private_modes(screen, q, final_byte == 'h');
        return;
    }
    if (q.marker == 0 && q.intermediate_count == 1 && q.intermediates[0] == ')' && final_byte == '{') {
        colour_table::select_map(screen, parameter(q, 0, 0));  // DECSTGLT
        return;
    }
    if (q.marker != 0 || q.intermediate_count != 0)
        return;  // the other private and intermediate sequences: passed over
    if (cursor_sequence(screen, q, final_byte) || edit_sequence(screen, q, final_byte))
        return;
    switch (final_byte) {
    case 'm': select_rendition(screen, q); break;
    case 'r': set_region(screen, q); break;
    case 's': save_cursor(screen); break;
    case 'u': restore_cursor(screen); break;
    default: break;
    }
}

}  // namespace vt340::text_screen
