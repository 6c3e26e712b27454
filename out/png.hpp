// The pictures of a show as PNG files, through libpng: the screen at each
// pause and the last picture, in the screen's 16 colours.
#pragma once

#include <string>

#include "screen.hpp"
#include "timeline.hpp"

namespace out {

// Draws the timeline on `screen` into the folder `folder` (made if it is
// missing): NNNN-SSS.SSSs.png at each pause, from 0001 in show order with the
// show's own clock at the pause, and NNNN-SSS.SSSs-last.png for the last
// picture. Returns what went wrong, or "". `count`, when given, gets the
// number of pictures written.
std::string write_pictures(const std::string& folder, const play::Timeline& timeline, vt340::Screen& screen,
                           std::size_t* count = nullptr);

// The name of a picture in that folder.
std::string picture_name(std::size_t number, double clock, bool last);

}  // namespace out
