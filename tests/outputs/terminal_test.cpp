// The pictures that tubeshow-watch sends to the terminal, taken apart as a
// terminal takes them: the sixel image's colour registers and pixels, and the
// kitty images' chunks, PNG and alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sixel.h>
#include <string>
#include <vector>

#include "pictures.hpp"
#include "screen.hpp"
#include "terminal.hpp"

namespace {

// A screen of 16 stripes 30 pixels high, stripe n in colour-map entry n.
std::unique_ptr<vt340::Screen> stripes()
{
    auto screen = std::make_unique<vt340::Screen>();
    for (std::size_t i = 0; i < screen->pixels.size(); ++i)
        screen->pixels[i] = static_cast<std::uint8_t>(i / vt340::screen_width / 30);
    return screen;
}

// The colour registers that a sixel image defines, "#n;2;r;g;b", each as
// "n r g b" in percent, in order.
std::vector<std::string> registers_of(const std::string& sixel)
{
    std::vector<std::string> registers;
    for (std::size_t at = sixel.find('#'); at != std::string::npos; at = sixel.find('#', at + 1)) {
        int n = 0;
        int r = 0;
        int g = 0;
        int b = 0;
        int length = 0;
        if (std::sscanf(sixel.c_str() + at, "#%d;2;%d;%d;%d%n", &n, &r, &g, &b, &length) == 4)
            registers.push_back(std::to_string(n) + " " + std::to_string(r) + " " + std::to_string(g) + " " +
                                std::to_string(b));
    }
    return registers;
}

// The text of a frame that the display makes without a fault.
std::string frame_text(outputs::Display& display, const vt340::Screen& screen, vt340::Rows changed)
{
    std::string text;
    EXPECT_NO_THROW(text = outputs::frame_of(display, screen, changed));
    return text;
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

}  // namespace

// The VT340's colour map with its factory settings, in percent: the
// registers of every sixel image, entry n register n, so that each dot is
// the terminal's colour; a changed map changes them.
TEST(Display, SixelRegistersAreTheColourMap)
{
    const outputs::DisplayPtr display =
        outputs::display_for(outputs::Output::sixel, outputs::Colours::palette_256, {134, 40, 6, 13});
    const auto screen = stripes();
    const std::string frame = frame_text(*display, *screen, {0, vt340::screen_height});
    ASSERT_TRUE(frame.starts_with("\x1b[1;1H\x1bP")) << "the picture is not at the corner";
    EXPECT_EQ(1u, count_of(frame, "\x1bP")) << "the picture is not one image";
    const std::vector<std::string> factory = {
        "0 0 0 0",     "1 20 20 80",  "2 80 13 13",  "3 20 80 20",  "4 80 20 80",  "5 20 80 80",
        "6 80 80 20",  "7 46 46 46",  "8 26 26 26",  "9 33 33 60",  "10 60 26 26", "11 33 60 33",
        "12 60 33 60", "13 33 60 60", "14 60 60 33", "15 80 80 80",
    };
    EXPECT_EQ(factory, registers_of(frame));

    // Each pixel is its entry's register.
    const std::size_t start = frame.find("\x1bP");
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int width = 0;
    int height = 0;
    int colours = 0;
    std::string sixel = frame.substr(start);
    ASSERT_FALSE(SIXEL_FAILED(sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()),  // NOLINT
                                               static_cast<int>(sixel.size()), &pixels, &width, &height, &palette,
                                               &colours, nullptr)));
    ASSERT_EQ(800, width);
    ASSERT_EQ(480, height);
    EXPECT_TRUE(std::equal(screen->pixels.begin(), screen->pixels.end(), pixels)) << "a pixel in another register";
    std::free(pixels);   // NOLINT: libsixel's allocation
    std::free(palette);  // NOLINT

    // Entry 1 made pure red: the next picture says so.
    screen->colours[1] = {255, 0, 0};
    const std::string changed = frame_text(*display, *screen, {0, 1});
    EXPECT_EQ(1u, count_of(changed, "\x1bP"));
    const std::vector<std::string> registers = registers_of(changed);
    ASSERT_EQ(16u, registers.size());
    EXPECT_EQ("1 100 0 0", registers[1]);
}

// However many frames change the picture, each is one image at the corner,
// which covers the ones before: a terminal that keeps 16 images (xterm)
// keeps the last whole.
TEST(Display, SixelFramesAreWholePictures)
{
    const outputs::DisplayPtr display =
        outputs::display_for(outputs::Output::sixel, outputs::Colours::palette_256, {134, 40, 6, 13});
    auto screen = std::make_unique<vt340::Screen>();
    frame_text(*display, *screen, {0, vt340::screen_height});
    for (int y = 0; y < vt340::screen_height; y += 60) {
        SCOPED_TRACE(y);
        screen->pixels[static_cast<std::size_t>(y) * vt340::screen_width] = 7;
        const std::string frame = frame_text(*display, *screen, {y, y + 1});
        EXPECT_TRUE(frame.starts_with("\x1b[1;1H\x1bP"));
        EXPECT_EQ(1u, count_of(frame, "\x1bP"));
        EXPECT_NE(std::string::npos, frame.find("\"1;1;800;480")) << "not the whole picture";
    }
}

namespace {

// The picture of a frame's one sixel image, entry by entry, as libsixel's
// decoder takes it; empty when it is not one.
std::vector<unsigned char> sixel_picture(const std::string& frame, int& width, int& height)
{
    const std::size_t start = frame.find("\x1bP");
    if (start == std::string::npos)
        return {};
    std::string sixel = frame.substr(start);
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int colours = 0;
    if (SIXEL_FAILED(sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()),  // NOLINT
                                      static_cast<int>(sixel.size()), &pixels, &width, &height, &palette, &colours,
                                      nullptr)))
        return {};
    std::vector<unsigned char> picture(pixels, pixels + static_cast<std::ptrdiff_t>(width) * height);  // NOLINT
    std::free(pixels);   // NOLINT: libsixel's allocation
    std::free(palette);  // NOLINT
    return picture;
}

}  // namespace

// Frame after frame, each of a few rows, the picture is the screen's
// whole, at its own size and scaled by the nearest pixel (windows of 80x25
// and 134x30 cells of 6x13: 480x288, and 628x377, whose last band of six
// rows is five); a frame whose rows hold what was sent sends nothing.
TEST(Display, SixelPicturesFollowTheScreen)
{
    struct Case {
        outputs::Window window;
        int width;
        int height;
    };
    for (const Case& c :
         {Case{{134, 40, 6, 13}, 800, 480}, Case{{80, 25, 6, 13}, 480, 288}, Case{{134, 30, 6, 13}, 628, 377}}) {
        SCOPED_TRACE(c.width);
        const outputs::DisplayPtr display =
            outputs::display_for(outputs::Output::sixel, outputs::Colours::palette_256, c.window);
        auto screen = stripes();
        frame_text(*display, *screen, {0, vt340::screen_height});
        // A changed top row, bottom row, a block across stripes, and a row
        // of stripe 6 drawn over in its own entry.
        struct Change {
            int first;
            int last;
            std::uint8_t entry;
            bool sent;
        };
        for (const Change change : {Change{0, 1, 9, true}, Change{479, 480, 3, true}, Change{100, 170, 12, true},
                                    Change{200, 201, 6, false}}) {
            SCOPED_TRACE(change.first);
            for (int y = change.first; y < change.last; ++y)
                for (int x = 100; x < 700; ++x)
                    screen->pixels[static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)] = change.entry;
            const std::string frame = frame_text(*display, *screen, {change.first, change.last});
            if (!change.sent) {
                EXPECT_EQ("", frame);
                continue;
            }
            EXPECT_EQ(1u, count_of(frame, "\x1bP"));
            int width = 0;
            int height = 0;
            const std::vector<unsigned char> picture = sixel_picture(frame, width, height);
            ASSERT_EQ(c.width, width);
            ASSERT_EQ(c.height, height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(screen->pixels[static_cast<std::size_t>(y * 480 / height) * 800 +
                                             static_cast<std::size_t>(x * 800 / width)],
                              picture[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                      static_cast<std::size_t>(x)])
                        << "pixel " << x << "," << y;
        }
    }
}

// The bytes of a picture of 12x7 (a window of 2x4 cells of 6x13) of the
// stripes, in two bands of six rows and one: each band's dots in a register
// ("#n"), a run of 12 ("!12"), back to the band's start ("$"), the next band
// ("-"). A frame that changes one band says the register that the band
// begins in only where the band before ended in another, as a picture
// encoded whole does.
TEST(Display, SixelFramesAreTheBytesOfTheirWholePicture)
{
    const outputs::DisplayPtr display =
        outputs::display_for(outputs::Output::sixel, outputs::Colours::palette_256, {2, 4, 6, 13});
    auto screen = stripes();
    const std::string head = "\x1b[1;1H\x1bPq\"1;1;12;7"
                             "#0;2;0;0;0#1;2;20;20;80#2;2;80;13;13#3;2;20;80;20#4;2;80;20;80#5;2;20;80;80"
                             "#6;2;80;80;20#7;2;46;46;46#8;2;26;26;26#9;2;33;33;60#10;2;60;26;26#11;2;33;60;33"
                             "#12;2;60;33;60#13;2;33;60;60#14;2;60;60;33#15;2;80;80;80";
    // Rows 0, 68, 137, 205, 274 and 342 of the screen, stripes 0, 2, 4, 6, 9
    // and 11; row 411, stripe 13.
    EXPECT_EQ(head + "#0!12@$#2!12A$#4!12C$#6!12G$#9!12O$#11!12_-#13!12@\x1b\\",
              frame_text(*display, *screen, {0, vt340::screen_height}));
    // The second band in register 11, which the first ends in.
    for (std::size_t i = std::size_t{390} * 800; i < std::size_t{420} * 800; ++i)
        screen->pixels[i] = 11;
    EXPECT_EQ(head + "#0!12@$#2!12A$#4!12C$#6!12G$#9!12O$#11!12_-!12@\x1b\\",
              frame_text(*display, *screen, {390, 420}));
    // The first band's top row in register 11 as well.
    std::fill_n(screen->pixels.begin(), 800, 11);
    EXPECT_EQ(head + "#2!12A$#4!12C$#6!12G$#9!12O$#11!12`-!12@\x1b\\", frame_text(*display, *screen, {0, 1}));
    // And the second band in register 12.
    for (std::size_t i = std::size_t{390} * 800; i < std::size_t{420} * 800; ++i)
        screen->pixels[i] = 12;
    EXPECT_EQ(head + "#2!12A$#4!12C$#6!12G$#9!12O$#11!12`-#12!12@\x1b\\", frame_text(*display, *screen, {390, 420}));
}

namespace {

std::string base64_decoded(const std::string& text)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        bits = bits << 6 | static_cast<unsigned>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>(bits >> count & 0xffu);
        }
    }
    return bytes;
}

// One kitty image as sent: its keys, from its first chunk, and its payload,
// the chunks' put together.
struct KittyImage {
    std::string keys;
    std::string payload;
};

// The images in a frame, each chunk checked: base64 padded at the end of an
// image alone, and no chunk over 4096 bytes.
std::vector<KittyImage> kitty_images(const std::string& frame)
{
    std::vector<KittyImage> images;
    bool more = false;
    for (std::size_t at = frame.find("\x1b_G"); at != std::string::npos; at = frame.find("\x1b_G", at + 1)) {
        const std::size_t semicolon = frame.find(';', at);
        const std::size_t end = frame.find("\x1b\\", at);
        const std::string keys = frame.substr(at + 3, semicolon - at - 3);
        const std::string chunk = frame.substr(semicolon + 1, end - semicolon - 1);
        if (!more)
            images.push_back({keys, ""});
        more = keys.find("m=1") != std::string::npos;
        EXPECT_LE(chunk.size(), 4096u);
        EXPECT_TRUE(!more || chunk.find('=') == std::string::npos) << "a chunk padded in the middle of an image";
        images.back().payload += chunk;
    }
    EXPECT_FALSE(more) << "an image without its last chunk";
    return images;
}

}  // namespace

// Kitty images are PNGs in bands, each of its own id, every dot opaque
// (alpha 255) in the colour map's colour; a frame sends only the bands that
// changed, under the id they had.
TEST(Display, KittyImagesAreOpaquePngBands)
{
    const outputs::DisplayPtr display =
        outputs::display_for(outputs::Output::kitty, outputs::Colours::direct, {80, 25, 10, 20});
    auto screen = stripes();
    const std::vector<KittyImage> images = kitty_images(frame_text(*display, *screen, {0, 480}));
    ASSERT_EQ(8u, images.size()) << "24 rows of cells in bands of 3";
    long row = 0;
    for (const KittyImage& image : images) {
        SCOPED_TRACE(image.keys);
        EXPECT_NE(std::string::npos, image.keys.find("f=100")) << "not a PNG";
        EXPECT_NE(std::string::npos, image.keys.find("q=2")) << "the terminal would answer";
        const test::Png png = test::read_png(base64_decoded(image.payload), test::PngAs::rgba);
        ASSERT_EQ("", png.fault);
        ASSERT_EQ(800u, png.width);
        ASSERT_EQ(60u, png.height);
        const std::vector<std::uint8_t>& rgba = png.pixels;
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            const vt340::Rgb expected = screen->colours[screen->pixels[static_cast<std::size_t>(row) * 800 + i / 4]];
            ASSERT_EQ(255, rgba[i + 3]) << "pixel " << i / 4 << " of the band";
            ASSERT_EQ(expected, (vt340::Rgb{rgba[i], rgba[i + 1], rgba[i + 2]})) << "pixel " << i / 4;
        }
        row += png.height;
    }

    // One pixel in the fourth band: that band alone, under its id.
    screen->pixels[std::size_t{200} * 800] = 9;
    const std::vector<KittyImage> again = kitty_images(frame_text(*display, *screen, {200, 201}));
    ASSERT_EQ(1u, again.size());
    EXPECT_NE(std::string::npos, again[0].keys.find("i=10,")) << again[0].keys;
    EXPECT_NE(std::string::npos, images[3].keys.find("i=10,")) << images[3].keys;
}

// Kitty's images stand in the terminal until they are deleted, all of them
// and their placements at once; the other outputs' pictures need no erasing.
TEST(Display, KittyAloneErasesItsImages)
{
    struct Case {
        outputs::Output output;
        std::string_view erase;
    };
    const Case cases[] = {
        {outputs::Output::kitty, "\x1b_Ga=d,d=A\x1b\\"},
        {outputs::Output::sixel, ""},
        {outputs::Output::iterm, ""},
        {outputs::Output::symbols, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(outputs::name_of(c.output));
        EXPECT_EQ(c.erase, outputs::erase_images(c.output));
    }
}

namespace {

// The rows of the window that a frame moves the cursor to, in order.
std::vector<int> rows_moved_to(const std::string& frame)
{
    std::vector<int> rows;
    for (const test::RowMove& move : test::row_moves(frame))
        rows.push_back(move.row);
    return rows;
}

}  // namespace

// Colour symbols, a line of the window a strip: the picture begins on the
// window's first row and fills the rows above its last, which the watch's
// line of text keeps, and no more (each strip one line, with no line feed of
// its own). The picture is as large as the window allows at the cells'
// shape: 800x480 at 1:2 is 5:3 in cells, so 80 columns take 24 lines, which
// 23 rows cut to 23, and 40 columns take 12.
TEST(Display, SymbolsStandAboveTheLastRow)
{
    struct Case {
        outputs::Window window;
        int rows;  // the picture's, from the first
    };
    for (const Case& c : {Case{{80, 24, 0, 0}, 23}, Case{{80, 24, 10, 20}, 23}, Case{{100, 30, 8, 16}, 29},
                          Case{{40, 24, 0, 0}, 12}, Case{{200, 60, 0, 0}, 59}}) {
        SCOPED_TRACE(std::to_string(c.window.columns) + "x" + std::to_string(c.window.rows));
        for (const outputs::Colours colours :
             {outputs::Colours::direct, outputs::Colours::palette_256, outputs::Colours::palette_16}) {
            SCOPED_TRACE(static_cast<int>(colours));
            const outputs::DisplayPtr display = outputs::display_for(outputs::Output::symbols, colours, c.window);
            const auto screen = stripes();
            const std::string frame = frame_text(*display, *screen, {0, vt340::screen_height});
            std::vector<int> expected(static_cast<std::size_t>(c.rows));
            for (std::size_t i = 0; i < expected.size(); ++i)
                expected[i] = static_cast<int>(i) + 1;
            EXPECT_EQ(expected, rows_moved_to(frame));
            EXPECT_EQ(std::string::npos, frame.find('\n')) << "a line feed moves the picture down";
            // A change in the screen's last rows redraws the picture's last
            // line alone, still above the window's last row.
            std::fill(screen->pixels.end() - 800, screen->pixels.end(), 9);
            EXPECT_EQ(std::vector<int>{c.rows},
                      rows_moved_to(frame_text(*display, *screen, {vt340::screen_height - 1, vt340::screen_height})));
        }
    }
}
