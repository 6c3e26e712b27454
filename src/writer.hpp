// The one way to the terminal and the one clock of the show.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace tubeshow {

// DCS with parameter 1 and final p: the terminal interprets what follows as ReGIS.
inline constexpr std::string_view ENTER_REGIS = "\x1bP1p";
// ST: ends the device control string; the terminal shows text again.
inline constexpr std::string_view LEAVE_REGIS = "\x1b\\";

// No device is open yet (the command line is still being read).
inline constexpr int no_device = -1;

// An I/O error: an operating-system error number, or write_zero for a write
// that accepted no byte.
struct IoError {
    int code;
};
inline constexpr int write_zero = 0;

// Writes all of `text` to `device` (one write(2) unless the kernel takes less),
// or stops the program. An empty text makes no system call.
void emit(int device, std::string_view text, std::source_location where = std::source_location::current());

// Sleeps for the whole duration, resuming after a signal with the time left.
void pause(std::uint64_t seconds, std::uint32_t nanoseconds,
           std::source_location where = std::source_location::current());

// Writes the stop diagnostic to standard error, closes `device` when one is
// open and exits with status 101.
[[noreturn]] void stop(int device, std::string_view lead_in, std::string_view value, std::source_location where);

// "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }" and
// the WriteZero form.
std::string render(IoError error);

// The kind name of an operating-system error number ("Uncategorized" when the
// number has none).
std::string_view kind_name(int code);

// `text` between double quotes; a double quote or backslash gets a backslash,
// any byte that is not printable ASCII is written as \xHH.
std::string quote(std::string_view text);

// Writes all of `text` to `fd`, carrying on after a partial write and repeating
// a call interrupted by a signal. Returns the error that ended it early.
std::optional<IoError> write_all(int fd, std::string_view text);

}  // namespace tubeshow
