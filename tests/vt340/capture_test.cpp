// Our screen against a real VT340: each capture's bytes replayed into a fresh
// screen, and the picture compared with what the terminal printed. Only the
// dots lit in either picture (not black in both) count, since the black
// background agrees almost everywhere and says little; of those, a dot agrees
// when each channel is within 12 % of full scale. VT340_CAPTURE_DUMP=DIR
// writes each replay there as NAME.png, to look at beside the capture.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "screen.hpp"

namespace {

constexpr int tolerance = 31;  // 12 % of 255, per channel

std::string capture_path(const std::string& name)
{
    return std::string(CAPTURE_DIR) + "/" + name;
}

// The capture's picture, as 8-bit RGB, row by row.
std::vector<std::uint8_t> read_png(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (image.width != vt340::screen_width || image.height != vt340::screen_height ||
        png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return {};
    }
    return rgb;
}

// The screen's picture through its colour map, as 8-bit RGB.
std::vector<std::uint8_t> picture(const vt340::Screen& screen)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(screen.pixels.size() * 3);
    for (const std::uint8_t entry : screen.pixels) {
        const vt340::Rgb c = screen.colours[entry];
        rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
    return rgb;
}

void dump(const std::string& name, const std::vector<std::uint8_t>& rgb)
{
    const char* dir = std::getenv("VT340_CAPTURE_DUMP");
    if (dir == nullptr)
        return;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = vt340::screen_width;
    image.height = vt340::screen_height;
    image.format = PNG_FORMAT_RGB;
    const std::string path = std::string(dir) + "/" + name + ".png";
    EXPECT_NE(0, png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) << path;
}

// The share of the dots lit in either picture that agree, in per cent.
double agreement(const std::vector<std::uint8_t>& ours, const std::vector<std::uint8_t>& theirs)
{
    long lit = 0;
    long agree = 0;
    for (std::size_t i = 0; i + 2 < ours.size(); i += 3) {
        bool black = true;
        bool near = true;
        for (std::size_t c = i; c < i + 3; ++c) {
            black = black && ours[c] == 0 && theirs[c] == 0;
            near = near && std::abs(ours[c] - theirs[c]) <= tolerance;
        }
        lit += black ? 0 : 1;
        agree += !black && near ? 1 : 0;
    }
    return lit == 0 ? 100.0 : 100.0 * static_cast<double>(agree) / static_cast<double>(lit);
}

// Bytes that bring a screen to the state that a capture shows its terminal
// was in, where the pair's bytes alone do not (captures/README.md says how
// each is known).
const std::string entry_1_pure_blue = "\x1bPpS(M1(R0G0B100))\x1b\\";
const std::string sixel_scrolling_off = "\x1b[?80h";
const std::string one_line_more = "\r\n\r\n\r\n\r\n\r\n";

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The screen after `bytes`, as 8-bit RGB.
std::vector<std::uint8_t> replay(const std::string& bytes)
{
    auto screen = std::make_unique<vt340::Screen>();
    vt340::feed(*screen, bytes);
    return picture(*screen);
}

}  // namespace

TEST(Capture, AgreesWithTheVt340)
{
    const struct {
        const char* name;
        double at_least;          // per cent
        std::string before = {};  // the terminal's state before the bytes, as the capture shows it
        std::string after = {};   // and what it took after them
    } cases[] = {
        {"raf", 99.0},
        {"checkerboard", 99.0},
        {"grid", 99.0},
        {"chardemo", 99.0},
        {"charsets", 93.0},  // the capture's scan-line faults: captures/README.md
        {"features2", 99.0},
        {"dualmaps", 77.0},  // its two runs disagree: captures/README.md
        {"scrollregion", 98.0},
        {"scrollregion-nodecstbm", 98.0},
        {"color_selection", 98.0},
        {"macro_aspect_ratio", 98.0},
        {"raster_aspect_ratio", 98.0},
        {"background_select", 98.0},
        {"background_select_2", 98.0},
        {"image_overlap", 98.0},
        {"scrolling", 98.0},
        {"sixel_display_mode", 98.0},
        {"line_attributes", 98.0},
        {"textcursor", 98.0},
        {"trailing-gnl", 98.0, entry_1_pure_blue},
        {"trailing-gnl2", 98.0, entry_1_pure_blue},
        {"trailing-gnl3", 98.0, entry_1_pure_blue},
        {"cat-vt340", 98.0},
        {"demo1", 98.0},
        {"demo2", 98.0, {}, one_line_more},
        {"merry-clr", 98.0, sixel_scrolling_off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = read_file(capture_path(std::string(c.name) + ".bin"));
        ASSERT_FALSE(bytes.empty());
        const std::vector<std::uint8_t> theirs = read_png(capture_path(std::string(c.name) + ".png"));
        ASSERT_FALSE(theirs.empty());
        const std::vector<std::uint8_t> ours = replay(c.before + bytes + c.after);
        dump(c.name, ours);
        const double share = agreement(ours, theirs);
        if (c.before.empty() && c.after.empty())
            std::printf("%s: %.2f %% of the dots lit in either picture agree\n", c.name, share);
        else
            std::printf("%s: %.2f %% of the dots lit in either picture agree (its bytes alone: %.2f %%)\n", c.name,
                        share, agreement(replay(bytes), theirs));
        EXPECT_GE(share, c.at_least);
    }
}
