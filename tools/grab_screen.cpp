/*
 * Reads a screen in place from an XWD file that is mapped into memory. A caller parses an area
 * with parse_area, maps the file once with map_screen, checks the area with within, and then calls
 * take_area for each frame. The mapping is shared, so later looks see what the server has drawn
 * since. The raw and rgb buffers belong to the caller and carry the last frame from one call to
 * the next, which lets take_area convert only the rows that may have changed.
 */
#include "grab_screen.hpp"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tools {

namespace {

// The fields of an XWD file's header, each a 32-bit number with its most
// significant byte first, in this order.
enum Field : std::size_t {
    header_size,
    file_version,
    pixmap_format,
    pixmap_depth,
    pixmap_width,
    pixmap_height,
    xoffset,
    byte_order,
    bitmap_unit,
    bitmap_bit_order,
    bitmap_pad,
    bits_per_pixel,
    bytes_per_line,
    visual_class,
    red_mask,
    green_mask,
    blue_mask,
    bits_per_rgb,
    colormap_entries,
    ncolors,
    // Not a header field but their count, 20; field i stands at byte 4 * i of the file.
    fields
};
constexpr std::uint32_t xwd_version = 7;
constexpr std::uint32_t z_pixmap = 2;
constexpr std::size_t xwd_color_bytes = 12;  // pixel, red, green, blue, flags, pad

std::uint32_t big_endian(const unsigned char* p)
{
    // Each byte is widened before the shift, as a plain byte would become a signed int and 0x80 <<
    // 24 would not fit it.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The shift of an 8-bit mask, or -1 for any other mask.
int shift_of(std::uint32_t mask)
{
    const int shift = std::countr_zero(mask);
    // 0xff0000 has 16 trailing zeros and equals 0xff << 16, so it gives 16. An empty mask counts
    // 32 zeros, and the test against 24 comes first so that no shift by 32 is made.
    return shift <= 24 && mask == 0xffu << shift ? shift : -1;
}

}  // namespace

bool parse_area(const std::string& text, Area& area)
{
    // Catches anything after the rectangle: "800x480+3+3x" makes five conversions instead of four
    // and is refused. The area may be partly overwritten even when the result is false.
    char rest = 0;
    return std::sscanf(text.c_str(), "%dx%d+%d+%d%c", &area.width, &area.height, &area.left, &area.top, &rest) == 4 &&
           area.width > 0 && area.height > 0 && area.left >= 0 && area.top >= 0;
}

Screen::~Screen()
{
    if (mapping != nullptr)
        munmap(mapping, mapped_bytes);
}

std::string map_screen(const std::string& path, Screen& screen)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return path + ": " + std::strerror(errno);
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        // Saved first, since close may set errno itself.
        const int error = errno;
        close(fd);
        return path + ": " + std::strerror(error);
    }
    const auto bytes = static_cast<std::size_t>(status.st_size);
    if (bytes < fields * 4) {
        close(fd);
        return path + ": too short for an XWD file";
    }
    void* mapping = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    const int error = errno;
    // The mapping outlives the descriptor.
    close(fd);
    if (mapping == MAP_FAILED)
        return path + ": " + std::strerror(error);
    // Handed over before the header is checked, so that the destructor unmaps the file on the
    // error returns below too.
    screen.mapping = mapping;
    screen.mapped_bytes = bytes;

    const auto* file = static_cast<const unsigned char*>(mapping);
    std::array<std::uint32_t, fields> header{};
    for (std::size_t i = 0; i < fields; ++i)
        header[i] = big_endian(file + 4 * i);
    if (header[file_version] != xwd_version || header[pixmap_format] != z_pixmap)
        return path + ": not an XWD file of a screen (version 7, Z pixmap)";
    screen.red_shift = shift_of(header[red_mask]);
    screen.green_shift = shift_of(header[green_mask]);
    screen.blue_shift = shift_of(header[blue_mask]);
    if (header[bits_per_pixel] != 32 || screen.red_shift < 0 || screen.green_shift < 0 || screen.blue_shift < 0)
        return path + ": the screen's pixels are not 32 bits with 8 each of red, green and blue";
    screen.width = static_cast<int>(header[pixmap_width]);
    screen.height = static_cast<int>(header[pixmap_height]);
    screen.bytes_per_line = header[bytes_per_line];
    screen.most_significant_first = header[byte_order] != 0;
    // The pixels follow the header and the color table: a header of 160 bytes and 256 colors put
    // them at 160 + 256 * 12 = 3232.
    const std::size_t start = std::size_t{header[header_size]} + std::size_t{header[ncolors]} * xwd_color_bytes;
    // A width or height too large for int turns negative above and is refused here. A line may be
    // longer than its pixels, so rows are stepped by bytes_per_line.
    if (screen.width <= 0 || screen.height <= 0 || screen.bytes_per_line < 4 * std::size_t{header[pixmap_width]} ||
        start + screen.bytes_per_line * header[pixmap_height] > bytes)
        return path + ": the XWD header does not fit the file";
    screen.pixels = file + start;
    return "";
}

bool within(const Screen& screen, const Area& area)
{
    // Tests the right and bottom edges only; parse_area has already refused a negative left or
    // top.
    return area.left + area.width <= screen.width && area.top + area.height <= screen.height;
}

Rows take_area(const Screen& screen, const Area& area, std::vector<unsigned char>& raw, std::vector<unsigned char>& rgb)
{
    const std::size_t row_bytes = 4 * static_cast<std::size_t>(area.width);
    const auto row = [&](int y) {
        return screen.pixels + static_cast<std::size_t>(area.top + y) * screen.bytes_per_line +
               4 * static_cast<std::size_t>(area.left);
    };
    const auto kept = [&](int y) { return raw.data() + static_cast<std::size_t>(y) * row_bytes; };
    Rows changed{0, area.height};
    if (raw.size() == row_bytes * static_cast<std::size_t>(area.height)) {
        // Trims equal rows from the top, then from the bottom. If only rows 1 and 3 of 5 differ,
        // the result is [1, 4), and row 2 is copied along with them. If none differ, first reaches
        // last and the run is empty.
        while (changed.first < changed.last && std::memcmp(kept(changed.first), row(changed.first), row_bytes) == 0)
            ++changed.first;
        while (changed.last > changed.first &&
               std::memcmp(kept(changed.last - 1), row(changed.last - 1), row_bytes) == 0)
            --changed.last;
    } else {
        // Without a kept frame of this size there is nothing to compare, so the run stays at the
        // full height.
        raw.resize(row_bytes * static_cast<std::size_t>(area.height));
        rgb.resize(3 * static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height));
    }
    for (int y = changed.first; y < changed.last; ++y) {
        std::memcpy(kept(y), row(y), row_bytes);
        // Converts from the copy, not the mapping, so that rgb matches raw even if the server
        // draws in between.
        const unsigned char* p = kept(y);
        unsigned char* out = rgb.data() + 3 * static_cast<std::size_t>(area.width) * static_cast<std::size_t>(y);
        for (int x = 0; x < area.width; ++x, p += 4, out += 3) {
            const std::uint32_t pixel =
                screen.most_significant_first
                    ? big_endian(p)
                    : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
            // The cast keeps the low 8 bits: 0x123456 with a red shift of 16 gives 0x12.
            out[0] = static_cast<unsigned char>(pixel >> screen.red_shift);
            out[1] = static_cast<unsigned char>(pixel >> screen.green_shift);
            out[2] = static_cast<unsigned char>(pixel >> screen.blue_shift);
        }
    }
    return changed;
}

}  // namespace tools
