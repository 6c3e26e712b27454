// The show as the tests expect it, written out from the design's tables
// independently of the program's own code.
#pragma once

#include "support.hpp"

namespace test {

Events expected_intro_lines();
Events expected_title_screens();
Events expected_background_flashes();

// The scenes in show order, with the name of each.
struct Scene {
    const char* name;
    Events events;
};
std::vector<Scene> expected_show();

}  // namespace test
