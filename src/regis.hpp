// The framing of a ReGIS drawing: what the terminal takes as graphics
// commands lies between ENTER_REGIS and LEAVE_REGIS, each an emit of its own.
#pragma once

#include <string_view>

namespace tubeshow {

// The escape byte; it starts and ends every ReGIS drawing, and nothing else sends it.
inline constexpr char ESC = '\x1b';
inline constexpr char enter_regis_bytes[] = {ESC, 'P', '1', 'p'};
inline constexpr char leave_regis_bytes[] = {ESC, '\\'};
// DCS with parameter 1 and final p: the terminal interprets what follows as ReGIS.
inline constexpr std::string_view ENTER_REGIS{enter_regis_bytes, sizeof enter_regis_bytes};
// ST: ends the device control string; the terminal shows text again.
inline constexpr std::string_view LEAVE_REGIS{leave_regis_bytes, sizeof leave_regis_bytes};

}  // namespace tubeshow
