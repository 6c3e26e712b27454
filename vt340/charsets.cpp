#include "charsets.hpp"

#include <string_view>

namespace vt340::charsets {

namespace {

using glyphs::Set;

// The sets a designation names, by its final byte (and the byte before it
// for a two-byte name) and the set's size. The terminal of the captures has
// the North American keyboard, with which it refuses every national set
// (charsets capture: G1 keeps DEC Special after each of the 17), so they
// are not here; nor are the names it does not know.
struct Name {
    char lead;  // the first of a two-byte name (the sequence's second intermediate), 0 for a one-byte name
    unsigned char final_byte;
    bool ninety_six;
    Set set;
};
// clang-format off
//  name        96     set
constexpr Name names[] = {
    {0,   'B', false, Set::ascii},
    {0,   '0', false, Set::dec_special},
    {'%', '5', false, Set::dec_supplemental},
    {0,   '>', false, Set::dec_technical},
    {0,   '<', false, Set::upss},  // the 94-character form
    {0,   '<', true,  Set::upss},  // and the 96: the same glyphs (charsets capture)
    {0,   'A', true,  Set::latin1},
};
// clang-format on

}  // namespace

bool designate(vt340::Charsets& charsets, char intermediate, char second, unsigned char final_byte)
{
    constexpr std::string_view ninety_four = "()*+";  // G0 to G3
    constexpr std::string_view ninety_six = ",-./";   // G1 to G3; G0 takes none
    const std::size_t g94 = ninety_four.find(intermediate);
    const std::size_t g96 = ninety_six.find(intermediate);
    if (g94 == std::string_view::npos && g96 == std::string_view::npos)
        return false;
    const bool is96 = g96 != std::string_view::npos;
    const std::size_t g = is96 ? g96 : g94;
    if (is96 && g == 0)
        return true;
    for (const Name& name : names)
        if (name.lead == second && name.final_byte == final_byte && name.ninety_six == is96)
            charsets.g[g] = name.set;
    return true;
}

bool shift_control(vt340::Charsets& charsets, unsigned char c)
{
    constexpr unsigned char SO = 0x0e;
    constexpr unsigned char SI = 0x0f;
    constexpr unsigned char SS2 = 0x8e;
    constexpr unsigned char SS3 = 0x8f;
    switch (c) {
    case SO: charsets.gl = 1; return true;
    case SI: charsets.gl = 0; return true;
    case SS2: charsets.single = 2; return true;
    case SS3: charsets.single = 3; return true;
    default: return false;
    }
}

bool shift_escape(vt340::Charsets& charsets, unsigned char final_byte)
{
    switch (final_byte) {
    case 'n': charsets.gl = 2; return true;      // LS2
    case 'o': charsets.gl = 3; return true;      // LS3
    case '~': charsets.gr = 1; return true;      // LS1R
    case '}': charsets.gr = 2; return true;      // LS2R
    case '|': charsets.gr = 3; return true;      // LS3R
    case 'N': charsets.single = 2; return true;  // SS2
    case 'O': charsets.single = 3; return true;  // SS3
    default: return false;
    }
}

Drawn graphic(vt340::Charsets& charsets, unsigned char c)
{
    if ((c & 0x7f) < glyphs::first)
        return {};  // a control, which the parser executes: nothing to draw
    const int g = charsets.single != 0 ? charsets.single : c >= 0xa0 ? charsets.gr : charsets.gl;
    charsets.single = 0;
    const glyphs::Set set = charsets.g[static_cast<std::size_t>(g)];
    const glyphs::Table& table = glyphs::table(set);
    const auto place = static_cast<std::size_t>((c & 0x7f) - glyphs::first);
    // 0x7F takes no cell: a set of 96 glyphs draws its last there, which the
    // next character covers (chardemo: the UPSS's ÿ where DEL was sent; charsets:
    // DEL takes no cell); a set of 94 draws nothing.
    constexpr std::size_t del = 0x7f - glyphs::first;
    if (place == del)
        return {table.given[del] ? &table.glyphs[del] : nullptr, false, set};
    return {&table.glyphs[place], true, set};
}

}  // namespace vt340::charsets
