// Hex digits, in which strace's transcripts write the bytes of a call (\x1b)
// and the glyph file its codes and rows of dots.
#pragma once

namespace bytes {

// The value of a hex digit, in either case, or -1.
constexpr int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace bytes
