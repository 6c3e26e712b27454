#include "primitives.hpp"

#include <charconv>

#include "writer.hpp"

namespace tubeshow {

Digits decimal(std::int64_t value)
{
    char digits[sizeof(Digits::bytes)];
    char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return {digits, end};
}

Digits relative(std::int64_t value)
{
    // to_chars writes the minus sign itself; a value that is not negative
    // follows the plus sign.
    char digits[sizeof(Digits::bytes)] = {'+'};
    char* const start = value < 0 ? digits : digits + 1;
    char* const end = std::to_chars(start, digits + sizeof digits, value).ptr;
    return {digits, end};
}

void text_at(int device, Line message, std::int64_t x, std::int64_t y)
{
    emit(device, ENTER_REGIS);
    emit(device, "W(I0)");
    // A shaded rectangle over the whole width paints out the line's last frame.
    emit(device, join("P[0,", decimal(y), "]V(W(S1))(B)[+800,][,+36][-800,](E)"));
    emit(device, join("P[", decimal(x), ",", decimal(y + 5), "]"));
    emit(device, join("W(I(W))T(S02)\"", message, "\""));
    emit(device, LEAVE_REGIS);
}

void v3(int device, std::int64_t dx, std::int64_t dy)
{
    emit(device, join("[", relative(3 * dx), ",", relative(3 * dy), "]"));
}

void fancy(int device, std::uint64_t phase)
{
    // Signed arithmetic throughout, so that nothing wraps. Below phase 60 the
    // hole's radius would be negative; it is drawn as 0, a full disc.
    const auto p = static_cast<std::int64_t>(phase);
    const std::int64_t hole = p / 4 < 15 ? 0 : p / 4 - 15;

    emit(device, ENTER_REGIS);
    emit(device, "S(E)");
    emit(device, join("W(I(C))P[", decimal(p + 140), ",", decimal(300 - p), "]"));
    // A shaded disc of radius 30, then an erased one of the hole's radius in it.
    emit(device, join("C(W(S1))[+30]C(W(S1,E))[+", decimal(hole), "]"));
    emit(device, "W(I(R))P[188,79]");
    emit(device, join("V(W(S1))C(B)[-", decimal(p), ",-46][+4,+", decimal(p - 10), "][+37,+", decimal(p / 2), "](E)"));
    emit(device, LEAVE_REGIS);
}

}  // namespace tubeshow
