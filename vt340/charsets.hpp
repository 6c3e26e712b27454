// The VT340's character sets as a program chooses them: the four sets G0 to
// G3 it designates, which of them GL (0x20 to 0x7F) and GR (0xA0 to 0xFF)
// stand for, the single shifts, and the glyph each graphic byte draws.
#pragma once

#include "state.hpp"

namespace vt340::charsets {

// Designates a set (ESC ( F to ESC + F for a 94-character set into G0 to
// G3, ESC - F to ESC / F for a 96-character one into G1 to G3); `second` is
// the second intermediate byte of a two-byte name (% 5), or 0. Returns whether
// the sequence was a designation; one the terminal refuses leaves the set
// that was there.
bool designate(vt340::Charsets& charsets, char intermediate, char second, unsigned char final_byte);

// The locking shifts: SO and SI (0x0E, 0x0F) and LS2, LS3, LS1R, LS2R, LS3R
// (ESC n, o, ~, }, |); the single shifts SS2 and SS3 (0x8E, 0x8F, ESC N,
// ESC O). Returns whether the control or the escape's final byte is one.
bool shift_control(vt340::Charsets& charsets, unsigned char c);
bool shift_escape(vt340::Charsets& charsets, unsigned char final_byte);

// What a graphic byte draws, GL 0x20 to 0x7F or GR 0xA0 to 0xFF: the glyph,
// none for nothing, the set it is of, and whether the cursor moves on after
// it. Takes up a single shift.
struct Drawn {
    const glyphs::Glyph* glyph = nullptr;
    bool advances = false;
    glyphs::Set set = glyphs::Set::ascii;
};
Drawn graphic(vt340::Charsets& charsets, unsigned char c);

}  // namespace vt340::charsets
