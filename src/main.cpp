// tubeshow DEVICE: plays the show on the ReGIS terminal at DEVICE.
// Nothing is allocated and nothing is thrown: the program needs libc alone.

#include <cerrno>
#include <fcntl.h>
#include <source_location>
#include <string_view>
#include <unistd.h>

#include "diagnostic.hpp"
#include "scenes.hpp"
#include "utf8.hpp"

namespace {

void check_utf8(std::string_view word, std::string_view lead_in)
{
    if (tubeshow::is_utf8(word))
        return;
    const auto where = std::source_location::current();
    tubeshow::stop_quoted(tubeshow::no_device, lead_in, word, where);
}

// Opens the terminal for the show, or returns -1 with errno set. Nothing is created or
// truncated, writes block and do not append, and the line keeps whatever settings it had.
// O_NOCTTY: the line never becomes the program's controlling terminal, so a hangup (an
// unplugged adapter) makes the next write fail instead of killing the program with SIGHUP.
int open_device(const char* path)
{
    int device = -1;
    do
        device = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    while (device < 0 && errno == EINTR);
    // Started with standard input, output or error closed, the open may take
    // its number; then the stop diagnostic would go to the terminal. Move the
    // device above them.
    if (device >= 0 && device <= STDERR_FILENO) {
        const int moved = ::fcntl(device, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        (void)::close(device);
        errno = error;
        device = moved;
    }
    return device;
}

}  // namespace

int main(int argc, char* argv[])
{
    using namespace tubeshow;

    if (argc < 2)
        stop_quoted(no_device, "usage: tubeshow DEVICE, for example", "/dev/ttyACM1", std::source_location::current());
    check_utf8(argv[0], "the program name is not valid UTF-8");
    check_utf8(argv[1], "the device path is not valid UTF-8");

    const int device = open_device(argv[1]);
    if (device < 0) {
        Report report{STDERR_FILENO, 0, {}};
        put(report, "Error: ");
        put_rendered(report, IoError{IoError::os, errno});
        put(report, "\n");
        finish(report);
        return 1;
    }

    for (const Scene& scene : show)
        scene.play(device);

    // The terminal keeps showing the last picture; nothing is sent after it.
    (void)::close(device);
    return 0;
}
