#include "expected.hpp"

namespace test {

Events expected_intro_lines()
{
    return {
        W("Yo let's go!\r\n"),         P_ms(1000),
        W("Who likes terminals?\r\n"), P_ms(1000),
        W("Old-fashioned trash?\r\n"), P_ms(2000),
        P_ms(1000),
    };
}

Events expected_title_screens()
{
    return {
        W(enter),
        W("S(E)"),
        W("P[10,10]W(I(W))T(S02)\"How about a terminal with GFX?\""),
        W(leave), P_ms(1000),
        W(enter),
        W("P[10,30]W(I(G))T(S03)\"COLOR \"W(I(M))T(S03)\"GRAPHICS?\""),
        W(leave), P_ms(2000),
    };
}

Events expected_background_flashes()
{
    return {
        W(enter), W("S(I1) S(E)"), W(leave), P_ms(100),
        W(enter), W("S(I2) S(E)"), W(leave), P_ms(100),
        W(enter), W("S(I3) S(E)"), W(leave), P_ms(100),
        W(enter), W("S(I0) S(E)"), W(leave), P_ms(100),
        W(enter), W("S(E)"),       W(leave),
    };
}

std::vector<Scene> expected_show()
{
    return {
        {"intro_lines", expected_intro_lines()},
        {"title_screens", expected_title_screens()},
        {"background_flashes", expected_background_flashes()},
    };
}

}  // namespace test
