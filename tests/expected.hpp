// The show as the tests expect it, written out from the design's tables
// independently of the program's own code.
#pragma once

#include "support.hpp"

namespace test {

Events expected_intro_lines();
Events expected_title_screens();
Events expected_background_flashes();
Events expected_slide_messages();
Events expected_ripple_sequence();
Events expected_fly_figure();
Events expected_draw_logo();
Events expected_closing_credits();

// What one call of each drawing routine writes.
Events expected_text_at(const std::string& message, long x, long y);
Events expected_fancy(unsigned long phase);
Events expected_figure_frame(long x, long y);

// The scenes in show order, which the program's table of them (tubeshow::show)
// gives with their names: the name of each and what it writes and pauses, as
// written here. show_test.cpp checks the order against a list of its own.
struct Scene {
    std::string name;
    Events events;
};
void PrintTo(const Scene& scene, std::ostream* out);
std::vector<Scene> expected_show();
Events expected_whole_show();

}  // namespace test
