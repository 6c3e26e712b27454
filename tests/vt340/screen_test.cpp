// The VT340's screen in memory, on small drawings written here by hand: each
// expectation follows from the geometry written in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "colour.hpp"
#include "scene_steps.hpp"
#include "screen.hpp"

using vt340::screen_height;
using vt340::screen_width;

namespace {

// A VT340 just switched on; a Screen is some 400 KB, so it lives on the heap.
std::unique_ptr<vt340::Screen> fresh()
{
    return std::make_unique<vt340::Screen>();
}

const std::string ENTER_REGIS = "\x1bP1p";
const std::string LEAVE_REGIS = "\x1b\\";

// `commands` as one ReGIS drawing.
std::string drawing(const std::string& commands)
{
    return ENTER_REGIS + commands + LEAVE_REGIS;
}

int at(const vt340::Screen& screen, int x, int y)
{
    return screen.pixels[static_cast<std::size_t>(y) * vt340::screen_width + static_cast<std::size_t>(x)];
}

// How many pixels of the rectangle [x0, x1) x [y0, y1) are not in entry 0.
long drawn_in(const vt340::Screen& screen, int x0, int y0, int x1, int y1)
{
    long count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += at(screen, x, y) != 0 ? 1 : 0;
    return count;
}

long drawn(const vt340::Screen& screen)
{
    return drawn_in(screen, 0, 0, vt340::screen_width, vt340::screen_height);
}

// How many pixels of the whole picture are in `entry`.
long in_entry(const vt340::Screen& screen, int entry)
{
    return std::count(screen.pixels.begin(), screen.pixels.end(), entry);
}

}  // namespace

TEST(ColourMap, FactorySettings)
{
    const vt340::ColourMap map = vt340::vt340_colour_map();
    // Per cent of red, green and blue, from the VT330/VT340 programmer
    // reference manual, 255 for 100 %; entry 7 the 46 % grey of a VT340+.
    const vt340::Rgb expected[16] = {
        {0, 0, 0},      {51, 51, 204},   {204, 33, 33},  {51, 204, 51},   {204, 51, 204}, {51, 204, 204},
        {204, 204, 51}, {117, 117, 117}, {66, 66, 66},   {84, 84, 153},   {153, 66, 66},  {84, 153, 84},
        {153, 84, 153}, {84, 153, 153},  {153, 153, 84}, {204, 204, 204},
    };
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(expected[i], map[i]) << "entry " << i;
    EXPECT_EQ(map, fresh()->colours);
}

TEST(Screen, SwitchedOnErased)
{
    const auto screen = fresh();
    EXPECT_EQ(0, drawn(*screen));
}

// A copy takes the original's place half-way through a command and goes on
// from there; the original, its state its own, draws nothing more.
TEST(Screen, CopyIsATerminalOfItsOwn)
{
    const auto original = fresh();
    vt340::feed(*original, ENTER_REGIS + "P[100,100]V[+50");
    auto copy = std::make_unique<vt340::Screen>(*original);
    vt340::feed(*copy, "]" + LEAVE_REGIS);
    EXPECT_EQ(51, drawn(*copy));
    EXPECT_EQ(0, drawn(*original));
    *original = *copy;
    vt340::feed(*copy, ENTER_REGIS + "V[,+10]" + LEAVE_REGIS);
    EXPECT_EQ(61, drawn(*copy));
    EXPECT_EQ(51, drawn(*original));
}

// --- The text screen ---------------------------------------------------------

TEST(TextScreen, LinesInTheirCells)
{
    auto screen = fresh();
    vt340::feed(*screen, "Yo\r\nWho\r\n");
    // "Yo" in the first two 10x20 cells of the first row, "Who" in three of
    // the second; all of it in colour-map entry 7.
    EXPECT_GT(drawn_in(*screen, 0, 0, 10, 20), 0);
    EXPECT_GT(drawn_in(*screen, 10, 0, 20, 20), 0);
    EXPECT_GT(drawn_in(*screen, 20, 20, 30, 40), 0);
    EXPECT_EQ(drawn(*screen), drawn_in(*screen, 0, 0, 20, 20) + drawn_in(*screen, 0, 20, 30, 40));
    EXPECT_EQ(drawn(*screen), in_entry(*screen, 7));
}

TEST(TextScreen, GlyphOfTheTenByTwenty)
{
    auto screen = fresh();
    vt340::feed(*screen, " |");
    // The VT340 draws "|" as a bar two dots wide, x 4 and 5 of its cell, from
    // y 1 to 17 (vt340/glyphs/glyphs-10x20.txt, 0x7C).
    for (int y = 0; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            EXPECT_EQ((x == 14 || x == 15) && y >= 1 && y <= 17 ? 7 : 0, at(*screen, x, y)) << x << "," << y;
}

TEST(TextScreen, LastColumnWrapsWithTheNextCharacter)
{
    auto screen = fresh();
    vt340::feed(*screen, std::string(80, '_'));
    // The 80th character stands in the last column; nothing on the next line yet.
    EXPECT_GT(drawn_in(*screen, 790, 0, 800, 20), 0);
    EXPECT_EQ(0, drawn_in(*screen, 0, 20, 800, 480));
    vt340::feed(*screen, "_");
    EXPECT_GT(drawn_in(*screen, 0, 20, 10, 40), 0);
    EXPECT_EQ(0, drawn_in(*screen, 10, 20, 800, 480));
}

TEST(TextScreen, ScrollsAtTheBottom)
{
    auto screen = fresh();
    vt340::feed(*screen, std::string("_").append(23, '\n'));
    const long first_line = drawn_in(*screen, 0, 0, 10, 20);
    EXPECT_GT(first_line, 0);
    vt340::feed(*screen, "_");  // on the last row, in the second column
    EXPECT_EQ(first_line, drawn_in(*screen, 10, 460, 20, 480));
    // One more line feed moves everything up a row of cells.
    vt340::feed(*screen, "\n");
    EXPECT_EQ(0, drawn_in(*screen, 0, 0, 800, 20));
    EXPECT_EQ(first_line, drawn_in(*screen, 10, 440, 20, 460));
    EXPECT_EQ(0, drawn_in(*screen, 0, 460, 800, 480));
}

TEST(TextScreen, FirstEraseTakesTheTextToo)
{
    auto screen = fresh();
    vt340::feed(*screen, "Yo let's go!\r\n");
    ASSERT_GT(drawn(*screen), 0);
    vt340::feed(*screen, drawing("S(E)"));
    EXPECT_EQ(0, drawn(*screen));
}

// --- The screen command ------------------------------------------------------

TEST(ScreenCommand, BackgroundThenErase)
{
    auto screen = fresh();
    // S(I n) alone changes nothing; S(E) erases in the entry chosen.
    vt340::feed(*screen, drawing("S(I3)"));
    EXPECT_EQ(0, drawn(*screen));
    vt340::feed(*screen, drawing("S(E)"));
    EXPECT_EQ(long{vt340::screen_width} * vt340::screen_height, in_entry(*screen, 3));
    vt340::feed(*screen, drawing("S(I1) S(E)"));
    EXPECT_EQ(long{vt340::screen_width} * vt340::screen_height, in_entry(*screen, 1));
    vt340::feed(*screen, drawing("S(I0) S(E)"));
    EXPECT_EQ(0, drawn(*screen));
}

// --- Position and vector -----------------------------------------------------

TEST(Position, AbsoluteAndRelative)
{
    auto screen = fresh();
    // V[] draws a dot at the active position.
    vt340::feed(*screen, drawing("P[100,200]V[]P[+10,-20]V[]P[,5]V[]P[-3]V[]"));
    EXPECT_EQ(7, at(*screen, 100, 200));
    EXPECT_EQ(7, at(*screen, 110, 180));
    EXPECT_EQ(7, at(*screen, 110, 5));
    EXPECT_EQ(7, at(*screen, 107, 5));
    EXPECT_EQ(4, drawn(*screen));
}

TEST(Vector, UnshadedEndsIncluded)
{
    auto screen = fresh();
    vt340::feed(*screen, drawing("P[10,10]V[20,15]"));
    // A line of 11 steps, one a column, from end to end inclusive.
    EXPECT_EQ(7, at(*screen, 10, 10));
    EXPECT_EQ(7, at(*screen, 20, 15));
    EXPECT_EQ(11, drawn(*screen));
    EXPECT_EQ(11, drawn_in(*screen, 10, 10, 21, 16));
    for (int x = 10; x <= 20; ++x)
        EXPECT_EQ(1, drawn_in(*screen, x, 0, x + 1, vt340::screen_height)) << "column " << x;
}

TEST(Vector, RunOfRelativeSteps)
{
    auto screen = fresh();
    // Steps as the figure sends them, in writes of their own: each from where
    // the last one ended.
    vt340::feed(*screen, ENTER_REGIS + "P[100,100]V");
    for (const char* step : {"[+3,+3]", "[+0,-6]", "[-6,+0]"})
        vt340::feed(*screen, step);
    vt340::feed(*screen, LEAVE_REGIS);
    EXPECT_EQ(7, at(*screen, 103, 103));
    EXPECT_EQ(7, at(*screen, 103, 97));
    EXPECT_EQ(7, at(*screen, 97, 97));
    EXPECT_EQ(4 + 6 + 6, drawn(*screen));  // (100,100) to (103,103), then up 6, then left 6
}

TEST(Vector, ShadedBandFillsExactlyItsPixels)
{
    auto screen = fresh();
    // The band that wipes a line of text: from (0, 5) to (800, 41) inclusive,
    // of which x 800 lies beyond the screen's last column.
    vt340::feed(*screen, drawing("W(I2)P[0,5]V(W(S1))(B)[+800,][,+36][-800,](E)"));
    EXPECT_EQ(800L * 37, in_entry(*screen, 2));
    EXPECT_EQ(800L * 37, drawn_in(*screen, 0, 5, 800, 42));
}

// Shading with a character fills the band with the character's dots, the
// same in every 9x20 tile of it from the picture's corner; not solid, and
// not empty.
TEST(Vector, ShadedWithACharacterTilesItsDots)
{
    auto screen = fresh();
    vt340::feed(*screen, drawing("W(I2)P[0,0]V(W(S'X'))(B)[+90,][,+59][-90,](E)"));
    const long lit = drawn_in(*screen, 0, 0, 90, 60);
    EXPECT_GT(lit, 0);
    EXPECT_LT(lit, 90 * 60 / 2) << "solid, not the character's dots";
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 81; ++x)
            ASSERT_EQ(at(*screen, x, y), at(*screen, x + 9, y + 20)) << "at (" << x << ", " << y << ")";
    vt340::feed(*screen, drawing("W(I3)P[200,0]V(W(S1))(B)[+90,][,+59][-90,](E)"));
    EXPECT_EQ(91L * 60, drawn_in(*screen, 200, 0, 291, 60)) << "S1 after S'X' shades solid again";
}

TEST(Vector, ShadedTriangleToItsTopEdge)
{
    auto screen = fresh();
    // The logo's yellow triangle (114, 70), (172, 128), (209, 70), shaded to
    // the line y 70 through its first corner.
    vt340::feed(*screen, drawing("W(I(Y))P[114,70]V(W(S1))(B)[+58,+58][+37,-58][-95,](E)"));
    EXPECT_EQ(6, at(*screen, 172, 100));  // inside
    EXPECT_EQ(6, at(*screen, 172, 127));
    EXPECT_EQ(0, at(*screen, 130, 100));  // left of the left edge, x - 114 < y - 70
    EXPECT_EQ(0, at(*screen, 200, 100));  // right of the right edge
    EXPECT_EQ(0, at(*screen, 172, 130));  // below the bottom corner
    EXPECT_EQ(0, drawn_in(*screen, 0, 0, 800, 70));
}

TEST(Vector, BoundedSequenceReturnsToItsStart)
{
    auto screen = fresh();
    vt340::feed(*screen, drawing("P[50,50]V(B)[+10,][,+10](E)V[,-5]"));
    // Back from (60, 60) to (50, 50), then 5 up from the start.
    EXPECT_EQ(7, at(*screen, 55, 55));
    EXPECT_EQ(7, at(*screen, 50, 47));
    EXPECT_EQ(11 + 10 + 9 + 5, drawn(*screen));  // the diagonal's ends were drawn already
}

// --- Writing controls ---------------------------------------------------------

TEST(Writing, TemporaryControlsLastForTheirCommand)
{
    auto screen = fresh();
    vt340::feed(*screen, drawing("P[10,10]V(W(S1,I(R)))[+10,+10]V[+10,]"));
    // The shaded, red first line fills its triangle down to y 10; the second
    // line is one row of pixels in the writing colour of the W command.
    EXPECT_EQ(2, at(*screen, 20, 10));
    EXPECT_EQ(2, at(*screen, 20, 15));
    EXPECT_EQ(7, at(*screen, 25, 20));
    EXPECT_EQ(0, at(*screen, 25, 15));
    EXPECT_EQ(11 * 12 / 2 + 10, drawn(*screen));
    // Nor do they outlive the drawing.
    vt340::feed(*screen, drawing("P[100,100]V[+5,]"));
    EXPECT_EQ(7, at(*screen, 105, 100));
}

TEST(Writing, ColourByLetterAndByEntry)
{
    auto screen = fresh();
    // Each letter selects the entry nearest to its colour in the map.
    const struct {
        const char* control;
        int entry;
    } cases[] = {
        {"W(I(D))", 0}, {"W(I(B))", 1}, {"W(I(R))", 2},  {"W(I(G))", 3}, {"W(I(M))", 4},
        {"W(I(C))", 5}, {"W(I(Y))", 6}, {"W(I(W))", 15}, {"W(I0)", 0},   {"W(I9)", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        vt340::feed(*screen, drawing(std::string(c.control) + "P[1,1]V[]"));
        EXPECT_EQ(c.entry, at(*screen, 1, 1));
        vt340::feed(*screen, drawing("W(I7)P[1,1]V[]"));
    }
}

// I(H h L l S s) selects the entry nearest that colour, in the hues S(M)
// takes (0 red, 120 green, 240 blue), for a command, the W command or S's
// background; the factory map's entries by their own colours.
TEST(Writing, ColourByHlsTheNearestEntry)
{
    const struct {
        const char* control;
        int entry;
    } cases[] = {
        {"W(I(H0L50S100))", 2},   {"W(I(H60L50S100))", 6},  {"W(I(H120L50S100))", 3}, {"W(I(H180L50S100))", 5},
        {"W(I(H240L50S100))", 1}, {"W(I(H300S100L50))", 4}, {"W(I(L100))", 15},       {"W(I(H120L0S100))", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        auto screen = fresh();
        vt340::feed(*screen, drawing(std::string(c.control) + "P[1,1]V[]"));
        EXPECT_EQ(c.entry, at(*screen, 1, 1));
    }
    auto screen = fresh();
    vt340::feed(*screen, drawing("P[1,1]V(W(I(H120L50S100)))[]P[3,1]V[]"));
    EXPECT_EQ(3, at(*screen, 1, 1));
    EXPECT_EQ(7, at(*screen, 3, 1)) << "the temporary colour outlasts its command";
    vt340::feed(*screen, drawing("S(I(H240L50S100))S(E)"));
    EXPECT_EQ(vt340::screen_width * vt340::screen_height, in_entry(*screen, 1));
}

// --- When each element is drawn ---------------------------------------------

TEST(Pace, ElementDrawnOnceItsLastByteCame)
{
    auto screen = fresh();
    const std::string line = ENTER_REGIS + "P[10,10]V[20,10]";
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        vt340::feed(*screen, line.substr(i, 1));
        ASSERT_EQ(0, drawn(*screen)) << "after " << line.substr(0, i + 1);
    }
    vt340::feed(*screen, "]");
    EXPECT_EQ(11, drawn(*screen));
    EXPECT_EQ(vt340::Rows({10, 11}), vt340::take_changes(*screen));
    EXPECT_TRUE(vt340::take_changes(*screen).empty());
}

TEST(Pace, ChangedRowsCoverWhatChanged)
{
    auto screen = fresh();
    vt340::feed(*screen, drawing("P[0,100]V[799,100]P[5,300]V[5,310]"));
    EXPECT_EQ(vt340::Rows({100, 311}), vt340::take_changes(*screen));
    vt340::feed(*screen, drawing("S(E)"));
    EXPECT_EQ(vt340::Rows({0, vt340::screen_height}), vt340::take_changes(*screen));
}

TEST(Pace, TextCharacterByCharacter)
{
    auto screen = fresh();
    vt340::feed(*screen, ENTER_REGIS + "P[100,100]T(S02)\"I");
    const long first = drawn(*screen);
    EXPECT_GT(first, 0);
    EXPECT_EQ(first, drawn_in(*screen, 100, 100, 118, 130));
    vt340::feed(*screen, "I");
    EXPECT_EQ(2 * first, drawn(*screen));
}

// --- Circles and arcs ---------------------------------------------------------

namespace {

// The pixels of `screen` in `entry` whose centres lie at a distance from
// (cx, cy) within [inner, outer].
long in_ring(const vt340::Screen& screen, int entry, int cx, int cy, double inner, double outer)
{
    long count = 0;
    for (int y = 0; y < vt340::screen_height; ++y)
        for (int x = 0; x < vt340::screen_width; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            count += at(screen, x, y) == entry && d >= inner && d <= outer ? 1 : 0;
        }
    return count;
}

}  // namespace

TEST(Circle, UnshadedThroughItsPoint)
{
    auto screen = fresh();
    vt340::feed(*screen, drawing("P[100,100]C[+20]"));
    // Every point within a pixel's breadth of the circle of radius 20, the
    // four on the axes among them; the active position stays at the centre.
    EXPECT_EQ(drawn(*screen), in_ring(*screen, 7, 100, 100, 19.3, 20.7));
    for (const auto& [x, y] : {std::pair{120, 100}, {80, 100}, {100, 120}, {100, 80}})
        EXPECT_EQ(7, at(*screen, x, y)) << x << "," << y;
    EXPECT_NEAR(2 * 3.14159 * 20, drawn(*screen), 2 * 3.14159 * 20 * 0.2);
}

TEST(Circle, ShadedDiscAndErasedHoleMakeARing)
{
    auto screen = fresh();
    // The ripple's ring: a disc of radius 30 in cyan, then one of radius 10
    // erased in it, both shaded to the line through their centre.
    vt340::feed(*screen, drawing("W(I(C))P[200,240]C(W(S1))[+30]C(W(S1,E))[+10]"));
    const double pi = std::numbers::pi;
    EXPECT_EQ(0, in_ring(*screen, 0, 200, 240, 10.5, 29.5)) << "a hole in the ring";
    EXPECT_EQ(0, in_ring(*screen, 5, 200, 240, 0, 9.5)) << "cyan in the hole";
    // The VT340's circles are polygons whose vertices, rounded to pixels,
    // stand up to half a pixel off the circle in each axis.
    EXPECT_EQ(drawn(*screen), in_ring(*screen, 5, 200, 240, 9.0, 31.0)) << "cyan outside the ring";
    EXPECT_NEAR(pi * (30 * 30 - 10 * 10), drawn(*screen), pi * (30 * 30 - 10 * 10) * 0.05);
}

TEST(Circle, ErasedRadiusZeroIsItsCentre)
{
    auto screen = fresh();
    vt340::feed(*screen, drawing("W(I(W))P[144,70]C(W(S1))[+31]C(W(S1,E))[+0]"));
    EXPECT_EQ(0, at(*screen, 144, 70));
    EXPECT_EQ(15, at(*screen, 143, 70));
    EXPECT_EQ(15, at(*screen, 144, 71));
}

TEST(Arc, EndAndDirection)
{
    const struct {
        const char* commands;
        int end_x, end_y;  // where the active position stands after the arc
        int top, bottom;   // the rows the arc keeps to
    } cases[] = {
        // With C the coordinate is the centre, (350, 240), and the arc starts
        // at the active position, (300, 240), on the left: a quarter
        // counter-clockwise is the bottom, clockwise the top.
        {"P[300,240]C(A+90C)[+50,+0]", 350, 290, 240, 290},
        {"P[300,240]C(A-90C)[+50,+0]", 350, 190, 190, 240},
        {"P[300,240]C(A+180C)[+50,+0]", 400, 240, 240, 290},
        // Without C the active position is the centre and stays there.
        {"P[500,240]C(A+90)[+50,+0]", 500, 240, 190, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands);
        auto screen = fresh();
        vt340::feed(*screen, drawing(c.commands));
        EXPECT_EQ(drawn(*screen), drawn_in(*screen, 0, c.top, vt340::screen_width, c.bottom + 1));
        EXPECT_GT(drawn(*screen), 60);
        // A dot at the active position, in another entry.
        vt340::feed(*screen, drawing("W(I2)V[]"));
        EXPECT_EQ(2, at(*screen, c.end_x, c.end_y));
    }
}

TEST(Curve, ClosedThroughItsPointsAndBackToTheStart)
{
    auto screen = fresh();
    // The ripple's red curve at phase 60: from (188, 79) through (128, 33),
    // (132, 83) and (169, 113), closed. The V before it has the shading, which
    // ends with it.
    vt340::feed(*screen, drawing("W(I(R))P[188,79]V(W(S1))C(B)[-60,-46][+4,+50][+37,+30](E)W(I3)V[]"));
    for (const auto& [x, y] : {std::pair{188, 79}, {128, 33}, {132, 83}, {169, 113}})
        EXPECT_GT(drawn_in(*screen, x - 1, y - 1, x + 2, y + 2), 0) << x << "," << y;
    EXPECT_EQ(3, at(*screen, 188, 79));  // the active position is back at the start
    EXPECT_EQ(0, at(*screen, 150, 70));  // inside, not shaded
    // A thin outline around a quadrilateral of some 210 units of perimeter.
    EXPECT_GT(drawn(*screen), 150);
    EXPECT_LT(drawn(*screen), 400);
}

// --- Text ---------------------------------------------------------------------

TEST(Text, SizesAndAdvance)
{
    // DEC's standard character sizes: S2 a display cell of 18x30 with a unit
    // cell of 16x30 at its left, S3 27x45 with 24x45. The VT340's "|" at
    // T(S1), columns 1 and 2 of rows 1 to 17 of its 9x20 cell, magnified: each
    // dot of the unit cell takes the glyph's dot that falls on it, 8 glyph
    // columns to the unit cell's width and 20 rows to its height.
    const struct {
        const char* size;
        int advance;
        int left, right, top, bottom;  // the bar's pixels, both ends included
    } cases[] = {
        {"S02", 18, 100 + 2, 100 + 5, 100 + 2, 100 + 26},  // rows 2 to 26 of 30: 2 * 20 / 30 = 1, 27 * 20 / 30 = 18
        {"S03", 27, 100 + 3, 100 + 8, 100 + 3, 100 + 40},  // rows 3 to 40 of 45
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto screen = fresh();
        vt340::feed(*screen, drawing(std::string("P[100,100]T(") + c.size + ")\"||\"W(I2)V[]"));
        const long bar = long{c.right - c.left + 1} * (c.bottom - c.top + 1);
        EXPECT_EQ(bar, drawn_in(*screen, c.left, c.top, c.right + 1, c.bottom + 1));
        EXPECT_EQ(bar, drawn_in(*screen, c.left + c.advance, c.top, c.right + c.advance + 1, c.bottom + 1));
        EXPECT_EQ(2 * bar + 1, drawn(*screen));
        EXPECT_EQ(2, at(*screen, 100 + 2 * c.advance, 100)) << "the active position after the text";
    }
}

TEST(Text, BeyondTheLeftEdgeOnlyItsVisiblePart)
{
    auto screen = fresh();
    // A signed coordinate is relative: from (0, 0), P[-20,50] is (-20, 50).
    // Of that string, only the second bar stands on the screen, from x -2 +
    // 2 = 0 to 3; nothing of the sliding message's first frame, 410 units left of it.
    vt340::feed(*screen, drawing("P[-20,50]T(S02)\"||\"P[0,10]P[-410,+0]T\"Hey Brightharbour!\""));
    EXPECT_EQ(4 * 25, drawn(*screen));
    EXPECT_EQ(4 * 25, drawn_in(*screen, 0, 52, 4, 77));
}

TEST(Text, TemporaryColourForItsCommandOnly)
{
    auto screen = fresh();
    vt340::feed(*screen, drawing("P[100,100]T(S02,W(I2))\"|\"T\"|\""));
    EXPECT_EQ(2, at(*screen, 103, 110));
    EXPECT_EQ(7, at(*screen, 103 + 18, 110));
}

// --- Passed over --------------------------------------------------------------

TEST(PassedOver, WhatAVt340DoesNotDraw)
{
    // Each of these draws nothing and leaves the terminal able to draw what
    // follows: a dot at (5, 5) in the writing colour it had.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a control sequence", "\x1b[31m\x1b[?25l"},
        {"an escape sequence", "\x1b(B\x1b"
                               "7"},
        {"an operating system command", "\x1b]0;title\x1b\\"},
        {"C1 controls it does not know", "\x80\x9f"},
        {"an unknown ReGIS command", drawing("Q(X)[10,10]\"text\"")},
        {"controls inside ReGIS", drawing("\x01\x02\x07\r\n")},
        {"an address of the screen", drawing("S(A[0,0][799,479])")},
        {"parentheses nested deep", drawing(std::string("P").append(20, '(').append("E").append(20, ')'))},
        {"a string inside options", drawing("V(B'x')L\"a\"")},
        {"coordinates far beyond the screen", drawing("P[99999999999,-99999999999]V[+99999999,+9999999]"
                                                      "C[+99999]P[-99999,99999]C(A-720C)[+9,+9]")},
        {"text far beyond the screen", drawing("P[-16384,-16384]T(S16)\"Hello\"P[900,500]T\"Hello\"")},
        {"a string left open", ENTER_REGIS + "P[-500,0]T\"abc"},
        {"ReGIS left by another sequence", ENTER_REGIS + "P[-500,0]V\x1b[0m"},
        {"a curve of more points than kept", drawing("P[-900,-900]C(B)" +
                                                     [] {
                                                         std::string points;
                                                         for (int i = 0; i < 100; ++i)
                                                             points += "[+1,+0]";
                                                         return points;
                                                     }() +
                                                     "(E)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = fresh();
        vt340::feed(*screen, c.bytes);
        EXPECT_EQ(0, drawn(*screen));
        vt340::feed(*screen, LEAVE_REGIS + drawing("P[5,5]V[]"));
        EXPECT_EQ(7, at(*screen, 5, 5));
        EXPECT_EQ(1, drawn(*screen));
    }
}

// --- The VT340's circles ------------------------------------------------------

TEST(Circle, PolygonOfTheRafCapture)
{
    auto screen = fresh();
    // raf's outer disc: radius 100 about (400, 200), shaded to y 200. The top
    // rows of its rim as the VT340 printed them (tests/vt340/captures/raf.png),
    // x 396 to 435: each run of one row, from x to x inclusive. A round circle
    // has x 413 in row 101 and x 432 to 435 in row 105.
    vt340::feed(*screen, drawing("W(I1)P[400,200]C(W(S1))[+100]"));
    const struct {
        int row, from, to;
    } runs[] = {{100, 396, 404}, {101, 405, 412}, {102, 413, 419}, {103, 420, 423},
                {104, 424, 427}, {105, 428, 431}, {106, 432, 435}};
    for (const auto& r : runs)
        for (int x = r.from; x <= r.to; ++x) {
            EXPECT_EQ(1, at(*screen, x, r.row)) << x << "," << r.row;
            EXPECT_EQ(0, at(*screen, x, r.row - 1)) << x << "," << r.row - 1;
        }
}

// --- Three faults to guard against: an arc from its start, a closed curve closed, a line kept on its row

TEST(Fault, ArcStartsAtItsPointAboveTheCentre)
{
    auto screen = fresh();
    // About (100, 100) from (130, 70), up and to the right, 45 degrees
    // counter-clockwise to the top, (100, 58): all of it above the centre,
    // none of it below, where the start mirrored about the horizontal axis
    // would stand.
    vt340::feed(*screen, drawing("P[100,100]C(A+45)[+30,-30]"));
    EXPECT_GT(drawn(*screen), 30);
    EXPECT_EQ(drawn(*screen), drawn_in(*screen, 99, 57, 131, 71));
    EXPECT_EQ(7, at(*screen, 130, 70));
}

TEST(Fault, ClosedCurveReturnsToItsFirstPoint)
{
    auto screen = fresh();
    // From (100, 100) through (140, 100) and (140, 140), closed: the curve
    // comes back from (140, 140) to (100, 100), across the diagonal between.
    vt340::feed(*screen, drawing("P[100,100]C(B)[+40,+0][+0,+40](E)"));
    EXPECT_GT(drawn_in(*screen, 112, 112, 128, 128), 0) << "the closing stretch";
    EXPECT_EQ(7, at(*screen, 100, 100));
}

TEST(Fault, LineToTheRightEdgeStaysOnItsRow)
{
    // A line ending at x 800, one beyond the last column, draws its ten
    // pixels in the picture and nothing at the start of the next row; on the
    // last row, nothing beyond the picture.
    for (const int row : {5, vt340::screen_height - 1}) {
        SCOPED_TRACE(row);
        auto screen = fresh();
        vt340::feed(*screen, drawing("P[790," + std::to_string(row) + "]V[800,]V(W(S1))[+1,]"));
        EXPECT_EQ(10, drawn(*screen));
        EXPECT_EQ(10, drawn_in(*screen, 790, row, 800, row + 1));
    }
}

// --- All of ReGIS, as the manual gives it --------------------------------------

TEST(Fill, PolygonWithItsEdges)
{
    // An 11x11 square, its edges included, each pixel written once: in
    // complement every one of them turns from 0 to 15.
    for (const char* mode : {"", "W(C)"}) {
        SCOPED_TRACE(mode);
        auto screen = fresh();
        vt340::feed(*screen, drawing(std::string(mode) + "P[50,60]F(V[][+10,][,+10][-10,][,-10])"));
        EXPECT_EQ(121, drawn(*screen));
        EXPECT_EQ(121, drawn_in(*screen, 50, 60, 61, 71));
        EXPECT_EQ(121, in_entry(*screen, *mode != 0 ? 15 : 7));
    }
    // A triangle from pixel vectors, (100, 100), (130, 100), (130, 110), and
    // a circle's polygon about where it ended, filled.
    auto screen = fresh();
    vt340::feed(*screen, drawing("W(M10)P[100,100]F(V0006)F(C[+20])"));
    EXPECT_EQ(7, at(*screen, 105, 101));
    EXPECT_EQ(0, at(*screen, 101, 105));
    EXPECT_EQ(7, at(*screen, 130, 125));
    EXPECT_EQ(7, at(*screen, 115, 110));
    // A bounded sequence's way back closes the outline: the triangle (5, 5),
    // (15, 5), (15, 10), filled.
    screen = fresh();
    vt340::feed(*screen, drawing("P[5,5]F(V(B)[+10,][,+5](E))"));
    EXPECT_EQ(7, at(*screen, 14, 8));
    EXPECT_EQ(0, at(*screen, 8, 8));
    EXPECT_EQ(drawn(*screen), drawn_in(*screen, 5, 5, 16, 11));
}

// A polygon of 700 pixel vectors: from (100, 100) right to (300, 100),
// down to (300, 200), down and left to (200, 300), left to (100, 300) and up
// to the start. Each run of moves one way is one vertex, so its far edge
// slopes: row 200 + k is filled from x 100 to 300 - k. Were each move a
// vertex, the 256 kept would end at (300, 155) and close straight back to
// the start, nothing filled below row 155.
TEST(Fill, ManyPixelVectorsARunOfThemOneVertex)
{
    const std::string moves = std::string(200, '0') + std::string(100, '6') + std::string(100, '5') +
                              std::string(100, '4') + std::string(200, '2');
    auto screen = fresh();
    vt340::feed(*screen, drawing("P[100,100]F(V" + moves + ")"));
    for (const int k : {0, 1, 50, 99, 100}) {
        SCOPED_TRACE(k);
        const int y = 200 + k;
        EXPECT_EQ(201 - k, drawn_in(*screen, 100, y, 301 - k, y + 1));
        EXPECT_EQ(201 - k, drawn_in(*screen, 0, y, vt340::screen_width, y + 1));
    }
    // 101 rows of 201 dots, then 200 down to 101.
    EXPECT_EQ(101 * 201 + 100 * 201 - 5050, drawn(*screen));
    // The same polygon by its five corners, dot for dot.
    auto corners = fresh();
    vt340::feed(*corners, drawing("P[100,100]F(V[300,100][300,200][200,300][100,300][100,100])"));
    EXPECT_TRUE(screen->pixels == corners->pixels);
}

// A fill of fewer than three different vertices draws nothing, as the
// manual says: a point, a line, or a line drawn there and back; a thin
// triangle of three does.
TEST(Fill, ThreeDifferentVerticesAtTheFewest)
{
    for (const char* outline : {"V[]", "V[+40,]", "V[+40,][200,100]", "V[+40,][-40,][+40,]", "V[][][+40,]"}) {
        SCOPED_TRACE(outline);
        auto screen = fresh();
        vt340::feed(*screen, drawing(std::string("P[200,100]F(") + outline + ")"));
        EXPECT_EQ(0, drawn(*screen));
    }
    auto screen = fresh();
    vt340::feed(*screen, drawing("P[200,100]F(V[+40,][,+1])"));
    EXPECT_EQ(7, at(*screen, 220, 100));
}

// A fill takes the last W of its command, whether the fill's own option or a
// command's within the outline, since nothing is drawn until its ")": the
// manual's white box with rounded corners is F(W(I(W)),V...C...). The
// controls are the fill's alone; the next command draws in the writing's.
TEST(Fill, TheLastWritingControlOfTheCommand)
{
    const std::string square = "[+10,][,+10][-10,][,-10]";
    struct Case {
        const char* fill;
        int entry;
    };
    const Case cases[] = {
        {"F(V", 7},           {"F(W(I2),V", 2},       {"F(W(I2)V", 2},
        {"F(V(W(I3))", 3},    {"F(W(I2)V(W(I3))", 3}, {"F(V(W(I3))[]W(I2)V", 2},
        {"F(W(I2)W(I1)V", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill);
        auto screen = fresh();
        vt340::feed(*screen, drawing(std::string("W(I7)P[50,60]") + c.fill + square + ")P[100,100]V[+5,]"));
        EXPECT_EQ(121, drawn_in(*screen, 50, 60, 61, 71));
        for (const auto& [x, y] : {std::pair{50, 60}, {55, 65}, {60, 70}})
            EXPECT_EQ(c.entry, at(*screen, x, y)) << x << "," << y;
        EXPECT_EQ(7, at(*screen, 103, 100)) << "the fill's controls outlast it";
    }
}

// A fill shaded with a character is the character's tiles over its inside,
// dot for dot as a band shaded with it: the manual's pie segment filled with
// Xs, F(W(S"X"),V...C...).
TEST(Fill, ShadedWithACharacterAsABandIs)
{
    auto band = fresh();
    vt340::feed(*band, drawing("W(I2)P[0,0]V(W(S'X'))(B)[+90,][,+59][-90,](E)"));
    for (const char* fill : {"F(W(S'X'),V", "F(W(S'X')V", "F(V(W(S'X'))"}) {
        SCOPED_TRACE(fill);
        auto screen = fresh();
        vt340::feed(*screen, drawing(std::string("W(I2)P[0,0]") + fill + "[+90,][,+59][-90,][,-59])"));
        EXPECT_LT(drawn(*screen), 91 * 60 / 2) << "solid, not the character's dots";
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x <= 90; ++x)
                ASSERT_EQ(at(*band, x, y), at(*screen, x, y)) << "at (" << x << ", " << y << ")";
        EXPECT_EQ(drawn(*band), drawn(*screen));
    }
}

TEST(Writing, PatternsMasksAndNegative)
{
    // Eight pixels of a line from (10, 10), 1 for each one written.
    const struct {
        const char* controls;
        const char* dots;  // x 10 to 17, 7 the writing colour, 3 the background, . untouched
    } cases[] = {
        {"W(P10(M2))", "77..77.."}, {"W(P2)", "7777...."},   {"W(P4)", "7.7.7.7."}, {"W(P2N1)", "....7777"},
        {"W(P110)", "77.77.77"},    {"W(P2,R)", "77773333"}, {"W(F1)", "11111111"}, {"W(P10(M3))", "777...77"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.controls);
        auto screen = fresh();
        vt340::feed(*screen, drawing(std::string("S(I3)") + c.controls + "P[10,10]V[+7,]"));
        const std::string dots = c.dots;
        for (std::size_t i = 0; i < 8; ++i) {
            const int expected = dots[i] == '.' ? 0 : dots[i] - '0';
            EXPECT_EQ(expected, at(*screen, 10 + static_cast<int>(i), 10)) << i;
        }
    }
}

// The line pattern starts again at its first dot with each command letter,
// as the manual says: W(P2) is four dots and four gaps, so a second V from
// (15, 10) draws 7777.. over the first's last dot, as a first would.
TEST(Writing, PatternStartsAgainAtEachCommandLetter)
{
    const struct {
        const char* lines;
        const char* dots;  // x 10 to 20
    } cases[] = {
        {"V[+5,]", "7777......."},
        {"V[+5,]V[+5,]", "7777.7777.."},
        {"V[+5,]W(I7)V[+5,]", "7777.7777.."},
        {"V[+5,]P[15,10]V[+5,]", "7777.7777.."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        auto screen = fresh();
        vt340::feed(*screen, drawing(std::string("W(P2)P[10,10]") + c.lines));
        const std::string dots = c.dots;
        for (std::size_t i = 0; i < dots.size(); ++i)
            EXPECT_EQ(dots[i] == '.' ? 0 : 7, at(*screen, 10 + static_cast<int>(i), 10)) << i;
    }
}

TEST(Writing, PlaneMaskKeepsTheOtherPlanes)
{
    auto screen = fresh();
    // Entry 1 written, then 6 (0110) through the mask 0010: 1 becomes 0011.
    vt340::feed(*screen, drawing("W(I1)P[5,5]V[]W(F2I6)V[]"));
    EXPECT_EQ(3, at(*screen, 5, 5));
}

TEST(Position, PixelVectorsAndTheirMultiplier)
{
    auto screen = fresh();
    // 0 is right, then counter-clockwise by eighths; each W(M) pixels long.
    vt340::feed(*screen, drawing("P[100,100]V00W(M5)V2P4V[]"));
    EXPECT_EQ(7, at(*screen, 102, 100));
    EXPECT_EQ(7, at(*screen, 102, 95));
    EXPECT_EQ(0, at(*screen, 102, 94));
    EXPECT_EQ(7, at(*screen, 97, 95));
    EXPECT_EQ(3 + 5 + 1, drawn(*screen));
}

TEST(Macrograph, StoredThenDrawnThenCleared)
{
    auto screen = fresh();
    vt340::feed(*screen, drawing("@:A P[10,10]V[+5,] @;"));
    EXPECT_EQ(0, drawn(*screen)) << "defined, not drawn";
    vt340::feed(*screen, drawing("@a"));
    EXPECT_EQ(6, drawn(*screen));
    vt340::feed(*screen, drawing("W(I2)@A"));
    EXPECT_EQ(6, in_entry(*screen, 2));
    vt340::feed(*screen, drawing("S(E)@.@A"));
    EXPECT_EQ(0, drawn(*screen));
    // A body that invokes itself ends.
    vt340::feed(*screen, drawing("@:B P[20,20]V[+1,]@B @;@B"));
    EXPECT_EQ(2, drawn(*screen));
}

TEST(ScreenCommand, AddressingScalesCoordinates)
{
    auto screen = fresh();
    // The picture as 1600x960 units: (200, 200) is pixel (100, 100), and a
    // relative step of 20 units is 10 pixels.
    vt340::feed(*screen, drawing("S(A[0,0][1599,959])P[200,200]V[]P[+20,]V[]"));
    EXPECT_EQ(7, at(*screen, 100, 100));
    EXPECT_EQ(7, at(*screen, 110, 100));
    EXPECT_EQ(2, drawn(*screen));
}

TEST(ScreenCommand, ColourMapLoadedInRgbAndLetters)
{
    auto screen = fresh();
    // RGB in per cent, and a colour letter.
    vt340::feed(*screen, drawing("S(M2(R0G100B0)3(W))"));
    EXPECT_EQ((vt340::Rgb{0, 255, 0}), screen->colours[2]);
    EXPECT_EQ((vt340::Rgb{255, 255, 255}), screen->colours[3]);
    EXPECT_EQ(vt340::Rows({0, vt340::screen_height}), vt340::take_changes(*screen));
}

// S(M n(H h L l S s)) in the usual hues, 0 red, 120 green, 240 blue, as the
// VT340 shows merry-clr's S(M3(H150L50S100)): not in DEC's hues of sixel,
// where 150 is an orange. Each colour worked out by hand: the brightest
// channel L(1 + S) below L 50, L + S - LS from there, the dimmest 2L less it,
// the middle one between them as far as the hue stands from its sextant's
// start.
TEST(ScreenCommand, ColourMapInHlsInTheUsualHues)
{
    const struct {
        const char* hls;
        vt340::Rgb rgb;
    } cases[] = {
        {"H0L50S100", {255, 0, 0}},       {"H120L50S100", {0, 255, 0}}, {"H240L50S100", {0, 0, 255}},
        {"H150L50S100", {0, 255, 128}},  // half way from green to cyan: merry-clr's entry 3
        {"H30L50S60", {204, 128, 51}},   // 80 and 20 per cent, green half way up
        {"H300L40S100", {204, 0, 204}},  // magenta, 80 per cent
        {"H210L75S100", {128, 191, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hls);
        auto screen = fresh();
        vt340::feed(*screen, drawing(std::string("S(M1(") + c.hls + "))"));
        EXPECT_EQ(c.rgb, screen->colours[1]);
        EXPECT_EQ(vt340::Rows({0, vt340::screen_height}), vt340::take_changes(*screen));
    }
}

TEST(ScreenCommand, TimeDelayForTheCallerToWait)
{
    auto screen = fresh();
    vt340::feed(*screen, drawing("S(T60)S(T30)"));
    EXPECT_EQ(1500, vt340::take_delay(*screen));
    EXPECT_EQ(0, vt340::take_delay(*screen));
}

TEST(Curve, OpenThroughItsInnerPoints)
{
    auto screen = fresh();
    // Four points in a row, x 100 to 160: the first and the last only bend
    // its ends, so the curve runs from x 120 to 140.
    vt340::feed(*screen, drawing("P[100,100]C(S)[+20,+0][+20,+0][+20,+0](E)"));
    EXPECT_EQ(21, drawn(*screen));
    EXPECT_EQ(21, drawn_in(*screen, 120, 100, 141, 101));
}

// S(M n(R..G..B..)) in per cent, each to the nearest of 255 steps (p x 2.55,
// worked out by hand): neither cut down nor rounded up a step.
TEST(ScreenCommand, RgbPerCentToTheNearestStep)
{
    const struct {
        int percent;
        int step;
    } cases[] = {
        {0, 0},    {1, 3},    {2, 5},    {13, 33},  {20, 51},  {26, 66},  {33, 84},  {46, 117},
        {49, 125}, {51, 130}, {60, 153}, {67, 171}, {80, 204}, {98, 250}, {99, 252}, {100, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        auto screen = fresh();
        const std::string p = std::to_string(c.percent);
        // Each channel once with the others at their ends, so that a channel
        // taken for another shows.
        std::string load = "S(M1(R" + p;
        load += "G0B100)2(R100G" + p;
        load += "B0)3(R0G100B" + p;
        load += "))";
        vt340::feed(*screen, drawing(load));
        const auto step = static_cast<std::uint8_t>(c.step);
        EXPECT_EQ((vt340::Rgb{step, 0, 255}), screen->colours[1]);
        EXPECT_EQ((vt340::Rgb{255, step, 0}), screen->colours[2]);
        EXPECT_EQ((vt340::Rgb{0, 255, step}), screen->colours[3]);
    }
}

// A colour letter selects the entry nearest to its colour (D black, R red,
// G green, B blue, C cyan, Y yellow, M magenta, W white, at full intensity)
// by the sum of the squared differences of red, green and blue; of entries
// equally near, the first. The manual says only "closest"; the first of
// equals is the model's rule (vt340/regis.cpp, docs/emulator.md). Distances
// below worked out by hand.
TEST(Writing, ColourLetterTakesTheNearestEntryTheFirstOfEquals)
{
    const struct {
        const char* what;
        const char* map;  // S(M...) loaded first over the factory map
        const char* control;
        int entry;
    } cases[] = {
        // Entry 9 made entry 2's red (204,33,33): both 4779 from red.
        {"a copy after the entry", "9(R80G13B13)", "W(I(R))", 2},
        // Entry 1 made the same red: 1 and 2 equal, 1 first.
        {"a copy before the entry", "1(R80G13B13)", "W(I(R))", 1},
        {"in either case", "1(R80G13B13)", "W(I(r))", 1},
        // Entry 0 (51,0,0) and entry 3 (0,51,0), both 2601 from black; entry
        // 8, grey 66, is 13068.
        {"two colours equally near", "0(R20G0B0)3(R0G20B0)", "W(I(D))", 0},
        // Entries 5 and 12 white, 0 from white; 15 (204 grey) 7803.
        {"two whites", "5(R100G100B100)12(R100G100B100)", "W(I(W))", 5},
        // Entry 1 (255,255,102): 153 from white in one channel, 23409
        // squared; entry 15 is 51 off in three, 153 in all but 7803 squared.
        {"squares, not plain differences", "1(R100G100B40)", "W(I(W))", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = fresh();
        vt340::feed(*screen, drawing(std::string("S(M") + c.map + ")" + c.control + "P[1,1]V[]"));
        EXPECT_EQ(c.entry, at(*screen, 1, 1)) << "drawn in";
        // The screen's background by letter takes the same entry.
        std::string background = c.control;
        background[0] = 'S';
        vt340::feed(*screen, drawing(background + "S(E)"));
        EXPECT_EQ(c.entry, at(*screen, 400, 240)) << "erased in";
    }
}

// --- ReGIS's tokens and option frames ------------------------------------------

TEST(RegisTokens, DoubledQuoteIsOneCharacterOfTheString)
{
    // Two of a string's quote characters are one character of it; the other
    // quote character is an ordinary one. Each pair draws the same text, and
    // three characters move the active position three cells of 9 on.
    const struct {
        const char* doubled;
        const char* plain;
    } cases[] = {
        {R"(T"a""b")", R"(T'a"b')"},
        {"T'it''s'", R"(T"it's")"},
        {"T''''''", R"(T"''")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doubled);
        auto doubled = fresh();
        auto plain = fresh();
        vt340::feed(*doubled, drawing(std::string("P[100,100]") + c.doubled + "W(I2)V[]"));
        vt340::feed(*plain, drawing(std::string("P[100,100]") + c.plain + "W(I2)V[]"));
        EXPECT_GT(drawn(*doubled), 1);
        EXPECT_TRUE(doubled->pixels == plain->pixels);
    }
    auto screen = fresh();
    vt340::feed(*screen, drawing("P[100,100]T'a''b'W(I2)V[]"));
    EXPECT_EQ(2, at(*screen, 100 + 3 * 9, 100));
}

TEST(RegisTokens, ElementsBrokenAcrossFeeds)
{
    // Each element may end in a later feed than it began: a value, nested
    // options, a coordinate, a doubled quote, a macrograph's body and its
    // invocation, a shading character. Fed in two pieces, split anywhere,
    // the picture and the colour map are the whole drawing's.
    const std::string bytes =
        drawing("W(P(M2)1100)P[110,100]V[+0,+20]W(P1)@:A V[+10,]@;W(I2)P[100,50]@AS(M3(R100G0B0))W(I3)T(S1)'a''b'"
                "P[300,300]V(W(S'#'))[+20,+10]");
    auto whole = fresh();
    vt340::feed(*whole, bytes);
    // The pattern 1100, each dot 2 pixels long: 4 pixels drawn, 4 not.
    EXPECT_EQ(7, at(*whole, 110, 103));
    EXPECT_EQ(0, at(*whole, 110, 104));
    EXPECT_EQ(7, at(*whole, 110, 108));
    EXPECT_EQ(12, in_entry(*whole, 7));
    EXPECT_EQ(11, in_entry(*whole, 2)) << "the macrograph's line from (100, 50)";
    EXPECT_EQ((vt340::Rgb{255, 0, 0}), whole->colours[3]);
    for (std::size_t split = 1; split < bytes.size(); ++split) {
        SCOPED_TRACE(bytes.substr(0, split));
        auto pieces = fresh();
        vt340::feed(*pieces, bytes.substr(0, split));
        vt340::feed(*pieces, bytes.substr(split));
        ASSERT_TRUE(pieces->pixels == whole->pixels);
        ASSERT_EQ(whole->colours, pieces->colours);
    }
}

TEST(RegisOptions, FramesToTheirLimitThenAGroupPassedOver)
{
    // The VT340 keeps 8 parentheses open at once; a group opened beyond them
    // is passed over whole, its own parentheses counted, and the options
    // after it are read at the depth they stand at; eight deep, a string's
    // parentheses are its characters. Here W's I3 comes after seven more
    // levels and what stands inside them: the line is drawn in entry 3.
    const struct {
        const char* name;
        std::string options;
    } cases[] = {
        {"eight open", "W(I2" + std::string(7, '(') + "I5" + std::string(7, ')') + "I3)"},
        {"a string eight deep, its parentheses its own",
         "W(I2" + std::string(7, '(') + "')'" + std::string(7, ')') + "I3)"},
        {"a ninth passed over", "W(I2" + std::string(7, '(') + "(I5(I6)I4)" + std::string(7, ')') + "I3)"},
        {"a ninth left open", "W(I2" + std::string(7, '(') + "(I5(I6)I4" + std::string(8, ')') + "I3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = fresh();
        vt340::feed(*screen, drawing(c.options + "P[100,100]V[+10,]"));
        EXPECT_EQ(11, in_entry(*screen, 3));
        EXPECT_EQ(11, drawn(*screen));
    }
}

// --- Drawing work bounded by the bytes sent ------------------------------------

TEST(Work, MacrographFloodStopsAndIsReported)
{
    // Four macrographs, each invoking the next 500 times, the last a fill of
    // the whole screen, then 50 invocations of the first: 3 KB that ask for
    // 50 * 500^3 fills, hours of drawing. The screen draws what the bytes
    // allow, stops, says so once, and draws the next command again.
    std::string bytes = "@:DF(V[0,0][799,0][799,479][0,479])@;";
    for (const char* level : {"@:C", "@:B", "@:A"}) {
        bytes += level;
        for (int i = 0; i < 500; ++i)
            bytes += std::string("@") + static_cast<char>(level[2] + 1);
        bytes += "@;";
    }
    for (int i = 0; i < 50; ++i)
        bytes += "@A";
    auto screen = fresh();
    const auto start = std::chrono::steady_clock::now();
    vt340::feed(*screen, drawing(bytes));
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(spent.count(), 30.0);
    EXPECT_EQ(long{screen_width} * screen_height, in_entry(*screen, 7)) << "filled before it stopped";
    EXPECT_TRUE(vt340::take_overrun(*screen));
    EXPECT_FALSE(vt340::take_overrun(*screen)) << "said once";
    vt340::feed(*screen, drawing("W(I2)P[10,10]V[+5,]"));
    EXPECT_EQ(6, in_entry(*screen, 2));
    EXPECT_FALSE(vt340::take_overrun(*screen));
}

TEST(Work, TheShowNeverOverruns)
{
    // The show, as tubeshow writes it, is a real drawing: every figure of it
    // is drawn, and no write of it is said to have stopped a command.
    auto screen = fresh();
    int writes = 0;
    for (const auto& step : play::scene_steps()) {
        if (step.kind != play::Step::write)
            continue;
        vt340::feed(*screen, step.bytes);
        ++writes;
        ASSERT_FALSE(vt340::take_overrun(*screen)) << "write " << writes << ": " << step.bytes;
    }
    EXPECT_EQ(1668, writes);
}
