// The show, scene by scene, in the order main plays them.
#pragma once

namespace tubeshow {

void intro_lines(int device);
void title_screens(int device);
void background_flashes(int device);

}  // namespace tubeshow
