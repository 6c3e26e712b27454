// The show, scene by scene, in the order main plays them.
#pragma once

namespace tubeshow {

void intro_lines(int device);
void title_screens(int device);
void background_flashes(int device);
void slide_messages(int device);
void ripple_sequence(int device);
void fly_figure(int device);
void draw_logo(int device);
void closing_credits(int device);

}  // namespace tubeshow
