/*
 * Reads GIFs with giflib and PNGs with libpng into plain structs, and finds cursor moves in
 * terminal output. Both PNG readers begin the read their own way, from memory or from a file, then
 * share one function that finishes it. Failures are returned in `fault` rather than thrown, so a
 * caller checks that before the rest. The images that the GIF reader returns can then be laid onto
 * one screen of colour-map entries.
 */
#include "pictures.hpp"

#include <algorithm>
#include <cstdio>
#include <gif_lib.h>
#include <memory>
#include <png.h>

namespace test {

namespace {

static_assert(sizeof(vt340::Rgb) == 3, "libpng writes a palette as three bytes an entry");

// Whatever was read before the fault is dropped: the other members keep their defaults.
template <typename Read> Read failed(const std::string& fault)
{
    Read read;
    read.fault = fault;
    return read;
}

std::string said(int error)
{
    const char* text = GifErrorString(error);
    return text != nullptr ? text : "giflib's error " + std::to_string(error);
}

std::vector<vt340::Rgb> colours_of(const ColorMapObject* map)
{
    std::vector<vt340::Rgb> colours;
    if (map != nullptr)
        for (int i = 0; i < map->ColorCount; ++i)
            colours.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    return colours;
}

// The image that libpng has begun to read, read to its end as `as` asks.
Png finish(png_image& image, PngAs as)
{
    Png png;
    // The format comes before the size, which depends on it: 10 by 4 pixels take 40 bytes as
    // entries, 160 as RGBA.
    image.format = as == PngAs::entries ? PNG_FORMAT_RGB_COLORMAP : PNG_FORMAT_RGBA;
    png.pixels.resize(PNG_IMAGE_SIZE(image));
    if (as == PngAs::entries)
        png.palette.resize(256);
    if (png_image_finish_read(&image, nullptr, png.pixels.data(), 0,
                              as == PngAs::entries ? png.palette.data() : nullptr) == 0)
        return failed<Png>(image.message);
    png.width = image.width;
    png.height = image.height;
    // Entries of one byte can name 256 colours at most, hence the room made above; libpng has now
    // set how many it used.
    if (as == PngAs::entries)
        png.palette.resize(image.colormap_entries);
    return png;
}

}  // namespace

Gif read_gif(const std::filesystem::path& path)
{
    int error = 0;
    GifFileType* opened = DGifOpenFileName(path.c_str(), &error);
    if (opened == nullptr)
        return failed<Gif>(said(error));
    // Closes the file on each return below, the failing ones too.
    const std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(opened, [](GifFileType* g) {
        int ignored = 0;
        DGifCloseFile(g, &ignored);
    });
    if (DGifSlurp(gif.get()) != GIF_OK)
        return failed<Gif>(said(gif->Error));
    Gif read{"", gif->SWidth, gif->SHeight, colours_of(gif->SColorMap), {}};
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        const GifImageDesc& d = saved.ImageDesc;
        GraphicsControlBlock control{};
        if (DGifSavedExtensionToGCB(gif.get(), i, &control) != GIF_OK)
            return failed<Gif>("image " + std::to_string(i) + " has no graphics control block");
        const auto size = static_cast<std::size_t>(d.Width) * static_cast<std::size_t>(d.Height);
        // The pixels are copied, a byte each, because giflib frees its own when `gif` goes.
        read.images.push_back({d.Left, d.Top, d.Width, d.Height, control.DelayTime,
                               std::vector<std::uint8_t>(saved.RasterBits, saved.RasterBits + size),
                               colours_of(d.ColorMap)});
    }
    return read;
}

// Later images overwrite earlier ones, with no regard to transparency; what none covers stays 0.
// Each image must lie within the screen. On a screen 10 wide, row 1 of an image 3 wide at left 2,
// top 1 goes from entries 3-5 to 22-24.
std::vector<std::uint8_t> laid(const Gif& gif, std::size_t count)
{
    std::vector<std::uint8_t> screen(static_cast<std::size_t>(gif.width) * static_cast<std::size_t>(gif.height));
    for (std::size_t i = 0; i < count && i < gif.images.size(); ++i) {
        const GifImage& image = gif.images[i];
        for (int y = 0; y < image.height; ++y)
            std::copy_n(image.entries.begin() + std::ptrdiff_t{y} * image.width, image.width,
                        screen.begin() + std::ptrdiff_t{image.top + y} * gif.width + image.left);
    }
    return screen;
}

Png read_png(const std::string& png, PngAs as)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0)
        return failed<Png>(image.message);
    return finish(image, as);
}

Png read_png_file(const std::filesystem::path& path, PngAs as)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return failed<Png>(image.message);
    return finish(image, as);
}

std::vector<RowMove> row_moves(const std::string& sent)
{
    std::vector<RowMove> moves;
    for (std::size_t at = sent.find("\x1b["); at != std::string::npos; at = sent.find("\x1b[", at + 1)) {
        int row = 0;
        int length = 0;
        // sscanf returns 1 as soon as the row is read, so only `length`, set once the H has
        // matched, proves the whole move: "\x1b[12;1H" gives row 12 and length 7, "\x1b[12;5H"
        // leaves length 0.
        if (std::sscanf(sent.c_str() + at, "\x1b[%d;1H%n", &row, &length) == 1 && length > 0)
            moves.push_back({row, at + static_cast<std::size_t>(length)});
    }
    return moves;
}

}  // namespace test
