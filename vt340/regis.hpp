// ReGIS as a VT340 takes it, byte by byte, into a Screen.
#pragma once

#include "screen.hpp"

namespace vt340::regis {

// ESC P n p: n 1 or 3 begins afresh, 0 or 2 goes on with the command that
// was under way when the last drawing ended.
void enter(Screen& screen, int parameter);

// One byte of a drawing.
void take(Screen& screen, unsigned char byte);

// The colour-map entry nearest to a colour letter (D, R, G, B, C, Y, M, W,
// in either case) in `colours`, or -1 for another letter.
int colour_of(const ColourMap& colours, char letter);

}  // namespace vt340::regis
