/*
 * Repeats write(2) until a text is gone; a retry after EINTR resumes mid-text, because the view
 * passed by reference has shrunk.
 */
#include "write_all.hpp"

#include <cerrno>
#include <unistd.h>

namespace outputs {

int write_until_stopped(int fd, std::string_view& left)
{
    while (!left.empty()) {
        const ssize_t n = write(fd, left.data(), left.size());
        if (n <= 0)
            return n < 0 ? errno : EIO;
        left.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int write_all(int fd, std::string_view bytes)
{
    // Starts as EINTR so that the first pass runs.
    int error = EINTR;
    while (error == EINTR)
        error = write_until_stopped(fd, bytes);
    return error;
}

}  // namespace outputs
