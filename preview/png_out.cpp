/*
 * Writes the pictures of a timeline into a folder as PNG files and reports failure as text, where
 * an empty string means success. write_pictures() makes the folder, or takes one that exists, and
 * hands draw_pictures() a callback that names each picture and passes its screen to write_png().
 * The caller gets back the result of the latest picture.
 */
#include "png_out.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <sys/stat.h>

#include "recording.hpp"

namespace preview {

namespace {

// One picture, as an 8-bit PNG with the colour map as its palette.
std::string write_png(const std::string& path, const vt340::Screen& screen)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = vt340::screen_width;
    image.height = vt340::screen_height;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = screen.colours.size();
    static_assert(sizeof(vt340::Rgb) == 3, "a colour map entry is three bytes, red, green and blue");
    if (png_image_write_to_file(&image, path.c_str(), 0, screen.pixels.data(), vt340::screen_width,
                                screen.colours.data()) == 0) {
        std::string fault = path + ": " + (errno != 0 ? std::strerror(errno) : image.message);
        png_image_free(&image);
        return fault;
    }
    return "";
}

}  // namespace

// Zero padding makes the names sort by number: picture 3 at 1.5 seconds, if it is the last,
// becomes 0003-001.500s-last.png.
std::string picture_name(std::size_t number, double clock, bool last)
{
    char name[64];
    std::snprintf(name, sizeof name, "%04zu-%07.3fs%s.png", number, clock, last ? "-last" : "");
    return name;
}

std::string write_pictures(const std::string& folder, const play::Timeline& timeline, vt340::Screen& screen,
                           std::size_t* count)
{
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return folder + ": " + std::strerror(errno);
    std::string fault;
    draw_pictures(timeline, screen, [&](const Picture& picture) {
        // write_png() prefers errno to libpng's own message, so a value left from earlier work
        // must not pass for this picture's fault.
        errno = 0;
        fault = write_png(folder + "/" + picture_name(picture.number, picture.clock, picture.last), picture.screen);
        if (count != nullptr && fault.empty())
            *count = picture.number;
        return fault.empty();
    });
    return fault;
}

}  // namespace preview
