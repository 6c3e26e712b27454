// ReGIS's bytes as tokens: letters, digits, signs and the other single bytes
// that ReGIS gives a meaning, coordinates in brackets and the characters of
// quoted strings. A token stands for the byte that completes it: a
// coordinate at its "]", a string's character as it comes. What a token
// means (a command, an option, a pixel vector, a digit of a value) is the
// interpreter's, regis.cpp.
#pragma once

#include <cstdint>

#include "state.hpp"

namespace vt340::regis_lexer {

struct Token {
    enum class Kind : std::uint8_t {
        none,        // the byte is part of a longer token, or nothing ReGIS knows
        at,          // @, which begins a macrograph's name, body or invocation
        letter,      // A to Z in either case
        digit,       // 0 to 9
        sign,        // + or -
        dot,         // .
        comma,       // ,
        semicolon,   // ;
        open,        // (
        close,       // )
        coordinate,  // ], which ends the coordinate read: Lexer::coordinate
        character,   // a character of a quoted string, a control left out
        quote,       // two of the string's quote characters: one of its characters
    };
    Kind kind = Kind::none;
    unsigned char byte = 0;
};

// The token that `c` completes, if any.
Token next_token(vt340::Lexer& lexer, unsigned char c);

// The group of options whose "(" was the last token is passed over whole,
// up to its own ")": parentheses are counted as they come, inside a quoted
// string or a coordinate of the group too.
void pass_over(vt340::Lexer& lexer);

}  // namespace vt340::regis_lexer
