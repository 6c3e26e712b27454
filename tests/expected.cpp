/*
 * Spells out, as ordered lists of writes and pauses, what the show must send to the device. Each
 * scene has a builder, and those that repeat a drawing call a shared helper for every frame and
 * place the pauses around it. expected_show takes the order from the program's scene table and the
 * contents from these builders; expected_whole_show joins them into the single stream that whole
 * runs are compared with. How the events are split counts as much as the bytes, since a run is
 * checked write for write and sleep for sleep.
 */
#include "expected.hpp"

#include <map>
#include <stdexcept>
#include <string_view>

#include "scenes.hpp"

namespace test {

// The two pauses after the last line stay separate: 2000 ms and 1000 ms are two sleeps, and a
// single one of 3000 ms would not match.
Events expected_intro_lines()
{
    // clang-format off
    return {
        W("Yo let's go!\r\n"),         P_ms(1000),
        W("Who likes terminals?\r\n"), P_ms(1000),
        W("Old-fashioned trash?\r\n"), P_ms(2000),
        P_ms(1000),
    };
    // clang-format on
}

// Both pauses come after leave, so the terminal is out of graphics mode while a title stands.
Events expected_title_screens()
{
    return {
        W(enter),   W("S(E)"), W("P[10,10]W(I(W))T(S02)\"How about a terminal with GFX?\""),   W(leave),
        P_ms(1000), W(enter),  W("P[10,30]W(I(G))T(S03)\"COLOR \"W(I(M))T(S03)\"GRAPHICS?\""), W(leave),
        P_ms(2000),
    };
}

// Four backgrounds, I1, I2, I3 and I0, each erased to and held for 100 ms. The closing erase has
// no pause, so the next scene follows at once.
Events expected_background_flashes()
{
    // clang-format off
    return {
        W(enter), W("S(I1) S(E)"), W(leave), P_ms(100),
        W(enter), W("S(I2) S(E)"), W(leave), P_ms(100),
        W(enter), W("S(I3) S(E)"), W(leave), P_ms(100),
        W(enter), W("S(I0) S(E)"), W(leave), P_ms(100),
        W(enter), W("S(E)"),       W(leave),
    };
    // clang-format on
}

// Six writes and no pause; callers add the timing. The message goes between the quotes as it is,
// so it must not contain a double quote.
Events expected_text_at(const std::string& message, long x, long y)
{
    using std::to_string;
    // A filled band 800 wide and 36 high starts at y and wipes what stood there before the text is
    // drawn 5 lower: y = 40 gives P[0,40] for the band and a text row of 45.
    return {
        W(enter),
        W("W(I0)"),
        W("P[0," + to_string(y) + "]V(W(S1))(B)[+800,][,+36][-800,](E)"),
        W("P[" + to_string(x) + "," + to_string(y + 5) + "]"),
        W("W(I(W))T(S02)\"" + message + "\""),
        W(leave),
    };
}

Events expected_slide_messages()
{
    // The rows are 35 apart and the band is 36 high, so each band slightly overlaps the one above.
    const std::pair<std::string, long> messages[] = {
        {"Hey Brightharbour!", 5},
        {"This is a ReGIS demo :)", 40},
        {"Terminal graphics started in the 60ies...", 75},
        {"... and still work in 2024!", 110},
        {"Okay, we need something fancy now...", 145},
    };
    Events events;
    for (const auto& [message, y] : messages) {
        // 22 frames take x from -410 to -410 + 20 * 21 = 10, each preceded by its pause.
        for (long j = 0; j < 22; ++j) {
            events.push_back(P_ms(100));
            events += expected_text_at(message, -410 + 20 * j, y);
        }
        // With the next message's leading 100 ms this makes two pauses in a row, so the frame
        // pairing in line.cpp, which wants exactly one, does not pair frames across messages.
        events.push_back(P_ms(1000));
    }
    events.push_back(P_ms(1000));
    return events;
}

// Below phase 60 the hole's radius is written as 0.
Events expected_fancy(unsigned long phase)
{
    using std::to_string;
    // The test comes first because the arithmetic is unsigned: phase 58 would give 14 - 15 and
    // wrap to a huge number. Phase 68 gives 17 - 15 = 2. For the same reason phase must be at
    // least 10 for phase - 10 and at most 300 for 300 - phase.
    const unsigned long hole = phase < 60 ? 0 : phase / 4 - 15;
    return {
        W(enter),
        W("S(E)"),
        W("W(I(C))P[" + to_string(phase + 140) + "," + to_string(300 - phase) + "]"),
        W("C(W(S1))[+30]C(W(S1,E))[+" + to_string(hole) + "]"),
        W("W(I(R))P[188,79]"),
        W("V(W(S1))C(B)[-" + to_string(phase) + ",-46][+4,+" + to_string(phase - 10) + "][+37,+" +
          to_string(phase / 2) + "](E)"),
        W(leave),
    };
}

Events expected_ripple_sequence()
{
    // Up from 18 to 148, then down from 140 to 10, the lowest phase that expected_fancy can take.
    const unsigned long pass[] = {18,  28,  38,  48,  58,  68, 78, 88, 98, 108, 118, 128, 138, 148,
                                  140, 130, 120, 110, 100, 90, 80, 70, 60, 50,  40,  30,  20,  10};
    Events events;
    for (int i = 0; i < 2; ++i) {
        for (const unsigned long phase : pass) {
            events += expected_fancy(phase);
            events.push_back(P_ms(100));
        }
    }
    return events;
}

// Only the first position is absolute; all later ones are signed offsets, so changing x and y
// moves the whole figure unchanged. Each step of a run is a write of its own.
Events expected_figure_frame(long x, long y)
{
    Events frame{W(enter), W("S(E)"), W("W(I(W))"),
                 W("P[" + std::to_string(x) + "," + std::to_string(y) + "]V(W(S1))V")};
    // clang-format off
    const char* const run_a[] = {
        "[+3,+3]",   "[+135,+51]", "[+42,-27]", "[-3,-9]",   "[-36,-15]", "[-27,-9]",
        "[+27,+9]",  "[+51,-27]",  "[-3,-3]",   "[-21,-12]", "[+24,-9]",  "[+0,-42]",
        "[-54,-30]", "[-42,+9]",   "[-12,-6]",  "[-15,+6]",  "[+0,+54]",  "[+30,+18]",
        "[-12,+6]",  "[-3,+3]",    "[+30,+24]", "[-66,-27]", "[-48,+33]",
    };
    const char* const run_b[] = {"[+0,-33]", "[+42,+24]", "[+0,+33]", "[-42,-24]"};
    const char* const run_c[] = {
        "[+27,+15]", "[+0,-57]", "[-57,-30]", "[+9,-3]", "[+57,+30]", "[+6,-3]",  "[-45,-24]", "[+45,+24]",
        "[+6,+6]",   "[+45,-9]", "[-45,+9]",  "[-6,-6]", "[-6,+3]",   "[+0,+57]", "[-9,+3]",
    };
    const char* const run_d[] = {"[-15,+6]", "[+33,-12]"};
    // clang-format on
    for (const char* step : run_a)
        frame.push_back(W(step));
    frame.push_back(W("P[+76,-65]V(W(S1))V"));
    for (const char* step : run_b)
        frame.push_back(W(step));
    frame.push_back(W("P[+24,+26]V(W(S1))V"));
    for (const char* step : run_c)
        frame.push_back(W(step));
    frame.push_back(W("C(A+125C)[+10,-11](E)V"));
    for (const char* step : run_d)
        frame.push_back(W(step));
    frame.push_back(W(leave));
    return frame;
}

Events expected_fly_figure()
{
    Events events;
    // The figure moves from (100, 270) to (100 + 144, 270 - 72) = (244, 198).
    for (long k = 0; k < 10; ++k) {
        events += expected_figure_frame(100 + 16 * k, 270 - 8 * k);
        events.push_back(P_ms(100));
    }
    events += expected_text_at("Where have you been?", 120, 260);
    events.push_back(P_ms(1000));
    events += expected_text_at("Get a VT340!", 180, 290);
    events.push_back(P_ms(2000));
    events.push_back(P_ms(100));
    return events;
}

// One drawing between a single enter and leave, without any pause.
Events expected_draw_logo()
{
    return {
        W(enter),
        W("S(E)"),
        W("W(I(W))"),
        W("P[112,37]V(W(S1))(B)[+100,][,+105][-100,](E)"),
        W("W(I(Y))"),
        W("P[150,39]V(W(S1))(B)[+60,][,+30][-60,](E)"),
        W("P[114,70]V(W(S1))(B)[+58,+58][+37,-58][-95,](E)"),
        W("W(I(W))"),
        W("P[144,70]C(W(S1))[+31]C(W(S1,E))[+0]"),
        W("W(I(B))"),
        W("P[140,70]C(W(S1))[+20]C(W(S1,E))[+0]"),
        W("P[120,50]V(W(S1))(B)[+25,][,+40][-25,](E)"),
        W("P[114,50]V(W(S1))(B)[+6,][,+90][-6,](E)"),
        W("P[120,140]V(W(S1))(B)[,-40][+40,+40][-40,](E)"),
        W("P[210,140]V(W(S1))(B)[,-40][-25,+40][+25,](E)"),
        W("P[80,160]W(I(B))T(S03)\"RISC\"W(I(Y))T(S03)\"-V\""),
        W(leave),
    };
}

Events expected_closing_credits()
{
    Events events = expected_text_at("Is this the future?", 10, 0);
    events.push_back(P_ms(2000));
    events += expected_text_at("Cheers to Pemberquill,", 40, 260);
    events += expected_text_at("Glimmerstock, Wirebench, Solderpit,", 74, 295);
    events += expected_text_at("as well as the communities around", 82, 330);
    events += expected_text_at("Open Source Firmware, Plan 9 and RISC-V", 40, 365);
    events.push_back(P_ms(500));
    events += expected_text_at("fly to the sky on GIGI and shout to ...", 44, 400);
    events += expected_text_at("Yours truly - Tovanryx", 190, 435);
    return events;
}

// Lets GoogleTest show a scene by its name in place of a dump of its members.
void PrintTo(const Scene& scene, std::ostream* out)
{
    *out << scene.name;
}

std::vector<Scene> expected_show()
{
    const std::map<std::string_view, Events (*)()> expected = {
        {"intro_lines", expected_intro_lines},
        {"title_screens", expected_title_screens},
        {"background_flashes", expected_background_flashes},
        {"slide_messages", expected_slide_messages},
        {"ripple_sequence", expected_ripple_sequence},
        {"fly_figure", expected_fly_figure},
        {"draw_logo", expected_draw_logo},
        {"closing_credits", expected_closing_credits},
    };
    std::vector<Scene> show;
    for (const tubeshow::Scene& scene : tubeshow::show) {
        // An unknown scene throws instead of being skipped, so a scene added to the program needs
        // a builder here. An entry of the map that the program's table lacks goes unnoticed at
        // this point.
        const auto events = expected.find(scene.name);
        if (events == expected.end())
            throw std::logic_error("the tests expect nothing of the scene " + std::string(scene.name));
        show.push_back({std::string(scene.name), events->second()});
    }
    return show;
}

Events expected_whole_show()
{
    Events show;
    for (const Scene& scene : expected_show())
        show += scene.events;
    return show;
}

}  // namespace test
