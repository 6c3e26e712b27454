// The one way to the terminal and the one clock of the show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

namespace tubeshow {

// The escape byte; it starts and ends every ReGIS drawing, and nothing else sends it.
inline constexpr char ESC = '\x1b';
inline constexpr char enter_regis_bytes[] = {ESC, 'P', '1', 'p'};
inline constexpr char leave_regis_bytes[] = {ESC, '\\'};
// DCS with parameter 1 and final p: the terminal interprets what follows as ReGIS.
inline constexpr std::string_view ENTER_REGIS{enter_regis_bytes, sizeof enter_regis_bytes};
// ST: ends the device control string; the terminal shows text again.
inline constexpr std::string_view LEAVE_REGIS{leave_regis_bytes, sizeof leave_regis_bytes};

// No device is open yet (the command line is still being read).
inline constexpr int no_device = -1;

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

// The show's four pauses.
inline constexpr Duration s2{2, 0};
inline constexpr Duration s1{1, 0};
inline constexpr Duration ms500{0, 500'000'000};
inline constexpr Duration ms100{0, 100'000'000};

// Writes all of `text` to `device` (one write(2) unless the kernel takes less),
// or stops the program. An empty text makes no system call.
void emit(int device, std::string_view text, std::source_location where = std::source_location::current());

// Sleeps for the whole duration, resuming after a signal with the time left.
// A zero duration returns at once.
void pause(Duration duration, std::source_location where = std::source_location::current());

// Writes the stop diagnostic to standard error, closes `device` unless it is
// no_device and exits with status 101. Where no device is given (the command
// line, a failed sleep), the exit closes whatever is still open. The second
// line shows `error` rendered; stop_quoted shows `word` between double quotes.
[[noreturn]] void stop(int device, std::string_view lead_in, IoError error, std::source_location where);
[[noreturn]] void stop_quoted(int device, std::string_view lead_in, std::string_view word, std::source_location where);

// A diagnostic on its way to `fd`, standard error in the program: gathered on
// the stack and written whenever the buffer is full and at the end, so that
// one of any length takes no more memory than this and one of the usual
// length is one write.
struct Report {
    int fd;
    std::size_t size;
    std::array<char, 512> pending;
};

// Adds `text` as it is.
void put(Report& report, std::string_view text);

// Adds `text` between double quotes; a double quote or backslash gets a
// backslash, any byte that is not printable ASCII is written as \xHH.
void put_quoted(Report& report, std::string_view text);

// Adds "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }"
// or the WriteZero form.
void put_rendered(Report& report, IoError error);

// Writes what is still pending; a failure is ignored, since nothing is left
// to tell the user when standard error itself fails.
void finish(Report& report);

// Used by main for the command line and the open, and by the tests on their own.

// Strict UTF-8: no truncated or overlong sequences, no surrogates, nothing
// above U+10FFFF.
bool is_utf8(std::string_view text);

// Writes all of `text` to `fd`, carrying on after a partial write and repeating
// a call interrupted by a signal. Returns the error that ended it early.
std::optional<IoError> write_all(int fd, std::string_view text);

// Exposed for the tests alone.

// The kind name of an operating-system error number ("Uncategorized" when the
// number has none).
std::string_view kind_name(int code);

}  // namespace tubeshow
