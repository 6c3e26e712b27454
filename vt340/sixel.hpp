// Sixel as a VT340 takes it: the device control string ESC P P1;P2;P3 q,
// its data, and ESC \. An image draws into the one picture that the text
// screen and ReGIS share, in the colour map they share, from the text cursor
// (or the top-left corner with DECSDM set), which it moves; it scrolls the
// text screen as it passes the bottom margin, and sets every line back to
// single width.
#pragma once

#include "parser.hpp"
#include "state.hpp"

namespace vt340::sixel {

// The string's introducer, its final byte q: P1 chooses the aspect ratio,
// P2 whether the background is filled; P3 is passed over.
void hook(Screen& screen, const parser::Collected& collected);

// A byte of the string's data.
void put(Screen& screen, unsigned char byte);

// The string has ended: the background filled if it is still to be, and
// the text cursor left where the image ends.
void unhook(Screen& screen);

}  // namespace vt340::sixel
