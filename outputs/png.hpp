// The pictures of a show as PNG files, through libpng: the screen at each
// pause and the last picture, in the screen's 16 colours.
#pragma once

#include <string>

#include "recording.hpp"
#include "screen.hpp"

namespace outputs {

// What goes wrong with the pictures is thrown as std::runtime_error, whose
// what() is "path: cause", as file.hpp says of the files.

// The folder for the pictures, made if it is missing; whether it was.
bool make_folder(const std::string& folder);

// A picture of the show into that folder: NNNN-SSS.SSSs.png at a pause, from
// 0001 in show order with the show's own clock at the pause, and
// NNNN-SSS.SSSs-last.png for the last picture.
void write_picture(const std::string& folder, const Picture& picture);

// The name of a picture in that folder.
std::string picture_name(std::size_t number, double clock, bool last);

}  // namespace outputs
