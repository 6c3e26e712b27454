// The drawing routines that the show calls many times, and the command texts
// they send, each built whole by a plain function before its one emit.
#pragma once

#include <cstdint>

#include "text.hpp"

namespace tubeshow {

// Wipes the band from (0, y) to (800, y + 36) in colour-map entry 0, then
// draws `message` in white at size 2 from (x, y + 5): the last frame of a
// sliding line disappears under the next. `message` must hold no double
// quote: the terminal would end the text string there.
void text_at(int device, Message message, std::int64_t x, std::int64_t y);

// "P[0,y]V(W(S1))(B)[+800,][,+36][-800,](E)": a rectangle 36 high across the
// whole screen from y, shaded in the writing colour.
Text band_text(std::int64_t y);
// "P[x,y]": moves the active position to (x, y) without drawing.
Text position_text(std::int64_t x, std::int64_t y);
// "W(I(W))T(S02)\"message\"": `message` in white at size 2 from the active position.
Text message_text(Message message);

// Draws a line of the figure: one relative step of (3 dx, 3 dy) inside a
// vector command that the caller opened.
void v3(int device, std::int64_t dx, std::int64_t dy);

// "[+3dx,+3dy]", each component signed, so that the terminal takes it as
// relative to the active position.
Text step_text(std::int64_t dx, std::int64_t dy);

// Draws one frame of the ripple on an erased screen: a cyan ring whose centre
// moves and whose hole grows with `phase`, and a red closed curve that
// stretches with it. Drawn for phases 10 to 148.
void fancy(int device, std::uint64_t phase);

// "W(I(C))P[phase + 140,300 - phase]": cyan, at the ring's centre.
Text ring_centre_text(std::uint64_t phase);
// "C(W(S1))[+30]C(W(S1,E))[+hole]": a shaded disc of radius 30, and in it an
// erased one of the hole's radius, phase / 4 - 15; below phase 60, where
// that is negative, the hole is 0 and the disc stays whole.
Text ring_text(std::uint64_t phase);
// "V(W(S1))C(B)[-phase,-46][+4,+phase - 10][+37,+phase / 2](E)": the closed
// curve from the active position through three points.
Text curve_text(std::uint64_t phase);

}  // namespace tubeshow
