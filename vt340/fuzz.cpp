// libFuzzer over the screen: any bytes, fed whole and fed in two pieces. The
// screen takes a byte at a time, so both give the same picture; every entry
// stays within the colour map, and the rows said to have changed lie within
// the screen and hold every pixel that changed. A fault stops the run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "screen.hpp"

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// The rows taken as changed are within the screen, and every row in which
// `before` and `after` differ is among them.
void check_changes(const vt340::Screen& before, vt340::Screen& after)
{
    const vt340::Rows rows = vt340::take_changes(after);
    check(rows.empty() || (rows.first >= 0 && rows.last <= vt340::screen_height));
    for (int y = 0; y < vt340::screen_height; ++y) {
        const auto row = static_cast<std::size_t>(y) * vt340::screen_width;
        if (std::memcmp(&before.pixels[row], &after.pixels[row], vt340::screen_width) != 0)
            check(!rows.empty() && y >= rows.first && y < rows.last);
    }
    check(vt340::take_changes(after).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = size == 0 ? 0 : data[0] * size / 256;

    auto whole = std::make_unique<vt340::Screen>();
    vt340::feed(*whole, bytes);
    unsigned bits = 0;  // of all the entries: none above 15
    for (const std::uint8_t entry : whole->pixels)
        bits |= entry;
    check(bits < whole->colours.size());

    auto pieces = std::make_unique<vt340::Screen>();
    vt340::feed(*pieces, bytes.substr(0, split));
    const auto before = std::make_unique<vt340::Screen>(*pieces);
    vt340::take_changes(*pieces);
    vt340::feed(*pieces, bytes.substr(split));
    check_changes(*before, *pieces);
    check(pieces->pixels == whole->pixels);
    return 0;
}
