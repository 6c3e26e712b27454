/*
 * Runs write(2) and nanosleep in loops that outlast signals. `emit` and `pause` hand any other
 * failure to `stop`, with the source location of their own caller as the default argument gives
 * it.
 */
#include "writer.hpp"

#include <cerrno>
#include <ctime>
#include <unistd.h>

#include "diagnostic.hpp"

namespace tubeshow {

std::optional<IoError> write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n > 0) {
            // When 10 of 56 bytes are taken, the next turn offers the remaining 46.
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n == 0) {
            // A return of 0 sets no errno, so it gets its own kind.
            return IoError{IoError::write_zero, 0};
        } else if (errno != EINTR) {
            return IoError{IoError::os, errno};
        }
    }
    return std::nullopt;
}

void emit(int device, std::string_view text, std::source_location where)
{
    if (const auto error = write_all(device, text))
        stop(device, "writing to the device failed", *error, where);
}

void pause(Duration duration, std::source_location where)
{
    if (duration.seconds == 0 && duration.nanoseconds == 0)
        return;
    timespec left{static_cast<std::time_t>(duration.seconds), static_cast<long>(duration.nanoseconds)};
    // nanosleep writes the time still to sleep into `left` when a signal cuts it short.
    while (::nanosleep(&left, &left) != 0) {
        if (errno != EINTR)
            stop(no_device, "sleeping failed", IoError{IoError::os, errno}, where);
    }
}

}  // namespace tubeshow
