// The one loop that writes a text whole, for the watch and its outputs: on
// after a short write, until the text is gone or a write fails.
#pragma once

#include <string_view>

namespace outputs {

// Writes `bytes` to `fd` whole, again after a write that a signal cut short
// (EINTR). Returns 0, or the errno of the write that failed (EIO for one that
// wrote nothing).
int write_all(int fd, std::string_view bytes);

// The same for a caller with more to do at a signal or at a descriptor that
// does not block and is full: it stops at EINTR and EAGAIN too, and leaves
// in `left` what was not written.
int write_until_stopped(int fd, std::string_view& left);

}  // namespace outputs
