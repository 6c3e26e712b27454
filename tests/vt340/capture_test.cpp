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

}  // namespace

TEST(Capture, AgreesWithTheVt340)
{
    const struct {
        const char* name;
        double at_least;  // per cent
    } cases[] = {
        {"raf", 99.0},       {"checkerboard", 99.0}, {"grid", 99.0},
        {"chardemo", 99.0},  {"charsets", 93.0},  // the capture's scan-line faults: captures/README.md
        {"features2", 99.0}, {"dualmaps", 77.0},  // its two runs disagree: captures/README.md
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ifstream in(capture_path(std::string(c.name) + ".bin"), std::ios::binary);
        ASSERT_TRUE(in);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        const std::vector<std::uint8_t> theirs = read_png(capture_path(std::string(c.name) + ".png"));
        ASSERT_FALSE(theirs.empty());
        auto screen = std::make_unique<vt340::Screen>();
        vt340::feed(*screen, bytes);
        const std::vector<std::uint8_t> ours = picture(*screen);
        dump(c.name, ours);
        const double share = agreement(ours, theirs);
        std::printf("%s: %.2f %% of the dots lit in either picture agree\n", c.name, share);
        EXPECT_GE(share, c.at_least);
    }
}
