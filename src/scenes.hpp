// The show, scene by scene, in the order main plays them.
#pragma once

#include <string_view>

namespace tubeshow {

void intro_lines(int device);
void title_screens(int device);
void background_flashes(int device);
void slide_messages(int device);
void ripple_sequence(int device);
void fly_figure(int device);
void draw_logo(int device);
void closing_credits(int device);

struct Scene {
    std::string_view name;
    void (*play)(int device);
};

// The whole show: main plays these one after another, with nothing written
// or paused between them.
// clang-format off
inline constexpr Scene show[] = {
    // name                  routine
    {"intro_lines",          intro_lines},
    {"title_screens",        title_screens},
    {"background_flashes",   background_flashes},
    {"slide_messages",       slide_messages},
    {"ripple_sequence",      ripple_sequence},
    {"fly_figure",           fly_figure},
    {"draw_logo",            draw_logo},
    {"closing_credits",      closing_credits},
};
// clang-format on

}  // namespace tubeshow
