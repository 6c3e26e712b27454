// The pictures of a show as PNG files, through libpng: the screen at each
// pause and the last picture, in the screen's 16 colours.
#pragma once

#include <string>

#include "recording.hpp"
#include "screen.hpp"

namespace outputs {

// The folder for the pictures, made if it is missing. Returns what went
// wrong, or "".
std::string make_folder(const std::string& folder);

// A picture of the show into that folder: NNNN-SSS.SSSs.png at a pause, from
// 0001 in show order with the show's own clock at the pause, and
// NNNN-SSS.SSSs-last.png for the last picture. Returns what went wrong, or "";
// a file that cannot be written throws, as file.hpp says.
std::string write_picture(const std::string& folder, const Picture& picture);

// The name of a picture in that folder.
std::string picture_name(std::size_t number, double clock, bool last);

}  // namespace outputs
