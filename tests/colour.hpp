// A colour of the VT340's colour map as the tests print it.
#pragma once

#include <ostream>

#include "screen.hpp"

namespace vt340 {
// Where GoogleTest looks for it, beside the type.
inline void PrintTo(const Rgb& colour, std::ostream* out)
{
    *out << "rgb(" << int{colour.r} << ", " << int{colour.g} << ", " << int{colour.b} << ")";
}
}  // namespace vt340
