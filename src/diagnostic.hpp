// What the program says on standard error when it stops or cannot open the
// device: the stop diagnostic, and the rendering of an I/O error.
#pragma once

#include <array>
#include <cstddef>
#include <source_location>
#include <string_view>

#include "writer.hpp"

namespace tubeshow {

// No device is open yet (the command line is still being read).
inline constexpr int no_device = -1;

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

// The kind name of an operating-system error number ("Uncategorized" when the
// number has none).
std::string_view kind_name(int code);

}  // namespace tubeshow
