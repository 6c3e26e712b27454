// The watch's pictures as the tests read them back: GIF files through
// giflib, PNG files and images through libpng, and the rows that a frame
// sent to the terminal moves the cursor to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "colour.hpp"
#include "screen.hpp"

namespace test {

// One image of a GIF: where it stands, how long (its graphics control
// block's delay), its colour-map entries row by row, and its own colour map
// (empty when it has none and takes the GIF's).
struct GifImage {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int centiseconds = 0;
    std::vector<std::uint8_t> entries;
    std::vector<vt340::Rgb> colours;
};

// A GIF read back whole, its screen's size and colour map and its images;
// `fault` says what giflib did not take, empty when it took it all.
struct Gif {
    std::string fault;
    int width = 0;
    int height = 0;
    std::vector<vt340::Rgb> colours;
    std::vector<GifImage> images;
};

Gif read_gif(const std::filesystem::path& path);

// The GIF's screen once its first `count` images are laid over each other,
// as colour-map entries.
std::vector<std::uint8_t> laid(const Gif& gif, std::size_t count);

// A PNG read back: its pixels as colour-map entries with the palette, or as
// RGBA (four bytes a pixel, no palette); `fault` is libpng's message where it
// did not take it.
struct Png {
    std::string fault;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<vt340::Rgb> palette;
};

enum class PngAs { entries, rgba };

Png read_png(const std::string& png, PngAs as = PngAs::entries);
Png read_png_file(const std::filesystem::path& path, PngAs as = PngAs::entries);

// A move of the cursor to the start of a row, "\x1b[row;1H", in what was
// sent to the terminal: the row, and where the bytes after the move begin.
struct RowMove {
    int row;
    std::size_t after;
};

// Every such move in `sent`, in order.
std::vector<RowMove> row_moves(const std::string& sent);

}  // namespace test
