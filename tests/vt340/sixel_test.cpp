// Sixel as the VT340 takes it: images handed to hook, put and unhook as the
// parser hands them, and a few whole strings through feed. Each expectation
// follows from the geometry written in the test: a dot is one pixel wide and
// `aspect` pixels high, a band six dots, a text line 20 pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "parser.hpp"
#include "screen.hpp"
#include "sixel.hpp"
#include "state.hpp"

using vt340::screen_height;
using vt340::screen_width;

namespace {

const std::string ESC = "\x1b";
const std::string ST = ESC + "\\";

std::unique_ptr<vt340::Screen> fresh()
{
    return std::make_unique<vt340::Screen>();
}

// A screen whose every pixel is in `entry`, to see what an image leaves.
std::unique_ptr<vt340::Screen> painted(std::uint8_t entry)
{
    auto screen = fresh();
    std::fill(screen->pixels.begin(), screen->pixels.end(), entry);
    return screen;
}

int at(const vt340::Screen& screen, int x, int y)
{
    return screen.pixels[static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)];
}

// The first row of column x in `entry` and the row after its last, or
// {-1, -1} where none is.
std::pair<int, int> run_in_column(const vt340::Screen& screen, int x, int entry)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < screen_height; ++y) {
        if (at(screen, x, y) != entry)
            continue;
        if (first < 0)
            first = y;
        last = y + 1;
    }
    return {first, last};
}

// The introducer's parameters as the parser collects them: "P1;P2;P3".
vt340::parser::Collected parameters(std::string_view text)
{
    vt340::parser::Collected c;
    for (const char ch : text) {
        if (ch == ';') {
            c.count = std::max(c.count, 1) + 1;
        } else {
            c.count = std::max(c.count, 1);
            int& p = c.parameters[static_cast<std::size_t>(c.count - 1)];
            p = p * 10 + (ch - '0');
        }
    }
    return c;
}

// One image: its introducer's parameters and its data, handed over as the
// parser hands them.
void image(vt340::Screen& screen, std::string_view introducer, std::string_view data)
{
    vt340::sixel::hook(screen, parameters(introducer));
    for (const char c : data)
        vt340::sixel::put(screen, static_cast<unsigned char>(c));
    vt340::sixel::unhook(screen);
}

// How many pixels of the rectangle [x0, x1) x [y0, y1) are in entry 7, the
// text's.
long text_in(const vt340::Screen& screen, int x0, int y0, int x1, int y1)
{
    long n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += at(screen, x, y) == 7 ? 1 : 0;
    return n;
}

// The picture from the start of pixel row y.
auto row(const vt340::Screen& screen, int y)
{
    return screen.pixels.begin() + static_cast<std::ptrdiff_t>(y) * screen_width;
}

// The text cursor put at (row, column), counted from 0.
void place(vt340::Screen& screen, int row, int column)
{
    vt340::feed(screen, ESC + "[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H");
}

const vt340::Cursor& cursor(const vt340::Screen& screen)
{
    return screen.state->text.cursor;
}

}  // namespace

TEST(SixelAspect, ChosenByP1)
{
    // The VT340's table: none, 0, 1, 5, 6 2:1; 2 5:1; 3, 4 3:1; 7, 8, 9 and
    // every other value 1:1. A full sixel is a band of six dots.
    const struct {
        const char* p1;
        int band;
    } cases[] = {
        {"", 12},  {"0", 12}, {"1", 12}, {"2", 30}, {"3", 18}, {"4", 18}, {"5", 12},
        {"6", 12}, {"7", 6},  {"8", 6},  {"9", 6},  {"10", 6}, {"11", 6}, {"99", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p1);
        auto screen = fresh();
        image(*screen, std::string(c.p1) + ";1", "~");
        EXPECT_EQ((std::pair{0, c.band}), run_in_column(*screen, 0, 15));
    }
}

TEST(SixelAspect, FromRasterAttributesRoundedUp)
{
    // Pan/Pad rounded up, never below 1; Pad 0 or left out, or no ratio at
    // all, leaves P1's 2:1.
    const struct {
        const char* ratio;
        int aspect;
    } cases[] = {
        {"3;2", 2}, {"7;4", 2}, {"37;4", 10}, {"1;3", 1}, {"0;1", 1}, {";1", 1},
        {"5;0", 2}, {"5", 2},   {"", 2},      {"2;1", 2}, {"4;1", 4}, {"9;2", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        auto screen = fresh();
        image(*screen, "0;1", std::string("\"") + c.ratio + "~");
        EXPECT_EQ((std::pair{0, 6 * c.aspect}), run_in_column(*screen, 0, 15));
    }
}

TEST(SixelAspect, RasterAttributesMidImageForWhatFollows)
{
    // At 1:1 a band and a graphics new line of six pixels; then 3:1, whose
    // band is 18 pixels below it.
    auto screen = fresh();
    image(*screen, "9;1", "~-\"3;1~");
    EXPECT_EQ((std::pair{0, 24}), run_in_column(*screen, 0, 15));
}

TEST(SixelBackground, FilledInEntryZeroOverTheRasterArea)
{
    // On a screen all in entry 7: the rectangle [x0, x1) x [y0, y1) that
    // the background takes, in entry 0. The data draw nothing themselves.
    const struct {
        const char* what;
        const char* introducer;
        int row, column;  // of the text cursor
        const char* data;
        int x0, y0, x1, y1;
    } cases[] = {
        {"P2 0, its width and height", "0;0", 0, 0, "\"1;1;80;40?", 0, 0, 80, 40},
        {"P2 2 as 0", "0;2", 0, 0, "\"1;1;80;40?", 0, 0, 80, 40},
        {"P2 left out as 0", "", 1, 2, "\"1;1;80;40?", 20, 20, 100, 60},
        {"P2 1: nothing", "0;1", 0, 0, "\"1;1;80;40?", 0, 0, 0, 0},
        {"no raster attributes: to the bottom-right corner", "", 20, 70, "?", 700, 400, 800, 480},
        {"no data at all: the same", "", 20, 70, "", 700, 400, 800, 480},
        {"raster attributes at the very end count for nothing", "", 20, 70, "\"1;1;10;10", 700, 400, 800, 480},
        {"the last that something followed", "", 0, 0, R"("1;1;30;10"1;1;50;20"1;1;70;30)", 0, 0, 50, 20},
        {"a width left out taken from the one before", "", 0, 0, "\"1;1;30;10\"1;1;;20?", 0, 0, 30, 20},
        {"a height of 0 to the bottom", "", 0, 0, "\"1;1;30;0?", 0, 0, 30, 480},
        {"a width of 0 to the right edge", "", 0, 0, "\"1;1;0;10?", 0, 0, 800, 10},
        {"at the band of the first sixel, after new lines", "9", 0, 0, "\"1;1;30;10--?", 0, 12, 30, 22},
        {"wider than the screen, cut at its edge", "", 0, 75, "\"1;1;900;10?", 750, 0, 800, 10},
        {"stopping at the screen's bottom", "9", 23, 0, "\"1;1;30;100?", 0, 460, 30, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = painted(7);
        place(*screen, c.row, c.column);
        image(*screen, c.introducer, c.data);
        long wrong = 0;
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                wrong += at(*screen, x, y) != (inside ? 0 : 7) ? 1 : 0;
            }
        EXPECT_EQ(0, wrong);
    }
}

TEST(SixelBackground, FilledBeforeTheFirstSixelDrawsOverIt)
{
    // The background comes first: the sixel stands on it, in entry 15.
    auto screen = painted(7);
    image(*screen, "9", "\"1;1;20;20!5~");
    EXPECT_EQ(15, at(*screen, 4, 5));
    EXPECT_EQ(0, at(*screen, 5, 5));
    EXPECT_EQ(0, at(*screen, 4, 6));
    EXPECT_EQ(7, at(*screen, 20, 5));
}

TEST(SixelBackground, LinesScrolledInTakeItAcrossItsWidth)
{
    // The screen reversed, so that its own erase is entry 7: from row 23 at
    // 1:1, a background 30 wide and 6 high, and five bands, which scroll the
    // screen a line. The line that came in is entry 0 across the 30 columns,
    // entry 7 beyond them; with P2 1 it is entry 7 throughout.
    for (const char* introducer : {"9;0", "9;1"}) {
        SCOPED_TRACE(introducer);
        auto screen = fresh();
        vt340::feed(*screen, "\x1b[?5h\x1b[24;1H");
        image(*screen, introducer, "\"1;1;30;6?-?-?-?-?");
        EXPECT_EQ(introducer[2] == '0' ? 0 : 7, at(*screen, 29, 479));
        EXPECT_EQ(7, at(*screen, 30, 479));
        EXPECT_EQ(7, at(*screen, 30, 440));
    }
}

TEST(SixelColour, DefinitionsTakeEntriesInTheirOrder)
{
    // The first colour defined goes to entry 1, the next to 2, whatever
    // their numbers; a number names its definition, and the sixel is drawn in
    // that definition's entry.
    auto screen = fresh();
    const vt340::ColourMap factory = vt340::vt340_colour_map();
    image(*screen, "9;1", "#5;2;100;0;0#9;2;0;100;0#5~#9~");
    EXPECT_EQ((vt340::Rgb{255, 0, 0}), screen->colours[1]);
    EXPECT_EQ((vt340::Rgb{0, 255, 0}), screen->colours[2]);
    EXPECT_EQ(factory[5], screen->colours[5]);
    EXPECT_EQ(factory[9], screen->colours[9]);
    EXPECT_EQ(1, at(*screen, 0, 0));
    EXPECT_EQ(2, at(*screen, 1, 0));
}

TEST(SixelColour, SixteenthDefinitionIsTheBackground)
{
    // Numbers 20 to 36, red 0 to 16 per cent: the fifteenth defined is entry
    // 15, the sixteenth entry 0, the seventeenth entry 1 again.
    auto screen = fresh();
    std::string data;
    for (int i = 0; i < 17; ++i)
        data.append("#").append(std::to_string(20 + i)).append(";2;").append(std::to_string(i)).append(";0;0");
    image(*screen, "9;1", data + "?");
    const auto red = [](int percent) { return static_cast<std::uint8_t>((percent * 255 + 50) / 100); };
    EXPECT_EQ(red(14), screen->colours[15].r);
    EXPECT_EQ(red(15), screen->colours[0].r);
    EXPECT_EQ(red(16), screen->colours[1].r);
    EXPECT_EQ(red(1), screen->colours[2].r);
}

TEST(SixelColour, SelectionWithoutDefinition)
{
    const struct {
        const char* what;
        const char* data;
        int entry;
    } cases[] = {
        {"none yet: entry 15", "~", 15},
        {"a number not defined: its own entry", "#4~", 4},
        {"a number beyond 15: its entry modulo 16", "#20~", 4},
        {"# without a number: entry 0", "#~", 0},
        {"an unknown colour system selects and defines nothing", "#3;3;100;100;100~", 3},
        {"a number defined again keeps its entry", "#3;2;100;0;0#4;2;0;0;0#3;2;0;0;100#3~", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = painted(7);
        image(*screen, "9;1", c.data);
        EXPECT_EQ(c.entry, at(*screen, 0, 0));
    }
}

TEST(SixelColour, ValuesClampedLeftOutAndExtra)
{
    // HLS in DEC's hues: 0 blue, 120 red, 240 green. Each value above its
    // greatest is taken as it; one left out or empty is 0; one beyond Pz is
    // passed over; spaces and line ends inside the command mean nothing.
    const struct {
        const char* what;
        const char* data;
        vt340::Rgb colour;
    } cases[] = {
        {"RGB", "#1;2;100;50;0", {255, 128, 0}},
        {"RGB above 100", "#1;2;200;0;0", {255, 0, 0}},
        {"RGB left out", "#1;2;100", {255, 0, 0}},
        {"RGB empty", "#1;2;;;100", {0, 0, 255}},
        {"RGB with a value beyond Pz", "#1;2;0;100;0;55", {0, 255, 0}},
        {"HLS blue", "#1;1;0;50;100", {0, 0, 255}},
        {"HLS red", "#1;1;120;50;100", {255, 0, 0}},
        {"HLS green", "#1;1;240;50;100", {0, 255, 0}},
        {"HLS hue above 360, as 360", "#1;1;400;50;100", {0, 0, 255}},
        {"HLS lightness above 100, white", "#1;1;0;150;100", {255, 255, 255}},
        {"spaces and line ends inside", "#4 ;2; 100;\r\n0;0", {255, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = fresh();
        image(*screen, "9;1", std::string(c.data) + "~");
        EXPECT_EQ(c.colour, screen->colours[1]);
        EXPECT_EQ(1, at(*screen, 0, 0));
    }
}

TEST(SixelColour, RedefinitionRecoloursTheWholePicture)
{
    // Text in entry 7 is drawn by the text screen; an image whose seventh
    // definition is white makes it white, and every row is said to change.
    auto screen = fresh();
    vt340::feed(*screen, "A");
    vt340::take_changes(*screen);
    image(*screen, "9;1", "#1;2;0;0;0#2;2;0;0;0#3;2;0;0;0#4;2;0;0;0#5;2;0;0;0#6;2;0;0;0#7;2;100;100;100?");
    EXPECT_EQ((vt340::Rgb{255, 255, 255}), screen->colours[7]);
    EXPECT_EQ((vt340::Rows{0, screen_height}), vt340::take_changes(*screen));
}

TEST(SixelRepeat, CountsAndWhatCancelsThem)
{
    // From the left edge, on row 0: the columns [0, width) in `entry`, the
    // next column untouched.
    const struct {
        const char* what;
        const char* data;
        int width;
        int entry;
    } cases[] = {
        {"three", "!3~", 3, 15},
        {"then one more", "!3~~", 4, 15},
        {"no count: once", "!~", 1, 15},
        {"count 0: once", "!0~", 1, 15},
        {"a command between cancels the repeat", "!3#2~", 1, 2},
        {"a carriage return between cancels it", "!3$~", 1, 15},
        {"a space between changes nothing", "!3 ~", 3, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = painted(7);
        image(*screen, "9;1", c.data);
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ(c.entry, at(*screen, x, 0)) << x;
        EXPECT_EQ(7, at(*screen, c.width, 0));
    }
}

TEST(SixelRepeat, CutAtTheRightEdge)
{
    // From column 79 (x 790), a thousand columns: ten drawn, none wrapped
    // onto the left of the row or onto the next; and the edge stays the
    // limit for the sixels after.
    auto screen = painted(7);
    place(*screen, 0, 79);
    image(*screen, "9;1", "!1000~~~");
    EXPECT_EQ(15, at(*screen, 790, 0));
    EXPECT_EQ(15, at(*screen, 799, 5));
    EXPECT_EQ(7, at(*screen, 789, 0));
    EXPECT_EQ(7, at(*screen, 0, 0));
    EXPECT_EQ(7, at(*screen, 0, 6));
}

TEST(SixelPosition, CarriageReturnAndNewLineToTheLeftEdge)
{
    // Started at column 5 (x 50) of row 1 (y 20), at 1:1.
    auto screen = painted(7);
    place(*screen, 1, 5);
    image(*screen, "9;1", "~~$#2~-#3~");
    EXPECT_EQ(2, at(*screen, 50, 20));  // overprinted after $
    EXPECT_EQ(15, at(*screen, 51, 20));
    EXPECT_EQ(3, at(*screen, 50, 26));  // the next band, from the left edge again
    EXPECT_EQ(7, at(*screen, 51, 26));
    EXPECT_EQ(7, at(*screen, 49, 20));
}

TEST(SixelPosition, DotsAndTheirRows)
{
    // The lowest bit is the top dot: 'A' (2) the second, 'P' (17) the first
    // and fifth; at 2:1 each two rows.
    auto screen = painted(7);
    image(*screen, "0;1", "AP");
    EXPECT_EQ((std::pair{2, 4}), run_in_column(*screen, 0, 15));
    EXPECT_EQ(15, at(*screen, 1, 0));
    EXPECT_EQ(15, at(*screen, 1, 9));
    EXPECT_EQ(7, at(*screen, 1, 2));
    EXPECT_EQ(7, at(*screen, 1, 10));
}

TEST(SixelCursor, OnTheLineOfTheLastBandsTop)
{
    // Started at row 2 (y 40), column 7, at 1:1: bands at 40, 46, 52, 58, 64.
    const struct {
        const char* what;
        const char* data;
        int row;
    } cases[] = {
        {"five bands: the fifth's top at 64", "~-~-~-~-~", 3},
        {"four bands: the fourth's at 58", "~-~-~-~", 2},
        {"four and a new line: the next band's, drawn or not", "~-~-~-~-", 3},
        {"new lines alone move it", "-----", 3},
        {"nothing", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = fresh();
        place(*screen, 2, 7);
        image(*screen, "9;1", c.data);
        EXPECT_EQ(c.row, cursor(*screen).row);
        EXPECT_EQ(7, cursor(*screen).column);
    }
}

TEST(SixelScrolling, PastTheBottomByWholeLines)
{
    // From row 23 at 1:1: the fourth band (478 to 484) passes the bottom, so
    // the screen goes up a line first; the first three bands end at 440 to
    // 458, the fourth below them, and the text cursor on its line, 22.
    auto screen = fresh();
    vt340::feed(*screen, ESC + "[2;1HA" + ESC + "[24;1H");
    image(*screen, "9;1", "~-~-~-~");
    EXPECT_EQ((std::pair{440, 464}), run_in_column(*screen, 0, 15));
    EXPECT_EQ(22, cursor(*screen).row);
    EXPECT_NE(0, text_in(*screen, 0, 0, 10, 20));  // the A, a line up
}

TEST(SixelScrolling, OneLineMoreFromFourToOne)
{
    // At 5:1 a band is 30 pixels: from row 21 (420), the second band (450 to
    // 480) fits, but from 4:1 on the VT340 wants the line below it too, so
    // the screen scrolls a line. At 2:1 four bands to 468 scroll nothing.
    auto screen = fresh();
    place(*screen, 21, 0);
    image(*screen, "2;1", "~-~");
    EXPECT_EQ((std::pair{400, 460}), run_in_column(*screen, 0, 15));
    EXPECT_EQ(21, cursor(*screen).row);

    auto at_two = fresh();
    place(*at_two, 21, 0);
    image(*at_two, "0;1", "~-~-~-~");
    EXPECT_EQ((std::pair{420, 468}), run_in_column(*at_two, 0, 15));
}

TEST(SixelScrolling, InsideTheScrollingRegion)
{
    // DECSTBM 5 to 10 (rows 4 to 9, pixels 80 to 200), cursor on row 9 (180):
    // seven bands at 1:1, 42 pixels, need two lines more, and the region
    // alone goes up by them. The A on row 8 goes to row 6; above and below
    // the region nothing moves.
    auto screen = fresh();
    vt340::feed(*screen, ESC + "[2;1HC" + ESC + "[9;11HA" + ESC + "[13;1HB" + ESC + "[5;10r" + ESC + "[10;1H");
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): a copy, which the image leaves as it was
    const vt340::Screen before = *screen;
    image(*screen, "9;1", "~-~-~-~-~-~-~");
    EXPECT_EQ((std::pair{140, 182}), run_in_column(*screen, 0, 15));
    EXPECT_TRUE(std::equal(row(before, 160), row(before, 180), row(*screen, 120)));
    EXPECT_TRUE(std::equal(row(before, 200), before.pixels.end(), row(*screen, 200)));
    EXPECT_TRUE(std::equal(before.pixels.begin(), row(before, 80), screen->pixels.begin()));
    EXPECT_EQ(8, cursor(*screen).row);
}

TEST(SixelScrolling, BelowTheRegionNothingScrolls)
{
    // The cursor below the scrolling region: the image is cut at the
    // screen's bottom, as a line feed there moves nothing.
    auto screen = fresh();
    vt340::feed(*screen, ESC + "[1;10r" + ESC + "[24;1H");
    image(*screen, "9;1", "~-~-~-~-~");
    EXPECT_EQ((std::pair{460, 480}), run_in_column(*screen, 0, 15));
    EXPECT_EQ(23, cursor(*screen).row);
}

TEST(SixelDisplayMode, TopLeftNoScrollingCursorLeftAlone)
{
    // DECSDM set: the image starts at the top-left whatever the cursor; a
    // new line that would begin a band below the screen is not gone to, so
    // the last sixel lands on the last band, 474 to 480; the cursor stays.
    auto screen = fresh();
    vt340::feed(*screen, ESC + "[?80h" + ESC + "[10;20H");
    std::string data = "~";
    data += std::string(100, '-');
    data += "#2~";
    image(*screen, "9;1", data);
    EXPECT_EQ((std::pair{0, 6}), run_in_column(*screen, 0, 15));
    EXPECT_EQ((std::pair{474, 480}), run_in_column(*screen, 0, 2));
    EXPECT_EQ(9, cursor(*screen).row);
    EXPECT_EQ(19, cursor(*screen).column);

    vt340::feed(*screen, ESC + "[?80l");  // reset: from the cursor again
    image(*screen, "9;1", "#3~");
    EXPECT_EQ(3, at(*screen, 190, 180));

    vt340::feed(*screen, ESC + "[?80h" + ESC + "c" + ESC + "[3;3H");  // RIS resets it too
    image(*screen, "9;1", "#4~");
    EXPECT_EQ(4, at(*screen, 20, 40));
}

TEST(SixelLines, EveryLineSingleAgain)
{
    // A double-width line has 40 columns; after an image it has 80 again,
    // and its double-width letter stays as dots: a B at column 46 stands at
    // x 450, not in the last cell of 40 at x 780.
    auto screen = fresh();
    vt340::feed(*screen, ESC + "#6A");
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): a copy, which the image leaves as it was
    const vt340::Screen before = *screen;
    image(*screen, "9;1", "");
    EXPECT_EQ(before.pixels, screen->pixels);
    vt340::feed(*screen, ESC + "[1;46HB");
    EXPECT_NE(0, text_in(*screen, 450, 0, 460, 20));
    EXPECT_EQ(0, text_in(*screen, 780, 0, 800, 20));
}

TEST(SixelLines, MadeDoubleAfterAnImageErased)
{
    // The lines' characters are forgotten: made double, a line is drawn anew
    // from those written since, and the image's dots and the text that
    // stands as dots are gone. Line 4 has none; line 6 one written after
    // it was erased whole, line 8 one written beside the old, as the VT340
    // keeps them.
    auto screen = fresh();
    vt340::feed(*screen, ESC + "[4;1HA" + ESC + "[6;1HA" + ESC + "[8;1HA");
    image(*screen, "9;1", "");
    vt340::feed(*screen, ESC + "[6;1H" + ESC + "[2KA" + ESC + "[8;3HB");
    vt340::feed(*screen, ESC + "[4;1H" + ESC + "#6" + ESC + "[6;1H" + ESC + "#6" + ESC + "[8;1H" + ESC + "#6");
    EXPECT_EQ(0, text_in(*screen, 0, 60, 800, 80));
    EXPECT_NE(0, text_in(*screen, 10, 100, 20, 120));  // the A's right half, double width
    EXPECT_EQ(0, text_in(*screen, 0, 140, 40, 160));   // the old A gone
    EXPECT_NE(0, text_in(*screen, 50, 140, 60, 160));  // the B's right half at column 3
}

TEST(SixelPace, ChangedRowsAreTheBands)
{
    // At row 10 (y 200), 1:1, no background: 'A', the second dot, changes
    // row 201 alone; a full sixel the band's six.
    auto screen = fresh();
    place(*screen, 10, 0);
    vt340::sixel::hook(*screen, parameters("9;1"));
    vt340::take_changes(*screen);
    vt340::sixel::put(*screen, 'A');
    EXPECT_EQ((vt340::Rows{201, 202}), vt340::take_changes(*screen));
    vt340::sixel::put(*screen, '~');
    EXPECT_EQ((vt340::Rows{200, 206}), vt340::take_changes(*screen));
    vt340::sixel::put(*screen, '?');
    EXPECT_TRUE(vt340::take_changes(*screen).empty());
    vt340::sixel::unhook(*screen);
}

TEST(SixelBounds, HugeNumbersCostWhatThePictureHolds)
{
    // Counts, aspect ratios and sizes far beyond the screen, taken as a
    // million: drawn where they reach the picture, and at once. Each band is
    // six million pixels high and wants the line below it, so it ends 20
    // pixels above the bottom, the screen scrolled clear under it.
    auto screen = fresh();
    std::string data = "\"999999999;1;999999999;999999999";
    for (int i = 0; i < 2000; ++i)
        data += "!999999999~-";
    image(*screen, "", data + "#2!999999999~");
    EXPECT_EQ(2, at(*screen, 0, 0));
    EXPECT_EQ(2, at(*screen, 799, 459));
    EXPECT_EQ(0, at(*screen, 799, 460));
    EXPECT_EQ(0, cursor(*screen).row);  // the band's top far above: the top line

    // A million new lines with DECSDM set go no further than the last band.
    auto tall = fresh();
    vt340::feed(*tall, ESC + "[?80h");
    image(*tall, "9;1", "~" + std::string(1 << 20, '-') + "~");
    EXPECT_EQ(15, at(*tall, 0, 5));
    EXPECT_EQ(0, at(*tall, 0, 6));
    EXPECT_EQ(0, at(*tall, 0, 473));
    EXPECT_EQ(15, at(*tall, 0, 474));
}

TEST(SixelFeed, StringsAsTheParserHandsThem)
{
    // Whole strings through feed: sixel is ESC P ... q with no intermediate.
    const struct {
        const char* what;
        std::string bytes;
        int x, y, entry;
    } cases[] = {
        {"an image at the cursor", ESC + "[3;5H" + ESC + "P9;1q~" + ST, 40, 40, 15},
        {"its 8-bit introducer",
         ESC +
             "[3;5H\x90"
             "9;1q~" +
             ST,
         40, 40, 15},
        {"DECSDM set, at the top-left", ESC + "[?80h" + ESC + "[3;5H" + ESC + "P9;1q#2~" + ST, 0, 0, 2},
        {"DECRQSS, ESC P $ q, is not sixel", ESC + "P$q~" + ST, 0, 0, 0},
        {"a comment string is passed over", ESC + "P//~TITLE=x" + ST + "#2~", 0, 0, 0},
        {"an ESC ends the image, and its sequence runs", ESC + "P9;1;q!10~" + ESC + "[2J", 5, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = fresh();
        vt340::feed(*screen, c.bytes);
        EXPECT_EQ(c.entry, at(*screen, c.x, c.y));
    }
}

TEST(SixelFeed, TextAfterAnImageOnItsLastBandsLine)
{
    // At 2:1 from row 1, two bands of 12: the second's top at 32, line 1;
    // the text goes on from the image's left edge, column 4.
    auto screen = fresh();
    vt340::feed(*screen, ESC + "[2;5H" + ESC + "Pq!20~-!20~" + ST + "X");
    EXPECT_EQ(1, cursor(*screen).row);
    EXPECT_EQ(5, cursor(*screen).column);
}
