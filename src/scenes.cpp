#include "scenes.hpp"

#include <string_view>

#include "writer.hpp"

namespace tubeshow {

// Plain text on the terminal's text screen, before any graphics.
void intro_lines(int device)
{
    emit(device, "Yo let's go!\r\n");
    pause(1, 0);
    emit(device, "Who likes terminals?\r\n");
    pause(1, 0);
    emit(device, "Old-fashioned trash?\r\n");
    pause(2, 0);
    pause(1, 0);
}

void title_screens(int device)
{
    emit(device, ENTER_REGIS);
    emit(device, "S(E)");
    emit(device, "P[10,10]W(I(W))T(S02)\"How about a terminal with GFX?\"");
    emit(device, LEAVE_REGIS);
    pause(1, 0);

    // Drawn over the first screen: COLOR in green, GRAPHICS? in magenta.
    emit(device, ENTER_REGIS);
    emit(device, "P[10,30]W(I(G))T(S03)\"COLOR \"W(I(M))T(S03)\"GRAPHICS?\"");
    emit(device, LEAVE_REGIS);
    pause(2, 0);
}

// The background takes colour-map entries 1, 2, 3 and 0 in turn; the screen is
// left erased in entry 0.
void background_flashes(int device)
{
    for (const std::string_view flash : {"S(I1) S(E)", "S(I2) S(E)", "S(I3) S(E)", "S(I0) S(E)"}) {
        emit(device, ENTER_REGIS);
        emit(device, flash);
        emit(device, LEAVE_REGIS);
        pause(0, 100'000'000);
    }
    emit(device, ENTER_REGIS);
    emit(device, "S(E)");
    emit(device, LEAVE_REGIS);
}

}  // namespace tubeshow
