// When the modelled terminal processes each byte of a show, and where the
// show's pauses stand: what the recording and the pictures of tubeshow-watch
// are made from, without waiting for the show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "line_model.hpp"
#include "steps.hpp"

namespace play {

// A pause of the show: the screen once every byte written before it has been
// drawn. Sleeps in a row are one pause, and one picture.
struct Pause {
    std::size_t bytes_before = 0;
    std::size_t writes_before = 0;
    double clock = 0;  // seconds of pauses before it, the show's own clock
    std::size_t sleeps = 0;
    std::uint64_t nanoseconds = 0;  // the sleeps added up
};

struct Timeline {
    std::string bytes;       // in the order the terminal processes them
    std::vector<double> at;  // when it processes each, in seconds from the first byte
    std::vector<Pause> pauses;
    double end = 0;    // when the last byte is processed, or the last pause ends
    double clock = 0;  // the show's own clock at its end: its pauses added up
};

// The show as the modelled line and terminal draw it.
Timeline modelled_timeline(const Steps& steps, const vt340::Line& line);

// The show at the pace of its pauses alone: each write drawn as it is made.
Timeline designed_timeline(const Steps& steps);

}  // namespace play
