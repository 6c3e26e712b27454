#include "colour_table.hpp"

#include <algorithm>
#include <cmath>

#include "raster.hpp"
#include "units.hpp"

namespace vt340::colour_table {

namespace {

// The report's fields of the entry being read, Pc, Pu, Px, Py and Pz.
vt340::ColourReport& report(Screen& screen)
{
    return screen.state->colour_report;
}

// The entry read so far into the colour map, if it is one: a colour-map
// entry and a coordinate system the VT340 has.
void take_entry(Screen& screen)
{
    vt340::ColourReport& r = report(screen);
    const auto& f = r.fields;
    const int entry = f[0];
    if (r.field > 0 && entry < static_cast<int>(screen.colours.size()) && (f[1] == 1 || f[1] == 2))
        set_entry(screen, static_cast<std::size_t>(entry),
                  f[1] == 1 ? from_hls(Hues::dec, f[2], f[3], f[4]) : from_percent(f[2], f[3], f[4]));
    r.fields = {};
    r.field = 0;
}

}  // namespace

vt340::Rgb from_hls(Hues hues, int hue, int lightness, int saturation)
{
    // DEC's hue h is the usual hue h - 120: its blue at 0 is the usual 240.
    const double usual = hues == Hues::dec ? hue - 120.0 : hue;
    const double h = std::fmod(std::fmod(usual, 360.0) + 360.0, 360.0) / 360.0;
    const double light = std::clamp(lightness, 0, 100) / 100.0;
    const double s = std::clamp(saturation, 0, 100) / 100.0;
    const double q = light < 0.5 ? light * (1 + s) : light + s - light * s;
    const double p = 2 * light - q;
    const auto channel = [&](double t) {
        t = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
        const double v = t < 1.0 / 6   ? p + (q - p) * 6 * t
                         : t < 0.5     ? q
                         : t < 2.0 / 3 ? p + (q - p) * (2.0 / 3 - t) * 6
                                       : p;
        return static_cast<std::uint8_t>(std::lround(v * 255));
    };
    return {channel(h + 1.0 / 3), channel(h), channel(h - 1.0 / 3)};
}

void set_entry(Screen& screen, std::size_t entry, vt340::Rgb colour)
{
    screen.colours[entry] = colour;
    raster::touch(screen, 0, screen_height);
}

void hook(Screen& screen, const parser::Collected& collected)
{
    report(screen) = {};
    report(screen).taking = collected.count > 0 && collected.parameters[0] == 2;
}

void put(Screen& screen, unsigned char c)
{
    vt340::ColourReport& r = report(screen);
    if (!r.taking)
        return;
    if (c >= '0' && c <= '9') {
        r.field = std::max(r.field, 1);
        if (r.field > vt340::ColourReport::fields_count)
            return;  // a field past the fifth means nothing
        int& value = r.fields[static_cast<std::size_t>(r.field - 1)];
        value = units::with_digit(value, c, units::parameter_limit);
    } else if (c == ';') {
        r.field = std::min(std::max(r.field, 1) + 1, vt340::ColourReport::fields_count + 1);
    } else if (c == '/') {
        take_entry(screen);
    }
}

void unhook(Screen& screen)
{
    if (report(screen).taking)
        take_entry(screen);
    report(screen) = {};
}

void select_map(Screen& screen, int map)
{
    // The manual's tables: the monochrome map's grey levels, in per cent,
    // and the factory colour map.
    constexpr int greys[] = {0, 13, 26, 40, 6, 20, 33, 46, 0, 13, 26, 40, 6, 20, 33, 46};
    if (map == 0) {
        for (std::size_t i = 0; i < screen.colours.size(); ++i)
            screen.colours[i] = from_percent(greys[i], greys[i], greys[i]);
    } else if (map == 1 || map == 2) {
        screen.colours = vt340_colour_map();
    } else {
        return;
    }
    raster::touch(screen, 0, screen_height);
}

}  // namespace vt340::colour_table
