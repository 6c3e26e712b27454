// The one way to the terminal and the one clock of the show.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

namespace tubeshow {

// An I/O error: one that the operating system reported, with its error number,
// or a write that accepted no byte at all.
struct IoError {
    enum Kind { os, write_zero } kind;
    int code;  // the error number of an os error; 0 for write_zero
};

// How long a pause lasts: whole seconds, and nanoseconds below a second.
struct Duration {
    std::uint64_t seconds;
    std::uint32_t nanoseconds;
};

// Writes all of `text` to `device` (one write(2) unless the kernel takes less),
// or stops the program. An empty text makes no system call.
void emit(int device, std::string_view text, std::source_location where = std::source_location::current());

// Sleeps for the whole duration, resuming after a signal with the time left,
// or stops the program when the sleep fails otherwise. A zero duration
// returns at once.
void pause(Duration duration, std::source_location where = std::source_location::current());

// Writes all of `text` to `fd`, carrying on after a partial write and repeating
// a call interrupted by a signal. Returns the error that ended it early.
std::optional<IoError> write_all(int fd, std::string_view text);

}  // namespace tubeshow
