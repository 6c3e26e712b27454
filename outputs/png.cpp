/*
 * Encodes the whole screen in memory before opening the output, so a failed encoding creates no
 * file; the finished bytes then go through FileOut.
 */
#include "png.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

#include "file.hpp"
#include "png_image.hpp"
#include "recording.hpp"

namespace outputs {

namespace {

// One picture, as a PNG made in memory and written into a temporary file put
// in place when whole.
void write_png(const std::string& path, const vt340::Screen& screen)
{
    std::string png;
    try {
        png = encode_png(screen, {0, vt340::screen_height});
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    FileOut out;
    open_target(out, path);
    // The result can be ignored: a failed write stays in out.error, and put_in_place throws it
    // before any rename.
    write_all(out, png.data(), png.size());
    put_in_place(out);
}

}  // namespace

std::string picture_name(std::size_t number, double clock, bool last)
{
    char name[64];
    // The clock takes at least seven characters, point included, padded with zeros: number 3 at
    // 12.5 s gives 0003-012.500s.png.
    std::snprintf(name, sizeof name, "%04zu-%07.3fs%s.png", number, clock, last ? "-last" : "");
    return name;
}

bool make_folder(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0777) == 0)
        return true;
    // mkdir makes one level only, so a missing parent folder throws here.
    if (errno != EEXIST)
        throw std::runtime_error(folder + ": " + std::strerror(errno));
    return false;
}

void write_picture(const std::string& folder, const Picture& picture)
{
    write_png(folder + "/" + picture_name(picture.number, picture.clock, picture.last), picture.screen);
}

}  // namespace outputs
