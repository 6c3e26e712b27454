// The VT340's text screen: 24 lines of 80 cells of 10x20 dots, drawn in the
// one picture that ReGIS draws in, and the controls with which a program
// moves its cursor, erases, scrolls, chooses renditions, line sizes,
// character sets and modes, and sets the colour map.
#pragma once

#include "state.hpp"

namespace vt340::text_screen {

// A graphic character, GL's or GR's, at the cursor: the parser's print.
void print(Screen& screen, unsigned char c);

// A C0 control or an 8-bit C1 one (IND, NEL, RI; SO, SI, SS2, SS3); the
// others do nothing: the parser's execute.
void execute(Screen& screen, unsigned char c);

// An escape sequence's final byte, its intermediates collected: DECSC,
// DECRC, IND, NEL, RI, RIS, the line sizes, the character sets' designations
// and shifts.
void escape(Screen& screen, const parser::Collected& collected, unsigned char final_byte);

// A control sequence's final byte, its parameters, marker and intermediates
// collected.
void sequence(Screen& screen, const parser::Collected& collected, unsigned char final_byte);

// Lines [top, bottom] moved up by `lines`, down where it is negative, with
// their sizes and characters; the lines left behind are erased. Text and
// graphics share the picture, and both move.
void scroll(Screen& screen, int top, int bottom, int lines);

// What a sixel image does to the text screen as it begins: every line single
// width and height again, without being drawn anew, and its characters
// forgotten, so that what stands there stays only as dots, and a line that
// changes size afterwards has none of them to draw.
void forget_lines(Screen& screen);

}  // namespace vt340::text_screen
