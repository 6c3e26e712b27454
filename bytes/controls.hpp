// The control bytes that tubeshow-watch, its tools and the tests send and
// read, named once as DEC's manuals name them; every sequence is built from
// these names. (The program in src/ names its own ESC, since it needs libc
// alone.)
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace bytes {

inline constexpr char ESC = '\x1b';
inline constexpr char BEL = '\a';

// The C1 controls as seven-bit codes: ESC and a character.
inline constexpr char CSI[] = {ESC, '[', '\0'};  // control sequence introducer
inline constexpr char DCS[] = {ESC, 'P', '\0'};  // device control string
inline constexpr char OSC[] = {ESC, ']', '\0'};  // operating system command
inline constexpr char APC[] = {ESC, '_', '\0'};  // application program command
inline constexpr char ST[] = {ESC, '\\', '\0'};  // string terminator

// Bytes fixed at compile time, a sequence joined from its parts.
template <std::size_t Size> struct Sequence {
    std::array<char, Size> bytes{};
    constexpr std::string_view view() const { return {bytes.data(), Size}; }
    constexpr operator std::string_view() const { return view(); }
};

// The parts, controls' names and literal text, one after the other.
template <std::size_t... Sizes> consteval Sequence<(... + (Sizes - 1))> join(const char (&... parts)[Sizes])
{
    Sequence<(... + (Sizes - 1))> joined;
    std::size_t at = 0;
    for (const std::string_view part : {std::string_view(parts, Sizes - 1)...})
        for (const char c : part)
            joined.bytes[at++] = c;
    return joined;
}

}  // namespace bytes
