#include "png_image.hpp"

#include <cstdint>
#include <png.h>
#include <stdexcept>
#include <vector>

namespace outputs {

std::string encode_png(const vt340::Screen& screen, vt340::Rows rows)
{
    if (rows.first < 0 || rows.last > vt340::screen_height || rows.first > rows.last)
        throw std::out_of_range("rows " + std::to_string(rows.first) + " to " + std::to_string(rows.last) +
                                " are not on the screen");
    const auto* const pixels = screen.pixels.begin();
    std::vector<std::uint8_t> entries(pixels + static_cast<std::ptrdiff_t>(rows.first) * vt340::screen_width,
                                      pixels + static_cast<std::ptrdiff_t>(rows.last) * vt340::screen_width);
    for (std::uint8_t& entry : entries)
        entry &= 0x0fu;
    static_assert(sizeof(vt340::Rgb) == 3, "a colour map entry is three bytes, red, green and blue");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = vt340::screen_width;
    image.height = static_cast<png_uint_32>(rows.last - rows.first);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = screen.colours.size();
    // The first pass counts the bytes, the second writes them.
    png_alloc_size_t size = 0;
    std::string png;
    for (int pass = 0; pass < 2; ++pass) {
        png.resize(size);
        if (png_image_write_to_memory(&image, pass == 0 ? nullptr : png.data(), &size, 0, entries.data(),
                                      vt340::screen_width, screen.colours.data()) == 0) {
            std::string fault = std::string("libpng: ") + image.message;
            png_image_free(&image);
            throw std::runtime_error(fault);
        }
    }
    png.resize(size);
    png_image_free(&image);
    return png;
}

}  // namespace outputs
