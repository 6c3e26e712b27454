// Which words of the command line the program takes.
#pragma once

#include <string_view>

namespace tubeshow {

// Strict UTF-8: no truncated or overlong sequences, no surrogates, nothing
// above U+10FFFF.
bool is_utf8(std::string_view text);

}  // namespace tubeshow
