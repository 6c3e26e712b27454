#include "png.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <sys/stat.h>
#include <vector>

#include "file.hpp"
#include "recording.hpp"

namespace outputs {

namespace {

// One picture, as an 8-bit PNG with the colour map as its palette, made in
// memory and written into a temporary file put in place when whole.
std::string write_png(const std::string& path, const vt340::Screen& screen)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = vt340::screen_width;
    image.height = vt340::screen_height;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = screen.colours.size();
    static_assert(sizeof(vt340::Rgb) == 3, "a colour map entry is three bytes, red, green and blue");
    png_alloc_size_t size = 0;
    std::vector<unsigned char> png;
    for (int pass = 0; pass < 2; ++pass) {
        png.resize(size);
        if (png_image_write_to_memory(&image, pass == 0 ? nullptr : png.data(), &size, 0, screen.pixels.data(),
                                      vt340::screen_width, screen.colours.data()) == 0) {
            std::string fault = path + ": " + image.message;
            png_image_free(&image);
            return fault;
        }
    }
    FileOut out;
    open_target(out, path);
    write_all(out, png.data(), size);
    put_in_place(out);
    return "";
}

}  // namespace

std::string picture_name(std::size_t number, double clock, bool last)
{
    char name[64];
    std::snprintf(name, sizeof name, "%04zu-%07.3fs%s.png", number, clock, last ? "-last" : "");
    return name;
}

std::string make_folder(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return folder + ": " + std::strerror(errno);
    return "";
}

std::string write_picture(const std::string& folder, const Picture& picture)
{
    return write_png(folder + "/" + picture_name(picture.number, picture.clock, picture.last), picture.screen);
}

}  // namespace outputs
