// The drawing routines that the show calls many times. Each builds every
// command text whole, on its own stack, before its one emit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace tubeshow {

// Room for one command text. The show's longest is 56 bytes (text_at's fifth
// text with the longest message); join checks where it is compiled that every
// text fits whatever its values, and the longest that values can make is 95
// bytes (fancy's curve, each of its three numbers 20 characters long).
inline constexpr std::size_t text_capacity = 96;

// The longest message that text_at takes: its fifth text adds 15 bytes.
inline constexpr std::size_t longest_message = text_capacity - 15;

// At most Capacity bytes, held in place.
template <std::size_t Capacity> struct Chars {
    std::array<char, Capacity> bytes;
    std::size_t size = 0;

    Chars() = default;
    // The bytes from `first` to `last`: at most Capacity of them.
    Chars(const char* first, const char* last) : size(static_cast<std::size_t>(last - first))
    {
        std::memcpy(bytes.data(), first, size);
    }
    operator std::string_view() const { return {bytes.data(), size}; }
};

using Text = Chars<text_capacity>;
// A 64-bit integer in decimal, sign included.
using Digits = Chars<20>;

// A message for text_at, no longer than longest_message: the show's are
// literals, so the length is checked where each is written.
struct Line {
    template <std::size_t N> constexpr Line(const char (&literal)[N]) : text{literal, N - 1}
    {
        static_assert(N - 1 <= longest_message, "a message for text_at longer than longest_message");
    }
    std::string_view text;
};

// Wipes the band from (0, y) to (800, y + 36) in colour-map entry 0, then writes
// `message` in white at size 2 from (x, y + 5). `message` must hold no double
// quote: the terminal would end the text string there.
void text_at(int device, Line message, std::int64_t x, std::int64_t y);

// One relative step (3 dx, 3 dy) inside a vector command the caller opened.
void v3(int device, std::int64_t dx, std::int64_t dy);

// One frame of the ripple: a cyan ring moving with `phase` and a red closed
// curve stretching with it, on an erased screen. Drawn for phases 10 to 148.
void fancy(int device, std::uint64_t phase);

// The pieces of a command text: fixed text, numbers and messages.
template <std::size_t N> constexpr std::size_t most_bytes(std::type_identity<char[N]> /*literal*/)
{
    return N - 1;
}
template <std::size_t N> constexpr std::size_t most_bytes(std::type_identity<Chars<N>> /*chars*/)
{
    return N;
}
constexpr std::size_t most_bytes(std::type_identity<Line> /*message*/)
{
    return longest_message;
}
template <std::size_t N> std::string_view bytes_of(const char (&literal)[N])
{
    return {literal, N - 1};
}
template <std::size_t N> std::string_view bytes_of(const Chars<N>& chars)
{
    return chars;
}
inline std::string_view bytes_of(Line message)
{
    return message.text;
}

// A command text made of fixed pieces and values, one after another.
template <typename... Pieces> Text join(const Pieces&... pieces)
{
    static_assert((most_bytes(std::type_identity<Pieces>{}) + ...) <= text_capacity,
                  "these pieces can make a command text longer than text_capacity");
    Text text;
    for (const std::string_view piece : {bytes_of(pieces)...}) {
        std::memcpy(text.bytes.data() + text.size, piece.data(), piece.size());
        text.size += piece.size();
    }
    return text;
}

// `value` in decimal: "-" when negative, no sign otherwise. An absolute coordinate.
Digits decimal(std::int64_t value);

// `value` in decimal, always signed: "+0", "+3", "-42". The terminal reads a
// coordinate without a sign as absolute.
Digits relative(std::int64_t value);

}  // namespace tubeshow
