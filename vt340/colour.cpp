/*
 * Converts percentages and HLS to 8-bit RGB without state, clamping each input but hue, which
 * wraps.
 */
#include "colour.hpp"

#include <algorithm>
#include <cmath>

namespace vt340::colour {

namespace {

std::uint8_t percent(int value)
{
    // Adding 50 rounds to nearest: 50 per cent gives 12800 / 100 = 128.
    return static_cast<std::uint8_t>((std::clamp(value, 0, 100) * 255 + 50) / 100);
}

}  // namespace

Rgb from_hls(int hue, int lightness, int saturation)
{
    // fmod keeps the sign, hence the second pass: hue 0 gives -120, then 240 degrees.
    const double h = std::fmod(std::fmod(hue - 120.0, 360.0) + 360.0, 360.0) / 360.0;
    const double light = std::clamp(lightness, 0, 100) / 100.0;
    const double s = std::clamp(saturation, 0, 100) / 100.0;
    // Saturation 0 makes q and p equal, a grey.
    const double q = light < 0.5 ? light * (1 + s) : light + s - light * s;
    const double p = 2 * light - q;
    const auto channel = [&](double t) {
        // h is below 1, so a third either way needs one wrap at most.
        t = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
        const double v = t < 1.0 / 6   ? p + (q - p) * 6 * t
                         : t < 0.5     ? q
                         : t < 2.0 / 3 ? p + (q - p) * (2.0 / 3 - t) * 6
                                       : p;
        return static_cast<std::uint8_t>(std::lround(v * 255));
    };
    return {channel(h + 1.0 / 3), channel(h), channel(h - 1.0 / 3)};
}

Rgb from_rgb(int red, int green, int blue)
{
    return {percent(red), percent(green), percent(blue)};
}

}  // namespace vt340::colour
