// The drawing routines that the show calls many times. Each builds every
// command text whole before its one emit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tubeshow {

// Wipes the band from (0, y) to (800, y + 36) in colour-map entry 0, then writes
// `message` in white at size 2 from (x, y + 5). `message` must hold no double
// quote: the terminal would end the text string there.
void text_at(int device, std::string_view message, std::int64_t x, std::int64_t y);

// One relative step (3 dx, 3 dy) inside a vector command the caller opened.
void v3(int device, std::int64_t dx, std::int64_t dy);

// One frame of the ripple: a cyan ring moving with `phase` and a red closed
// curve stretching with it, on an erased screen. Drawn for phases 10 to 148.
void fancy(int device, std::uint64_t phase);

// A command text made of fixed pieces and values, one after another.
template <typename... Pieces> std::string join(const Pieces&... pieces)
{
    std::string text;
    (text += ... += pieces);
    return text;
}

// `value` in decimal: "-" when negative, no sign otherwise. An absolute coordinate.
std::string decimal(std::int64_t value);

// `value` in decimal, always signed: "+0", "+3", "-42". The terminal reads a
// coordinate without a sign as absolute.
std::string relative(std::int64_t value);

}  // namespace tubeshow
