// When the terminal processes each byte of a show, computed at once without
// waiting for the show: for a show of tubeshow's, a timeline in memory of its
// bytes and pauses (the line tool, the bench); for the recording of any show,
// the bytes as the steps come, in memory however long it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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
    double clock = 0;  // the show's own clock at its end: its pauses added up
};

// The show at the pace of its pauses alone, each write drawn as it is made.
Timeline designed_timeline(const Steps& steps);

// Bytes of a show as the terminal processes them, in order, and when, in
// seconds from the first; false stops the show.
using Processed = std::function<bool(std::string_view bytes, double at)>;

// The show as the steps come, one at a time: each gives `processed` the bytes
// as the terminal draws them and returns when the show ends. Through the
// modelled line and terminal, the end is when the last byte is processed;
double play_modelled(const NextStep& next, const Line& line, const Processed& processed);
// at the designed pace, each write drawn as it is made, the end is when the
// last pause ends, where that is later.
double play_designed(const NextStep& next, const Processed& processed);

}  // namespace play
