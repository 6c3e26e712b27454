// The VT340's colour map as a host sets it outside ReGIS: the colour table
// report it takes back (DECRSTS, DCS 2 $ p ... ST), the map select
// (DECSTGLT, CSI n ) {), and the colours of its two coordinate systems.
#pragma once

#include <cstddef>
#include <cstdint>

#include "parser.hpp"
#include "state.hpp"
#include "units.hpp"

namespace vt340::colour_table {

// Where the hues stand on the VT340: DEC's (0 blue, 120 red, 240 green) in
// sixel's colour introducer and the colour table report, the usual ones (0
// red, 120 green, 240 blue) in ReGIS's S(M), as merry-clr's capture shows.
enum class Hues : std::uint8_t { dec, usual };

// HLS, the hue in degrees as `hues` counts them, lightness and saturation in
// per cent, to 8-bit RGB.
vt340::Rgb from_hls(Hues hues, int hue, int lightness, int saturation);

// Red, green and blue in per cent, each as units::percent_level has it, to
// 8-bit RGB.
constexpr vt340::Rgb from_percent(int red, int green, int blue)
{
    return {units::percent_level(red), units::percent_level(green), units::percent_level(blue)};
}

// Colour-map entry `entry` (0 to 15) in `colour`: every pixel in that entry
// changes colour, so the whole picture is changed.
void set_entry(Screen& screen, std::size_t entry, vt340::Rgb colour);

// DCS Ps $ p: with Ps 2 a colour table report, entries "Pc;Pu;Px;Py;Pz"
// apart by "/", each Pc colour-map entry (0 to 15) given by Pu 1 as hue,
// lightness and saturation or 2 as red, green and blue in per cent, and
// taken as its "/" or the string's end comes. Another Ps is passed over.
void hook(Screen& screen, const parser::Collected& collected);
void put(Screen& screen, unsigned char c);
void unhook(Screen& screen);

// DECSTGLT: 0 the monochrome map, 1 and 2 the colour map, each as the
// manual's table has it; others are passed over.
void select_map(Screen& screen, int map);

}  // namespace vt340::colour_table
