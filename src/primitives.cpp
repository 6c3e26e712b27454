/*
 * Composes ReGIS commands as texts and sends them to the terminal. The plain functions each build
 * one piece, and text_at and fancy emit the pieces between ENTER_REGIS and LEAVE_REGIS. Their
 * order counts, because each piece draws with the position and colour that earlier ones left in
 * the terminal.
 */
#include "primitives.hpp"

#include "regis.hpp"
#include "writer.hpp"

namespace tubeshow {

void text_at(int device, Message message, std::int64_t x, std::int64_t y)
{
    emit(device, ENTER_REGIS);
    // Selects the wiping colour, so it must precede the band; message_text switches to white
    // afterwards.
    emit(device, "W(I0)");
    emit(device, band_text(y));
    emit(device, position_text(x, y + 5));
    emit(device, message_text(message));
    emit(device, LEAVE_REGIS);
}

Text band_text(std::int64_t y)
{
    return join("P[0,", decimal(y), "]V(W(S1))(B)[+800,][,+36][-800,](E)");
}

Text position_text(std::int64_t x, std::int64_t y)
{
    return join("P[", decimal(x), ",", decimal(y), "]");
}

Text message_text(Message message)
{
    return join("W(I(W))T(S02)\"", message, "\"");
}

void v3(int device, std::int64_t dx, std::int64_t dy)
{
    emit(device, step_text(dx, dy));
}

Text step_text(std::int64_t dx, std::int64_t dy)
{
    return join("[", relative(3 * dx), ",", relative(3 * dy), "]");
}

void fancy(int device, std::uint64_t phase)
{
    emit(device, ENTER_REGIS);
    emit(device, "S(E)");
    emit(device, ring_centre_text(phase));
    emit(device, ring_text(phase));
    emit(device, "W(I(R))P[188,79]");
    emit(device, curve_text(phase));
    emit(device, LEAVE_REGIS);
}

// Signed arithmetic throughout, so that nothing wraps.

Text ring_centre_text(std::uint64_t phase)
{
    const auto p = static_cast<std::int64_t>(phase);
    return join("W(I(C))P[", decimal(p + 140), ",", decimal(300 - p), "]");
}

Text ring_text(std::uint64_t phase)
{
    const auto p = static_cast<std::int64_t>(phase);
    // Whole-number division: phase 148 gives 37 - 15 = 22, phase 58 gives 14 and so 0.
    const std::int64_t hole = p / 4 < 15 ? 0 : p / 4 - 15;
    return join("C(W(S1))[+30]C(W(S1,E))[+", decimal(hole), "]");
}

Text curve_text(std::uint64_t phase)
{
    const auto p = static_cast<std::int64_t>(phase);
    // The plus signs are literal, so p - 10 must not be negative: phase 10 is the lowest that
    // fits.
    return join("V(W(S1))C(B)[-", decimal(p), ",-46][+4,+", decimal(p - 10), "][+37,+", decimal(p / 2), "](E)");
}

}  // namespace tubeshow
