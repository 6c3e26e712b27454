// The VT340's text screen: 24 lines of 80 cells of 10x20 dots, drawn in the
// one picture that ReGIS draws in, and the controls with which a program
// moves its cursor, erases, scrolls and chooses renditions and line sizes.
#pragma once

#include "state.hpp"

namespace vt340::text_screen {

// A printable character at the cursor.
void print(Screen& screen, unsigned char c);

// A C0 control or an 8-bit C1 one (IND, NEL, RI); the others do nothing.
void control(Screen& screen, unsigned char c);

// The final byte of an escape sequence, after the intermediate byte kept in
// screen.sequence if any: DECSC, DECRC, IND, NEL, RI, RIS and the line sizes.
void escape(Screen& screen, unsigned char final_byte);

// The final byte of a control sequence whose parameters are in
// screen.sequence.
void sequence(Screen& screen, unsigned char final_byte);

}  // namespace vt340::text_screen
