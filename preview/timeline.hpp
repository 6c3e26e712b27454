// When the modelled terminal processes each byte of a show, and where the
// show's pauses stand: what the recording and the pictures of tubeshow-watch
// are made from, without waiting for the show.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "line_model.hpp"
#include "transcript.hpp"

namespace preview {

// A pause of the show: the screen once every byte written before it has been
// drawn. Two pauses in a row are one picture.
struct Pause {
    std::size_t bytes_before = 0;
    double clock = 0;  // seconds of pauses before it, the show's own clock
};

struct Timeline {
    std::string bytes;       // in the order the terminal processes them
    std::vector<double> at;  // when it processes each, in seconds from the first byte
    std::vector<Pause> pauses;
    double end = 0;    // when the last byte is processed, or the last pause ends
    double clock = 0;  // the show's own clock at its end: its pauses added up
};

// The show as the modelled line and terminal draw it.
Timeline modelled_timeline(const play::Steps& steps, const Line& line);

// The show at the pace of its pauses alone: each write drawn as it is made.
Timeline designed_timeline(const play::Steps& steps);

}  // namespace preview
