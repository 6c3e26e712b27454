// The VT340's letters and its text screen: every expectation comes from the
// VT340's own glyphs (vt340/glyphs/glyphs-10x20.txt), its ReGIS text as the
// grid capture shows it (vt340/glyphs/regis-text-S1.txt), read here from the
// files themselves, or from the geometry written in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "screen.hpp"

namespace {

// A cell of dots, row by row from the top, '#' lit.
using Cell = std::vector<std::string>;

std::unique_ptr<vt340::Screen> fresh()
{
    return std::make_unique<vt340::Screen>();
}

std::string drawing(const std::string& commands)
{
    return "\x1bP1p" + commands + "\x1b\\";
}

int at(const vt340::Screen& screen, int x, int y)
{
    if (x < 0 || x >= vt340::screen_width || y < 0 || y >= vt340::screen_height)
        return -1;
    return screen.pixels[static_cast<std::size_t>(y) * vt340::screen_width + static_cast<std::size_t>(x)];
}

long lit_in(const vt340::Screen& screen, int x0, int y0, int x1, int y1)
{
    long count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += at(screen, x, y) > 0 ? 1 : 0;
    return count;
}

long lit(const vt340::Screen& screen)
{
    return lit_in(screen, 0, 0, vt340::screen_width, vt340::screen_height);
}

std::vector<std::string> lines_of(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// glyphs-10x20.txt: a header line "0xNN 'c' ...", then 20 rows of 10 dots.
const std::map<char, Cell>& text_glyphs()
{
    static const std::map<char, Cell> glyphs = [] {
        std::map<char, Cell> read;
        const std::vector<std::string> lines = lines_of(GLYPHS_DIR "/glyphs-10x20.txt");
        for (std::size_t i = 0; i + 20 < lines.size() + 1; i += 21) {
            const char c = static_cast<char>(std::stoi(lines[i].substr(0, 4), nullptr, 16));
            read[c] = Cell(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                           lines.begin() + static_cast<std::ptrdiff_t>(i) + 21);
        }
        return read;
    }();
    return glyphs;
}

// charsets-10x20.txt: sections in order, each begun by "== SET: ", then per
// glyph a header line "0xNN ..." and 20 rows of 10 dots. By section (0 DEC
// Special, 1 Supplemental, 2 Technical, 3 Latin-1, 4 UPSS, 5 and 6 the
// national sets) and code as the file gives it.
const std::map<std::pair<int, int>, Cell>& set_glyphs()
{
    static const std::map<std::pair<int, int>, Cell> glyphs = [] {
        std::map<std::pair<int, int>, Cell> read;
        const std::vector<std::string> lines = lines_of(GLYPHS_DIR "/charsets-10x20.txt");
        int section = -1;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].starts_with("== SET: ")) {
                ++section;
            } else if (lines[i].starts_with("0x") && i + 20 < lines.size()) {
                read[{section, std::stoi(lines[i].substr(0, 4), nullptr, 16)}] =
                    Cell(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         lines.begin() + static_cast<std::ptrdiff_t>(i) + 21);
                i += 20;
            }
        }
        return read;
    }();
    return glyphs;
}

enum Section { special, supplemental, technical, latin1, upss, norwegian_danish, french };

const Cell& set_glyph(Section section, int code)
{
    return set_glyphs().at({section, code});
}

const Cell blank(20, std::string(10, '.'));

// The capture's cells of regis-text-S1.txt: a line "'c' at (x,y): ...", and
// where the cell differs from the text glyph moved left, a block of the
// capture's rows 2 to 18 beside the rule's, in the first column.
struct Captured {
    char c;
    int x, y;
    Cell rows;  // 20 rows of 9, or empty where the rule's glyph is exact
};

std::vector<Captured> regis_cells()
{
    std::vector<Captured> cells;
    const std::vector<std::string> lines = lines_of(GLYPHS_DIR "/regis-text-S1.txt");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.size() < 8 || line[0] != '\'' || line[2] != '\'')
            continue;
        Captured cell{line[1], 0, 0, {}};
        std::sscanf(line.c_str() + 3, " at (%d,%d)", &cell.x, &cell.y);
        if (line.find("exact=False") != std::string::npos) {
            cell.rows.assign(20, std::string(9, '.'));
            for (std::size_t r = 0; r < 17; ++r)
                cell.rows[r + 2] = lines[i + 2 + r].substr(7, 9);
        }
        cells.push_back(cell);
    }
    return cells;
}

// The rule for ReGIS text at T(S1): the text glyph moved left until its ink
// starts in column 1, cut to 9 columns.
Cell moved_left(const Cell& glyph)
{
    std::size_t leftmost = 10;
    for (const std::string& row : glyph)
        leftmost = std::min(leftmost, row.find('#'));
    const std::size_t shift =
        leftmost == 10 || leftmost == std::string::npos ? 0 : std::max<std::size_t>(leftmost, 1) - 1;
    Cell moved;
    for (const std::string& row : glyph)
        moved.push_back((row.substr(shift) + std::string(shift, '.')).substr(0, 9));
    return moved;
}

// The VT340's ReGIS glyph at T(S1): the capture's where it differs from the
// rule's, the rule's otherwise.
Cell regis_glyph(char c)
{
    for (const Captured& cell : regis_cells())
        if (cell.c == c && !cell.rows.empty())
            return cell.rows;
    return moved_left(text_glyphs().at(c));
}

// The dots of the screen that differ from `cell` drawn with its top-left
// corner at `origin`, its rows along `along` and its columns down `down`:
// lit dots in `ink`, the others in `unlit` (-1: not looked at).
struct Step {
    int x, y;
};
int differences(const vt340::Screen& screen, const Cell& cell, Step origin, int ink, int unlit = 0, Step along = {1, 0},
                Step down = {0, 1})
{
    int count = 0;
    for (std::size_t y = 0; y < cell.size(); ++y)
        for (std::size_t x = 0; x < cell[y].size(); ++x) {
            const int px = origin.x + static_cast<int>(x) * along.x + static_cast<int>(y) * down.x;
            const int py = origin.y + static_cast<int>(x) * along.y + static_cast<int>(y) * down.y;
            const int expected = cell[y][x] == '#' ? ink : unlit;
            if (expected >= 0 && at(screen, px, py) != expected)
                ++count;
        }
    return count;
}

// A glyph as a line of the size that ESC # `size` chooses draws it: 5 as it
// is, 6 each column twice, 3 and 4 the top or the bottom half, each row and
// each column twice.
Cell sized(const Cell& glyph, char size)
{
    if (size == '5')
        return glyph;
    Cell cell;
    for (std::size_t y = 0; y < glyph.size(); ++y) {
        const std::size_t row = size == '3' ? y / 2 : size == '4' ? glyph.size() / 2 + y / 2 : y;
        std::string wide;
        for (const char dot : glyph[row])
            wide += std::string(2, dot);
        cell.push_back(wide);
    }
    return cell;
}

int dots_of(const Cell& cell)
{
    int count = 0;
    for (const std::string& row : cell)
        count += static_cast<int>(std::count(row.begin(), row.end(), '#'));
    return count;
}

}  // namespace

// --- The text screen's glyphs --------------------------------------------------

TEST(Letters, EveryPrintableCharacterIsTheVt340sGlyph)
{
    ASSERT_EQ(95U, text_glyphs().size());
    auto screen = fresh();
    std::string all;
    for (int c = 0x20; c <= 0x7e; ++c)
        all += static_cast<char>(c);
    vt340::feed(*screen, all);  // 80 on the first line, the rest on the second
    for (int i = 0; i < 95; ++i) {
        const char c = static_cast<char>(0x20 + i);
        SCOPED_TRACE(std::string("character ") + c);
        EXPECT_EQ(0, differences(*screen, text_glyphs().at(c), {i % 80 * 10, i / 80 * 20}, 7));
    }
}

TEST(Letters, RenditionsSameShapes)
{
    const Cell& a = text_glyphs().at('A');
    // Underline: the cell's 17th row from the top, across it, as in all 83
    // underlined cells of the features2 capture.
    Cell underlined = a;
    underlined[16] = std::string(10, '#');
    const struct {
        const char* sgr;
        const Cell& cell;
        int ink, unlit;
    } cases[] = {
        {"\x1b[m", a, 7, 0},
        {"\x1b[1m", a, 15, 0},  // bold: entry 15
        {"\x1b[5m", a, 7, 0},   // blink: the picture shows it on
        {"\x1b[7m", a, 0, 7},   // reverse
        {"\x1b[1;7m", a, 0, 15},
        {"\x1b[4m", underlined, 7, 0},
        {"\x1b[1;4;5;7m\x1b[22;24;25;27m", a, 7, 0},
        {"\x1b[1;4;7m\x1b[0m", a, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sgr + 1);
        auto screen = fresh();
        vt340::feed(*screen, std::string(c.sgr) + "A");
        EXPECT_EQ(0, differences(*screen, c.cell, {0, 0}, c.ink, c.unlit));
    }
}

// --- The text screen's other character sets ---------------------------------------

TEST(CharacterSets, EveryGlyphOfEachSet)
{
    ASSERT_EQ(426U, set_glyphs().size());
    // Each set designated, or as switched on, and its glyphs reached the way
    // the section's header says: by GL, through SO, a single shift or GR.
    const struct {
        const char* what;
        Section section;
        const char* before;  // designates the set and shifts it in
        const char* each;    // before each byte
        int byte_less;       // the byte sent is the file's code less this
    } cases[] = {
        {"DEC Special in G0", special, "\x1b(0", "", 0},
        {"DEC Supplemental in G1, SO", supplemental, "\x1b)%5\x0e", "", 0x80},
        {"DEC Technical in G3, SS3", technical, "\x1b+>", "\x1bO", 0},
        {"DEC Technical in G2, 8-bit SS2 before a GR byte", technical, "\x1b*>", "\x8e", -0x80},
        {"Latin-1 in G3, LS3R and GR", latin1, "\x1b/A\x1b|", "", 0},
        {"Latin-1 in G2, LS2", latin1, "\x1b.A\x1bn", "", 0x80},
        {"the user-preferred set, in GR as switched on", upss, "", "", 0},
        {"the user-preferred set's 96 form in G1, LS1R", upss, "\x1b-<\x1b~", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = fresh();
        std::vector<std::pair<int, const Cell*>> drawn;  // each cell's glyph
        std::string bytes = c.before;
        for (const auto& [key, cell] : set_glyphs()) {
            if (key.first != c.section || (key.second & 0x7f) == 0x7f)
                continue;  // DEL takes no cell: below
            bytes += std::string(c.each) + static_cast<char>(key.second - c.byte_less);
            drawn.emplace_back(key.second, &cell);
        }
        vt340::feed(*screen, "\x1b[2;1H" + bytes);
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            SCOPED_TRACE(drawn[i].first);
            EXPECT_EQ(0, differences(*screen, *drawn[i].second,
                                     {static_cast<int>(i % 80) * 10, 20 + static_cast<int>(i / 80) * 20}, 7));
        }
        EXPECT_EQ(0, lit_in(*screen, 0, 0, 800, 20));
    }
}

TEST(CharacterSets, SharedGlyphsAndTheRestAscii)
{
    // DEC Special 0x21 to 0x5E are the ASCII glyphs, and so is every code a
    // national set does not replace; 0x20 of a 94-character set is a blank
    // cell that the cursor passes.
    const struct {
        const char* bytes;
        const Cell& first;
        const Cell& second;
    } cases[] = {
        {"\x1b(0AB", text_glyphs().at('A'), text_glyphs().at('B')},
        {"\x1b(0 a", blank, set_glyph(special, 0x61)},
        {"\x1b)%5\x0e !", blank, set_glyph(supplemental, 0xa1)},
        {"\x1b)>\x0e\x0e\x0f#\x0e#", text_glyphs().at('#'), set_glyph(technical, 0x23)},  // SI: G0 again
        {"\x1b(B\x1b)0\x0eq\x1b)Bq", set_glyph(special, 0x71), text_glyphs().at('q')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        auto screen = fresh();
        vt340::feed(*screen, c.bytes);
        EXPECT_EQ(0, differences(*screen, c.first, {0, 0}, 7));
        EXPECT_EQ(0, differences(*screen, c.second, {10, 0}, 7));
        EXPECT_EQ(dots_of(c.first) + dots_of(c.second), lit(*screen));
    }
}

TEST(CharacterSets, DelTakesNoCell)
{
    // A 94-character set draws nothing for DEL and the cursor stays (the
    // charsets capture's samples); one of 96 glyphs draws its last, which
    // the next character covers (chardemo: the UPSS's ÿ where DEL was sent).
    const struct {
        const char* bytes;
        const Cell& at_0;  // the cells then
        const Cell& at_1;
    } cases[] = {
        {"\x7f", blank, blank},
        {"A\x7f", text_glyphs().at('A'), blank},
        {"A\x7f"
         "B",
         text_glyphs().at('A'), text_glyphs().at('B')},
        {"\x1b(0\x7f"
         "a",
         set_glyph(special, 0x61), blank},
        {"\x1b)%5\x0e\x7f", blank, blank},
        {"\x1b-A\x0e\x7f", set_glyph(latin1, 0xff), blank},
        {"\x1b-A\x0e\x7f\x0f"
         "B",
         text_glyphs().at('B'), blank},
        {"\x1b)<\x0e\x7f", set_glyph(upss, 0xff), blank},  // the 94 form: its glyphs are 96
        {"\xff", set_glyph(upss, 0xff), blank},            // GR's DEL, the user-preferred set's ÿ
        {"\x1b)>\x1b~\xff", blank, blank},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        auto screen = fresh();
        vt340::feed(*screen, c.bytes);
        EXPECT_EQ(0, differences(*screen, c.at_0, {0, 0}, 7));
        EXPECT_EQ(0, differences(*screen, c.at_1, {10, 0}, 7));
        EXPECT_EQ(dots_of(c.at_0) + dots_of(c.at_1), lit(*screen));
    }
}

TEST(CharacterSets, ShiftsDesignationsAndWhatKeepsThem)
{
    const Cell& a = text_glyphs().at('a');
    const Cell& line = set_glyph(special, 0x61);  // the checkerboard
    const struct {
        const char* bytes;  // then "a"
        const Cell& drawn;
    } cases[] = {
        {"", a},
        {"\x1b)0\x0e", line},
        {"\x1b)0\x0e\x0f", a},
        {"\x1b*0\x1bN", line},      // SS2
        {"\x1b*0\x1bN \x1b[D", a},  // for one character only
        {"\x1b+0\x8f", line},       // 8-bit SS3
        {"\x1b*0\x1bn", line},      // LS2
        {"\x1b+0\x1bo", line},      // LS3
        {"\x1b)0\x0e\x1b"
         "7\x0f\x1b"
         "8",
         line},  // DECRC: the shift DECSC kept
        {"\x1b)0\x0e\x1b[s\x0f\x1b[u", line},
        {"\x1b"
         "7\x1b(0\x1b"
         "8",
         a},  // and the sets it kept
        {"\x1b(0\x1b"
         "c",
         a},  // RIS: the sets as switched on
        // Refused, the set kept: the national sets (with the North American
        // keyboard, as the charsets capture), a 96-character set in G0, a
        // name the VT340 does not know, a 94 set named as 96.
        {"\x1b(0\x1b(A", line},
        {"\x1b(0\x1b(`", line},
        {"\x1b(0\x1b(%6", line},
        {"\x1b(0\x1b(R", line},
        {"\x1b(0\x1b,A", line},
        {"\x1b(0\x1b(1", line},
        {"\x1b)0\x1b-0\x0e", line},
        {"\x1b(0\x1b[?42h\x1b(A", line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        auto screen = fresh();
        vt340::feed(*screen, std::string(c.bytes) + "a");
        EXPECT_EQ(0, differences(*screen, c.drawn, {0, 0}, 7));
        EXPECT_EQ(dots_of(c.drawn), lit(*screen));
    }
}

// --- ReGIS text as the grid capture shows it --------------------------------------

TEST(RegisLetters, AtS1AsTheGridCaptureShows)
{
    const std::vector<Captured> cells = regis_cells();
    ASSERT_EQ(20U, cells.size());
    int differing = 0;
    for (const Captured& cell : cells) {
        SCOPED_TRACE(std::string("'") + cell.c + "' at " + std::to_string(cell.x) + "," + std::to_string(cell.y));
        differing += cell.rows.empty() ? 0 : 1;
        const Cell expected = cell.rows.empty() ? moved_left(text_glyphs().at(cell.c)) : cell.rows;
        auto screen = fresh();
        vt340::feed(*screen, drawing("P[" + std::to_string(cell.x) + "," + std::to_string(cell.y) + "]T(S1)'" +
                                     std::string(1, cell.c) + "'"));
        EXPECT_EQ(0, differences(*screen, expected, {cell.x, cell.y}, 7));
        EXPECT_EQ(dots_of(expected), lit(*screen));
    }
    EXPECT_EQ(7, differing);  // the 2, the 3, the three 4s and the two 9s
}

TEST(RegisLetters, EveryPrintableCharacterAtS1)
{
    // The capture's glyph where the grid capture shows one, the text glyph
    // moved left and cut to 9 columns for the others (docs/emulator.md).
    auto screen = fresh();
    std::string all;
    for (int c = 0x20; c <= 0x7e; ++c)
        all += c == '\'' ? "''" : std::string(1, static_cast<char>(c));
    vt340::feed(*screen, drawing("P[0,0]T(S1)'" + all.substr(0, 88 + 1) + "'P[0,100]T'" + all.substr(89) + "'"));
    for (int i = 0; i < 95; ++i) {
        const char c = static_cast<char>(0x20 + i);
        SCOPED_TRACE(std::string("character ") + c);
        EXPECT_EQ(0, differences(*screen, regis_glyph(c), {i % 88 * 9, i / 88 * 100}, 7));
    }
}

TEST(RegisLetters, GridCaptureLabels)
{
    // Labels of the grid capture, in its own bytes: each cell where the
    // capture has it, found by reading the capture. Pixel vectors move half
    // a display cell (T22 20 up, T4 5 to the left); D270 and D-90 run the
    // string downward with each character's top to the right.
    const Step right{1, 0};
    const Step down{0, 1};
    const Step left{-1, 0};
    const struct {
        const char* commands;
        char c;
        Step origin, along, across;
    } cases[] = {
        {"P[0,479]T(S1)T22' 0,479 '", '0', {9, 459}, right, down},
        {"P[399,479]T(S1)T22' 479 '", '4', {408, 459}, right, down},
        {"P[799,0]T(S1)T(B D180 S1 W(I1V))' 799,1 ' T(E)' 799,0 '", '7', {745, 0}, right, down},
        {"P[799,239]T(S1)T4(B D270 S1)' 799 'T(E)", '7', {794, 248}, down, left},
        {"P[799,239]T(S1)T4(B D270 S1)' 799 'T(E)", '9', {794, 257}, down, left},
        {"P[100,100]P[+30,]T(B S1)'100'T(E)P[-40,+30]T(B D-90 S1)'100'T(E)", '1', {117, 130}, down, left},
        {"P[100,100]P[+30,]T(B S1)'100'T(E)P[-40,+30]T(B D-90 S1)'100'T(E)", '0', {117, 139}, down, left},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands);
        auto screen = fresh();
        vt340::feed(*screen, drawing(c.commands));
        const Cell glyph = regis_glyph(c.c);
        EXPECT_EQ(0, differences(*screen, glyph, c.origin, 7, 0, c.along, c.across));
    }
    // What D180 wrote in entry 1 stands above the screen, and T(E) took its
    // writing colour back with the direction.
    auto screen = fresh();
    vt340::feed(*screen, drawing(cases[2].commands));
    EXPECT_EQ(0, std::count(screen->pixels.begin(), screen->pixels.end(), 1));
}

// --- ReGIS text's options, by the manual and by the choices of docs/emulator.md ------

namespace {

// The VT340's "|" at T(S1): columns 1 and 2 of rows 1 to 17.
bool bar(int x, int y)
{
    return (x == 1 || x == 2) && y >= 1 && y <= 17;
}

}  // namespace

TEST(RegisLetters, OptionsOfSizeSlantAndDirection)
{
    const struct {
        const char* what;
        const char* commands;  // drawn from (400, 200)
        int width, height;     // the cell drawn, in the string's frame
        int advance;           // of the one character, along the string
        Step along, down;
        bool (*dot)(int x, int y);
    } cases[] = {
        {"S1", "T(S1)'|'", 9, 20, 9, {1, 0}, {0, 1}, bar},
        {"S0: half height, every other row",
         "T(S0)'|'",
         9,
         10,
         9,
         {1, 0},
         {0, 1},
         [](int x, int y) { return bar(x, 2 * y); }},
        {"H4: cells 40 high", "T(S1H4)'|'", 9, 40, 9, {1, 0}, {0, 1}, [](int x, int y) { return bar(x, y / 2); }},
        {"M2: a unit cell 16x20, the cell 18",
         "T(M2)'|'",
         18,
         20,
         18,
         {1, 0},
         {0, 1},
         [](int x, int y) { return bar(x / 2, y); }},
        {"U[16,40]: the unit cell alone",
         "T(S1U[16,40])'|'",
         18,
         40,
         9,
         {1, 0},
         {0, 1},
         [](int x, int y) { return bar(x / 2, y / 2); }},
        {"I45: each row one to the right of the one below",
         "T(S1I45)'|'",
         30,
         20,
         9,
         {1, 0},
         {0, 1},
         [](int x, int y) { return bar(x - (19 - y), y); }},
        {"D90: up the screen, tops to the left", "T(S1D90)'|'", 9, 20, 9, {0, -1}, {1, 0}, bar},
        {"D180: upside down", "T(S1D180)'|'", 9, 20, 9, {-1, 0}, {0, -1}, bar},
        {"spacing", "T(S1)[+30,+0]'|'", 9, 20, 30, {1, 0}, {0, 1}, bar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = fresh();
        vt340::feed(*screen, drawing(std::string("P[400,200]") + c.commands + "W(I2)V[]"));
        Cell expected(static_cast<std::size_t>(c.height), std::string(static_cast<std::size_t>(c.width), '.'));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                expected[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = c.dot(x, y) ? '#' : '.';
        EXPECT_EQ(0, differences(*screen, expected, {400, 200}, 7, -1, c.along, c.down));
        EXPECT_EQ(dots_of(expected) + 1, lit(*screen));
        EXPECT_EQ(2, at(*screen, 400 + c.advance * c.along.x, 200 + c.advance * c.along.y));
    }
}

TEST(RegisLetters, TemporaryOptionsAndTheirWriting)
{
    auto screen = fresh();
    // T(B) keeps the options and writing; T(E), even in a later command, puts
    // them back: the second bar at S1 in entry 7, 27 on from the first.
    vt340::feed(*screen, drawing("P[100,100]T(S1)T(B S3 W(I2))'|'T(E)'|'"));
    EXPECT_EQ(2, at(*screen, 100 + 3, 100 + 3));
    EXPECT_EQ(7, at(*screen, 127 + 1, 101));
    EXPECT_EQ(0, at(*screen, 127 + 3, 101 + 20));
}

TEST(RegisLetters, LoadedAlphabet)
{
    auto screen = fresh();
    // A box of 8x8 dots loaded as "A" of alphabet 1, in a cell of 8x8;
    // alphabet 0 keeps the VT340's own, and a character not loaded draws nothing.
    vt340::feed(*screen, drawing("L(A1)L(S[8,8])\"A\"FF,81,81,81,81,81,81,FF;"
                                 "P[100,100]T(S1A1)'AB'T(A0)'A'"));
    Cell box(8, "#......#");
    box.front() = box.back() = "########";
    // The 8x8 cell fills the 8x20 unit cell: each row 2 or 3 high.
    Cell drawn;
    for (int y = 0; y < 20; ++y)
        drawn.push_back(box[static_cast<std::size_t>(y * 8 / 20)]);
    EXPECT_EQ(0, differences(*screen, drawn, {100, 100}, 7));
    EXPECT_EQ(0, lit_in(*screen, 109, 100, 118, 120));
    EXPECT_EQ(0, differences(*screen, moved_left(text_glyphs().at('A')), {118, 100}, 7));
}

TEST(RegisLetters, ReplaceModeErasesTheUnitCell)
{
    auto screen = fresh();
    // A line through the cell at y 110 in entry 3, then "|" in replace mode:
    // the 9 columns drawn of its cell are the bar or the background.
    vt340::feed(*screen, drawing("W(I3)P[0,110]V[799,]W(I7)P[100,100]W(R)T(S1)'|'"));
    const std::string expected = "30770000003";  // x 99 to 109
    for (int x = 99; x <= 109; ++x)
        EXPECT_EQ(expected[static_cast<std::size_t>(x - 99)] - '0', at(*screen, x, 110)) << "x " << x;
}

TEST(RegisLetters, PixelVectorsHalfADisplayCell)
{
    const struct {
        const char* commands;
        Step to;
    } cases[] = {
        {"P[100,100]T(S1)1", {105, 90}},   // 9 / 2 and 20 / 2, rounded up
        {"P[100,100]T(S1)44", {90, 100}},  // two to the left
        {"P[100,100]T(S3)7", {114, 123}},  // 27 / 2 and 45 / 2, rounded up
        {"P[100,100]T(S1)89", {100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands);
        auto screen = fresh();
        vt340::feed(*screen, drawing(std::string(c.commands) + "V[]"));
        EXPECT_EQ(7, at(*screen, c.to.x, c.to.y));
        EXPECT_EQ(1, lit(*screen));
    }
}

TEST(RegisLetters, LoadedAlphabetOfAWideCell)
{
    auto screen = fresh();
    // 12 dots a row, four hex digits each, the leftmost dot the highest bit;
    // drawn in a unit cell of the same size, dot for dot.
    vt340::feed(*screen, drawing("L(A3)L(S[12,4])\"x\"FFF0,8010,8010,FFF0;P[100,100]T(A3U[12,4])'x'"));
    const Cell box = {"############", "#..........#", "#..........#", "############"};
    EXPECT_EQ(0, differences(*screen, box, {100, 100}, 7));
    EXPECT_EQ(dots_of(box), lit(*screen));
}

// --- The text screen's controls -----------------------------------------------------

TEST(TextControls, CursorWhereTheNextCharacterGoes)
{
    const struct {
        const char* controls;
        int column, row;
    } cases[] = {
        {"", 0, 0},
        {"\x1b[5;10H", 9, 4},
        {"\x1b[5;10f", 9, 4},
        {"\x1b[99;99H", 79, 23},
        {"\x1b[10;10H\x1b[H", 0, 0},
        {"\x1b[10;10H\x1b[3A", 9, 6},
        {"\x1b[10;10H\x1b[3B", 9, 12},
        {"\x1b[10;10H\x1b[3C", 12, 9},
        {"\x1b[10;10H\x1b[3D", 6, 9},
        {"\x1b[10;10H\x1b[A", 9, 8},
        {"\x1b[10;10H\x1b[99D", 0, 9},
        {"\x1b[10;10H\x1b[2E", 0, 11},
        {"\x1b[10;10H\x1b[2F", 0, 7},
        {"\x1b[10;10H\x1b[30G", 29, 9},
        {"\x1b[10;10H\x1b[30`", 29, 9},
        {"\x1b[10;10H\x1b[3d", 9, 2},
        {"\x1b[10;10H\x1b"
         "7\x1b[H\x1b"
         "8",
         9, 9},
        {"\x1b[10;10H\x1b[s\x1b[H\x1b[u", 9, 9},
        {"\x1b[10;10H\r", 0, 9},
        {"\x1b[10;10H\n", 9, 10},
        {"\x1b[10;10H\x1b"
         "D",
         9, 10},
        {"\x1b[10;10H\x1b"
         "E",
         0, 10},
        {"\x1b[10;10H\x1bM", 9, 8},
        {"\x1b[10;10H\b", 8, 9},
        {"\x1b[10;10H\t", 16, 9},
        {"\x1b[10;78H\t", 79, 9},
        {"\x1b[5;20r", 0, 0},
        {"\x1b[5;20r\x1b[10;1H\x1b[30B", 0, 19},                       // CUD stops at the region's bottom
        {"\x1b[5;20r\x1b[10;1H\x1b[30A", 0, 4},                        // CUU at its top
        {"\x1b[5;20r\x1b[22;1H\x1b[30B", 0, 23},                       // from below it, at the screen's
        {"\x1b[?25l\x1b[>c\x1b[!p\x1b(B\x1b)0", 0, 0},                 // passed over
        {"\x1b[10;10H\x1b[2\nC", 11, 10},                              // a control inside a sequence is carried out
        {"\x1b[10;10H\x1b[\r\x1b[2C", 2, 9},                           // ESC inside one begins the next
        {"\x1b[10;10H\x1b[1?C\x1b[1;2:3H", 9, 9},                      // malformed sequences swallowed
        {"\x1b[10;10H\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1H", 9, 9},  // seventeen parameters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.controls)));
        auto screen = fresh();
        vt340::feed(*screen, std::string(c.controls) + "X");
        EXPECT_EQ(0, differences(*screen, text_glyphs().at('X'), {c.column * 10, c.row * 20}, 7));
        EXPECT_EQ(dots_of(text_glyphs().at('X')), lit(*screen));
    }
}

TEST(TextControls, OriginModeKeepsTheCursorInTheRegion)
{
    // A scrolling region of lines 5 to 10; with DECOM, rows count from its
    // top and the cursor stays inside it; setting and resetting the mode
    // homes the cursor, to the region's corner or the screen's.
    const struct {
        const char* controls;
        int column, row;
    } cases[] = {
        {"\x1b[?6h", 0, 4},
        {"\x1b[?6h\x1b[3;7H", 6, 6},
        {"\x1b[?6h\x1b[99;1H", 0, 9},
        {"\x1b[?6h\x1b[2d", 0, 5},
        {"\x1b[?6h\x1b[3;7H\x1b[H", 0, 4},
        {"\x1b[?6h\x1b[3;3H\x1b[30B", 2, 9},
        {"\x1b[?6h\x1b[3;3H\x1b[?6l", 0, 0},
        {"\x1b[?6h\x1b[3;3H\x1b"
         "7\x1b[?6l\x1b"
         "8\x1b[H",
         0, 4},                          // DECRC: the mode DECSC kept
        {"\x1b[?6h\x1b[12;20r", 0, 11},  // a new region, the cursor to its top
        {"\x1b[3;3H\x1b[?6;5l", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.controls)));
        auto screen = fresh();
        vt340::feed(*screen, std::string("\x1b[5;10r\x1b[20;20H") + c.controls + "X");
        EXPECT_EQ(0, differences(*screen, text_glyphs().at('X'), {c.column * 10, c.row * 20}, 7));
        EXPECT_EQ(dots_of(text_glyphs().at('X')), lit(*screen));
    }
}

TEST(TextControls, ReverseScreen)
{
    // DECSCNM: the picture's entries 0 and 7 change places, graphics too, and
    // text is drawn the other way round, on entry 7; erasing erases to 7.
    const Cell& a = text_glyphs().at('A');
    auto screen = fresh();
    vt340::feed(*screen, drawing("W(I2)P[5,100]V[]W(I7)P[6,100]V[]") + "\x1b[?5h");
    EXPECT_EQ(7, at(*screen, 0, 0));
    EXPECT_EQ(2, at(*screen, 5, 100));
    EXPECT_EQ(0, at(*screen, 6, 100));
    vt340::feed(*screen, "A\x1b[7mA\x1b[0;1mA");
    EXPECT_EQ(0, differences(*screen, a, {0, 0}, 0, 7));
    EXPECT_EQ(0, differences(*screen, a, {10, 0}, 7, 0));
    EXPECT_EQ(0, differences(*screen, a, {20, 0}, 0, 15));
    vt340::feed(*screen, "\x1b[?5h\x1b[2;1HA\x1b[2;1H\x1b[K");  // set again: no change; EL erases to 7
    EXPECT_EQ(0, differences(*screen, blank, {0, 20}, 7, 7));
    EXPECT_EQ(0, differences(*screen, a, {0, 0}, 0, 7));
    vt340::feed(*screen, "\x1b[?5l");
    EXPECT_EQ(0, differences(*screen, a, {0, 0}, 7, 0));
    EXPECT_EQ(0, at(*screen, 400, 400));
    EXPECT_EQ(7, at(*screen, 6, 100));
    vt340::feed(*screen, "\x1b[?5h\x1b"
                         "c");  // RIS: the screen as switched on
    EXPECT_EQ(0, lit(*screen));
}

TEST(TextControls, ColourTableReportSetsTheColourMap)
{
    // DECRSTS, DCS 2 $ p: entries "Pc;Pu;Px;Py;Pz" apart by "/", Pu 1 hue,
    // lightness and saturation in DEC's hues (0 blue, 120 red, 240 green),
    // Pu 2 red, green and blue, in per cent; the rest of the map as it was.
    using Change = std::pair<int, vt340::Rgb>;
    const struct {
        const char* bytes;
        std::vector<Change> changes;
    } cases[] = {
        {"\x1bP2$p7;2;100;0;0\x1b\\", {{7, {255, 0, 0}}}},
        {"\x1bP2$p1;1;120;50;100\x1b\\", {{1, {255, 0, 0}}}},
        {"\x1bP2$p1;1;240;50;100\x1b\\", {{1, {0, 255, 0}}}},
        {"\x1bP2$p1;1;0;50;100\x1b\\", {{1, {0, 0, 255}}}},
        {"\x1bP2$p15;1;0;100;0\x1b\\", {{15, {255, 255, 255}}}},
        {"\x1bP2$p1;2;0;0;100/2;2;0;100;0/3;2;20;40;60\x1b\\",
         {{1, {0, 0, 255}}, {2, {0, 255, 0}}, {3, {51, 102, 153}}}},
        {"\x1bP2$p0;2;50\x1b\\", {{0, {128, 0, 0}}}},           // fields not given are 0
        {"\x1bP2$p1;2;10;20;30;4\x1b\\", {{1, {26, 51, 77}}}},  // a sixth field adds nothing
        {"\x1bP2$p0;2;150;200;100\x1b\\", {{0, {255, 255, 255}}}},
        {"\x90"
         "2$p8;2;0;100;0\x9c",
         {{8, {0, 255, 0}}}},                                // 8-bit DCS and ST
        {"\x1bP2$p16;2;100;0;0/4;3;100;0;0/;;/\x1b\\", {}},  // no such entry, no such system, nothing
        {"\x1bP1$p7;2;100;0;0\x1b\\", {}},                   // not a colour table
        {"\x1bP$p7;2;100;0;0\x1b\\", {}},
        {"\x1bP2p7;2;100;0;0\x1b\\", {}},  // ReGIS, not DECRSTS
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        auto screen = fresh();
        vt340::feed(*screen, c.bytes);
        vt340::ColourMap expected = vt340::vt340_colour_map();
        for (const auto& [entry, rgb] : c.changes)
            expected[static_cast<std::size_t>(entry)] = rgb;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(expected[i], screen->colours[i]);
        }
        EXPECT_EQ(0, lit(*screen));
    }
}

TEST(TextControls, ColourMapSelect)
{
    // DECSTGLT: 0 the monochrome map, 1 and 2 the colour map, as the
    // manual's tables give them; 3 and beyond change nothing.
    const int greys[] = {0, 13, 26, 40, 6, 20, 33, 46, 0, 13, 26, 40, 6, 20, 33, 46};  // per cent
    vt340::ColourMap mono{};
    for (std::size_t i = 0; i < mono.size(); ++i) {
        const auto level = static_cast<std::uint8_t>((greys[i] * 255 + 50) / 100);
        mono[i] = {level, level, level};
    }
    vt340::ColourMap changed = vt340::vt340_colour_map();
    changed[7] = {255, 0, 0};
    const struct {
        const char* controls;
        const vt340::ColourMap& map;
    } cases[] = {
        {"\x1b[0){", mono},
        {"\x1b[){", mono},
        {"\x1b[1){", vt340::vt340_colour_map()},
        {"\x1b[2){", vt340::vt340_colour_map()},
        {"\x1b[0){\x1b[2){", vt340::vt340_colour_map()},
        {"\x1b[3){", changed},
        {"\x1b[2)}", changed},
        {"\x1b[?2){", changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.controls)));
        auto screen = fresh();
        vt340::feed(*screen, std::string("\x1bP2$p7;2;100;0;0\x1b\\") + c.controls);
        for (std::size_t i = 0; i < c.map.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.map[i], screen->colours[i]);
        }
    }
}

TEST(TextControls, SavedCursorKeepsItsRendition)
{
    const Cell& a = text_glyphs().at('A');
    for (const char* save : {"\x1b"
                             "7",
                             "\x1b[s"}) {
        const std::string restore = save[1] == '7' ? "\x1b"
                                                     "8"
                                                   : "\x1b[u";
        SCOPED_TRACE(testing::PrintToString(std::string(save)));
        auto screen = fresh();
        vt340::feed(*screen, std::string("\x1b[3;3H\x1b[1m") + save + "\x1b[0m\x1b[9;9H" + restore + "A");
        EXPECT_EQ(0, differences(*screen, a, {20, 40}, 15));
    }
}

TEST(TextControls, ResetAsSwitchedOn)
{
    auto screen = fresh();
    vt340::feed(*screen, drawing("S(I2)S(E)") + "\x1b[1mX\x1b[3;9r\x1b#6\x1b"
                                                "c");
    EXPECT_EQ(0, lit(*screen));
    // The region gone: a line feed on line 9 goes to line 10.
    vt340::feed(*screen, "\x1b[9;1H\nA");
    EXPECT_EQ(0, differences(*screen, text_glyphs().at('A'), {0, 180}, 7));
    EXPECT_EQ(dots_of(text_glyphs().at('A')), lit(*screen));
}

TEST(TextControls, ErasingTakesGraphicsToo)
{
    // The picture in entry 1 by ReGIS, then the text screen's erasing: on a
    // VT340 text and graphics share one bitmap, so the cells erased are
    // erased of both. The cursor at line 5, column 11: pixels (100, 80).
    const struct {
        const char* controls;
        int x0, y0, x1, y1;  // the erased rectangle
        long more;           // and pixels erased outside it, whole lines
    } cases[] = {
        {"\x1b[K", 100, 80, 800, 100, 0},        {"\x1b[0K", 100, 80, 800, 100, 0},
        {"\x1b[1K", 0, 80, 110, 100, 0},         {"\x1b[2K", 0, 80, 800, 100, 0},
        {"\x1b[3X", 100, 80, 130, 100, 0},       {"\x1b[J", 100, 80, 800, 100, 800L * (480 - 100)},
        {"\x1b[1J", 0, 80, 110, 100, 800L * 80}, {"\x1b[2J", 0, 0, 800, 480, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.controls)));
        auto screen = fresh();
        vt340::feed(*screen, drawing("S(I1)S(E)") + "\x1b[5;11H" + c.controls);
        const long area = long{c.x1 - c.x0} * (c.y1 - c.y0);
        EXPECT_EQ(0, lit_in(*screen, c.x0, c.y0, c.x1, c.y1));
        EXPECT_EQ(area + c.more, 800L * 480 - lit(*screen));
    }
}

TEST(TextControls, ScrollingRegionMovesGraphicsToo)
{
    // Dots drawn by ReGIS in lines 5 (y 80 to 99), 10 and 12, and a scrolling
    // region of lines 5 to 10 (1-based); the cursor at its last line.
    const std::string dots = drawing("P[50,85]V[]P[60,185]V[]P[70,225]V[]");
    const struct {
        const char* controls;
        Step first, second, third;  // where the dots are then, (-1, -1) for gone
    } cases[] = {
        {"\x1b[10;1H\n", {-1, -1}, {60, 165}, {70, 225}},     // up a line, line 5 lost
        {"\x1b[5;1H\x1bM", {50, 105}, {-1, -1}, {70, 225}},   // RI at the top: down a line
        {"\x1b[7;1H\x1b[2L", {50, 85}, {-1, -1}, {70, 225}},  // IL below line 5
        {"\x1b[5;1H\x1b[M", {-1, -1}, {60, 165}, {70, 225}},  // DL
        {"\x1b[2S", {-1, -1}, {60, 145}, {70, 225}},          // SU
        {"\x1b[2T", {50, 125}, {-1, -1}, {70, 225}},          // SD
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.controls)));
        auto screen = fresh();
        vt340::feed(*screen, dots + "\x1b[5;10r" + c.controls);
        long expected = 0;
        for (const Step& dot : {c.first, c.second, c.third}) {
            if (dot.x >= 0) {
                EXPECT_EQ(7, at(*screen, dot.x, dot.y)) << dot.x << "," << dot.y;
                ++expected;
            }
        }
        EXPECT_EQ(expected, lit(*screen));
    }
}

TEST(TextControls, CharactersInsertedAndDeleted)
{
    auto screen = fresh();
    vt340::feed(*screen, "ABCD\x1b[1;2H\x1b[2@");  // A, two blanks, B C D
    EXPECT_EQ(0, differences(*screen, text_glyphs().at('B'), {30, 0}, 7));
    vt340::feed(*screen, "\x1b[3P");  // A C D
    EXPECT_EQ(0, differences(*screen, text_glyphs().at('C'), {10, 0}, 7));
    EXPECT_EQ(0, differences(*screen, text_glyphs().at('D'), {20, 0}, 7));
    EXPECT_EQ(0, lit_in(*screen, 30, 0, 800, 20));
}

TEST(TextControls, DoubleWidthAndHeightLines)
{
    const Cell& e = text_glyphs().at('E');
    auto screen = fresh();
    // One line made double width after its character, one before, and the two
    // halves of a double-height line.
    vt340::feed(*screen, "E\x1b#6\r\n\x1b#6EE\r\n\x1b#3E\r\n\x1b#4E\r\n\x1b#5E");
    EXPECT_EQ(0, differences(*screen, sized(e, '6'), {0, 0}, 7));
    EXPECT_EQ(0, differences(*screen, sized(e, '6'), {0, 20}, 7));
    EXPECT_EQ(0, differences(*screen, sized(e, '6'), {20, 20}, 7));
    EXPECT_EQ(0, differences(*screen, sized(e, '3'), {0, 40}, 7));
    EXPECT_EQ(0, differences(*screen, sized(e, '4'), {0, 60}, 7));
    EXPECT_EQ(0, differences(*screen, e, {0, 80}, 7));
    // 40 characters fill a double-width line; the 41st goes to the next.
    vt340::feed(*screen, "\x1b[2J\x1b[H\x1b#6" + std::string(41, 'E'));
    EXPECT_EQ(0, differences(*screen, sized(e, '6'), {780, 0}, 7));
    EXPECT_EQ(0, differences(*screen, e, {0, 20}, 7));
}

TEST(TextControls, LineChangedInSizeDrawnAnewFromItsCharacters)
{
    // Line 5 (y 80 to 99) at the first size: A, a bold B, a reverse C and
    // DEC Special's horizontal line, the renditions and G0 back to normal
    // after them; then ReGIS across the line in entry 2, through its top
    // and its bottom half, and a dot on line 6,
    // and the line changed to the second size. The VT340 keeps the
    // characters apart from the graphics: the line is drawn anew from them at
    // its new size, and the graphics on it are gone.
    const struct {
        char from, to;  // ESC # 3 to 6
    } cases[] = {
        {'5', '6'}, {'5', '3'}, {'5', '4'},  // single made double
        {'6', '5'}, {'3', '5'}, {'4', '5'},  // double made single
        {'6', '3'}, {'4', '6'}, {'3', '4'},  // double width and height
    };
    const Cell& q = set_glyph(special, 0x71);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("ESC # ") + c.from + " then ESC # " + c.to);
        auto screen = fresh();
        vt340::feed(*screen, std::string("\x1b[5;1H\x1b#") + c.from + "A\x1b[1mB\x1b[0;7mC\x1b[0m\x1b(0q\x1b(B" +
                                 drawing("W(I2)P[0,85]V[799,85]P[0,95]V[799,95]P[400,110]V[]") + "\x1b#" + c.to);
        const int width = c.to == '5' ? 10 : 20;
        const Cell a = sized(text_glyphs().at('A'), c.to);
        const Cell b = sized(text_glyphs().at('B'), c.to);
        const Cell reversed = sized(text_glyphs().at('C'), c.to);
        const Cell line = sized(q, c.to);
        EXPECT_EQ(0, differences(*screen, a, {0, 80}, 7));
        EXPECT_EQ(0, differences(*screen, b, {width, 80}, 15));
        EXPECT_EQ(0, differences(*screen, reversed, {2 * width, 80}, 0, 7));
        EXPECT_EQ(0, differences(*screen, line, {3 * width, 80}, 7));
        EXPECT_EQ(2, at(*screen, 400, 110));  // another line's graphics stay
        EXPECT_EQ(dots_of(a) + dots_of(b) + (width * 20 - dots_of(reversed)) + dots_of(line),
                  lit_in(*screen, 0, 80, 800, 100));
    }
    // With DECSCNM the line is erased to entry 7 and its text drawn in 0.
    auto screen = fresh();
    vt340::feed(*screen, "\x1b[?5hA" + drawing("W(I2)P[0,10]V[799,10]") + "\x1b#6");
    EXPECT_EQ(0, differences(*screen, sized(text_glyphs().at('A'), '6'), {0, 0}, 0, 7));
    EXPECT_EQ(7, at(*screen, 700, 10));
}

// A line of double width scrolled under the cursor holds it in its own last
// cell, 39, where it stood at column 61: the next character goes there, and
// whatever is written on or inserted does not run past the line.
TEST(TextControls, CursorInALineOfDoubleWidthScrolledUnderIt)
{
    for (const std::string edit : {"", "\x1b[5@", "\x1b[5P"}) {
        SCOPED_TRACE(testing::PrintToString(edit));
        auto screen = fresh();
        vt340::feed(*screen, "\x1b[23;1H\x1b#6\x1b[24;62H\x1b[T" + edit + "X");
        const long in_cell = lit_in(*screen, 780, 460, 800, 480);
        EXPECT_GT(in_cell, 0) << "no X in the line's last cell";
        EXPECT_EQ(in_cell, lit(*screen));
        vt340::feed(*screen, std::string(30, 'Y'));  // on to the lines below, scrolling, within the picture
    }
}

TEST(TextControls, DoubleWidthLineLosesTheRightHalf)
{
    // A single line of 40 Es and an X, made double width: 40 cells, the X's
    // among those lost; made single again, the 40 Es and nothing after them.
    const Cell& e = text_glyphs().at('E');
    auto screen = fresh();
    vt340::feed(*screen, std::string(40, 'E') + "X\x1b#6");
    EXPECT_EQ(0, differences(*screen, sized(e, '6'), {780, 0}, 7));
    vt340::feed(*screen, "\x1b#5");
    for (int column = 0; column < 40; ++column)
        EXPECT_EQ(0, differences(*screen, e, {10 * column, 0}, 7)) << column;
    EXPECT_EQ(40 * dots_of(e), lit(*screen));
}

TEST(TextControls, CharactersMovedWithTheirLinesAndCells)
{
    // A and B at line 5, columns 1 and 2, then the controls; then ReGIS
    // across the line where A and B should be, and that line made double
    // width: drawn from the characters that the line has, in their columns
    // (-1: the character is gone).
    const struct {
        const char* controls;
        int row;  // from 0
        int a, b;
    } cases[] = {
        {"", 4, 0, 1},
        {"\x1b[2S", 2, 0, 1},                         // SU
        {"\x1b[2T", 6, 0, 1},                         // SD
        {"\x1b[24;1H\n", 3, 0, 1},                    // a line feed at the bottom
        {"\x1b[H\x1bM", 5, 0, 1},                     // RI at the top
        {"\x1b[5;10r\x1b[10;1H\n\x1b[r", 4, -1, -1},  // scrolled out of the region
        {"\x1b[5;10r\x1b[10;1H\n\x1b[r", 3, -1, -1},  // and not onto the line above it
        {"\x1b[3;1H\x1b[2L", 6, 0, 1},                // IL
        {"\x1b[3;1H\x1b[M", 3, 0, 1},                 // DL
        {"\x1b[5;1H\x1b[2@", 4, 2, 3},                // ICH
        {"\x1b[5;1H\x1b[P", 4, -1, 0},                // DCH
        {"\x1b[5;2H\x1b[K", 4, 0, -1},                // EL
        {"\x1b[5;1H\x1b[X", 4, -1, 1},                // ECH
        {"\x1b[5;2H\x1b[1K", 4, -1, -1},              // EL from the start
        {"\x1b[6;1H\x1b[1J", 4, -1, -1},              // ED to the cursor
        {"\x1b[2J", 4, -1, -1},                       // ED all
        {"\x1b[5;1H\x1b#6\x1b[2S", 2, 0, 1},          // a double line moves with its size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.controls)));
        auto screen = fresh();
        vt340::feed(*screen, std::string("\x1b[5;1HAB") + c.controls);
        const int y = c.row * 20;
        vt340::feed(*screen, drawing("W(I2)P[0," + std::to_string(y + 5) + "]V[799," + std::to_string(y + 5) + "]") +
                                 "\x1b[" + std::to_string(c.row + 1) + ";1H\x1b#5\x1b#6");
        long expected = 0;
        for (const auto& [letter, column] : {std::pair{'A', c.a}, std::pair{'B', c.b}}) {
            if (column < 0)
                continue;
            const Cell glyph = sized(text_glyphs().at(letter), '6');
            EXPECT_EQ(0, differences(*screen, glyph, {20 * column, y}, 7)) << letter;
            expected += dots_of(glyph);
        }
        EXPECT_EQ(expected, lit_in(*screen, 0, y, 800, y + 20));
    }
}
