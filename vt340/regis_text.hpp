// ReGIS text and alphabets as a VT340 takes them: the T command's strings,
// options, spacing and pixel vectors, and the L command's loading of
// alphabets, called by regis.cpp at each of their elements.
#pragma once

#include "state.hpp"

namespace vt340::regis_text {

// An option of a T or L command, in its parentheses, now that it has ended.
void option(Screen& screen, const vt340::Syntax& syntax);

// A coordinate of a T or L command: T's spacing, or the cell of an S, U or
// M option.
void point(Screen& screen, const vt340::Syntax& syntax);

// A character of a T or L command's string.
void string_character(Screen& screen, unsigned char c);

// A byte between the elements of a T or L command: T's pixel vectors and L's
// rows of dots. Whether it was taken; the others are ReGIS's.
bool command_byte(Screen& screen, unsigned char c);

}  // namespace vt340::regis_text
