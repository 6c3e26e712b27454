#include "png_image.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <png.h>
#include <span>
#include <stdexcept>
#include <vector>

namespace outputs {

std::string encode_png(const vt340::Screen& screen, vt340::Rows rows)
{
    if (rows.first < 0 || rows.last > vt340::screen_height || rows.first > rows.last)
        throw std::out_of_range("rows " + std::to_string(rows.first) + " to " + std::to_string(rows.last) +
                                " are not on the screen");
    const std::size_t first = static_cast<std::size_t>(rows.first) * vt340::screen_width;
    const std::size_t count = static_cast<std::size_t>(rows.last - rows.first) * vt340::screen_width;
    const std::span<const std::uint8_t> shown(screen.pixels.data() + first, count);
    // The model keeps each pixel within the map; a copy is masked only where
    // one is not.
    std::vector<std::uint8_t> masked;
    if (std::ranges::any_of(shown, [](std::uint8_t entry) { return entry > 0x0fu; })) {
        masked.assign(shown.begin(), shown.end());
        for (std::uint8_t& entry : masked)
            entry &= 0x0fu;
    }
    static_assert(sizeof(vt340::Rgb) == 3, "a colour map entry is three bytes, red, green and blue");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = vt340::screen_width;
    image.height = static_cast<png_uint_32>(rows.last - rows.first);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = screen.colours.size();
    // Written once, into room for the largest PNG these rows can make, left
    // untouched until libpng writes it: most of it is never used.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    const std::unique_ptr<char[]> room(new char[size]);
    if (png_image_write_to_memory(&image, room.get(), &size, 0, masked.empty() ? shown.data() : masked.data(),
                                  vt340::screen_width, screen.colours.data()) == 0) {
        std::string fault = std::string("libpng: ") + image.message;
        png_image_free(&image);
        throw std::runtime_error(fault);
    }
    png_image_free(&image);
    return {room.get(), size};
}

}  // namespace outputs
