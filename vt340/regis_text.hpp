// ReGIS text and alphabets as a VT340 takes them: the T command's strings,
// options, spacing and pixel vectors, and the L command's loading of
// alphabets, called by regis.cpp's interpreter at each of their tokens.
#pragma once

#include "state.hpp"

namespace vt340::regis_text {

// An option of a T or L command, in its parentheses, now that it has ended.
void option(Screen& screen, char command, char option, const vt340::Number& number);

// A coordinate of a T or L command, `depth` parentheses in, in `option`:
// T's spacing, or the cell of an S, U or M option.
void coordinate(Screen& screen, char command, int depth, char option, const vt340::Coordinate& coordinate);

// A character of a T or L command's string.
void string_character(Screen& screen, char command, unsigned char c);

// A letter, digit or comma between the elements of a T or L command: T's
// pixel vectors and L's rows of dots. Whether it was taken; the others are
// ReGIS's.
bool element(Screen& screen, char command, unsigned char c);

}  // namespace vt340::regis_text
