// Command texts built whole on the stack before they are sent: fixed pieces
// and numbers in decimal, one after another, in a buffer whose size the
// compiler checks against the longest text that the pieces can make.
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

// A line of text for text_at to draw, no longer than longest_message: the
// show's are literals, so the length is checked where each is written.
struct Message {
    template <std::size_t N> constexpr Message(const char (&literal)[N]) : text{literal, N - 1}
    {
        static_assert(N - 1 <= longest_message, "a message for text_at longer than longest_message");
    }
    std::string_view text;
};

// The pieces of a command text: fixed text, numbers and messages.
template <std::size_t N> constexpr std::size_t most_bytes(std::type_identity<char[N]> /*literal*/)
{
    return N - 1;
}
template <std::size_t N> constexpr std::size_t most_bytes(std::type_identity<Chars<N>> /*chars*/)
{
    return N;
}
constexpr std::size_t most_bytes(std::type_identity<Message> /*message*/)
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
inline std::string_view bytes_of(Message message)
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
