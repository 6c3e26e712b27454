/*
 * Walks the text one sequence at a time: the lead byte sets the length and the first bits of the
 * code point, each continuation byte adds six more, and the finished value is checked before the
 * walk moves on.
 */
#include "utf8.hpp"

#include <cstdint>

namespace tubeshow {

bool is_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        std::uint32_t code = lead;
        std::uint32_t least = 0;  // below this, the sequence is overlong
        if ((lead & 0xe0) == 0xc0) {
            length = 2;
            code = lead & 0x1fu;
            least = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            code = lead & 0x0fu;
            least = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            code = lead & 0x07u;
            least = 0x10000;
        } else if (lead >= 0x80) {
            return false;  // a continuation byte without its lead, or never in UTF-8
        }
        // `i` is below the size here, so the subtraction cannot wrap, and `text[i + k]` stays
        // inside the text.
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }
        // The bytes c0 af decode to 0x2f, below `least` (0x80), and are refused.
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

}  // namespace tubeshow
