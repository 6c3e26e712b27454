// A show of two writes and a sleep between them (resumed with the time left
// when a signal cuts it short), for the transcript's own
// tests: what it asks of the kernel is written out there by hand.
//
//   tiny_show DEVICE
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "controls.hpp"

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    const int device = open(argv[1], O_RDWR | O_CLOEXEC);
    if (device < 0)
        return 1;
    // Every kind of byte that strace escapes: control bytes, a double quote,
    // a backslash, bytes above ASCII.
    static constexpr auto first_bytes = bytes::join(bytes::DCS, "1p\"hi\"\\\t\r\n\x7f\xff");
    constexpr std::string_view first = first_bytes;
    constexpr std::string_view second = bytes::ST;
    timespec pause{1, 500'000'000};
    if (write(device, first.data(), first.size()) != static_cast<ssize_t>(first.size()))
        return 1;
    int slept = 0;
    while ((slept = nanosleep(&pause, &pause)) != 0 && errno == EINTR) {
    }
    if (slept != 0 || write(device, second.data(), second.size()) != 2)
        return 1;
    close(device);
    return 0;
}
