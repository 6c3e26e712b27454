#include "text.hpp"

#include <charconv>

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

}  // namespace tubeshow
