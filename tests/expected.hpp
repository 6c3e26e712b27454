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

// The scenes in show order: the name of each, the program's routine that plays
// it and what it writes and pauses. The tests take the order from here alone.
struct Scene {
    const char* name;
    void (*play)(int device);
    Events events;
};
void PrintTo(const Scene& scene, std::ostream* out);
std::vector<Scene> expected_show();
Events expected_whole_show();

}  // namespace test
