// ReGIS as a VT340 takes it, byte by byte, into a Screen.
#pragma once

#include "state.hpp"

namespace vt340::regis {

// ESC P n p: n 1 or 3 begins afresh, 0 or 2 goes on with the command that
// was under way when the last drawing ended.
void enter(Screen& screen, int parameter);

// One byte of a drawing.
void take(Screen& screen, unsigned char byte);

}  // namespace vt340::regis
