// tubeshow DEVICE: plays the show on the ReGIS terminal at DEVICE.

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <source_location>
#include <string_view>
#include <unistd.h>

#include "scenes.hpp"
#include "writer.hpp"

namespace {

// Strict UTF-8: no truncated or overlong sequences, no surrogates, nothing
// above U+10FFFF.
bool is_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        std::uint32_t code = lead;
        std::uint32_t least = 0;  // below this, the sequence is overlong
        if ((lead & 0xe0) == 0xc0) {
            length = 2;
            code = lead & 0x1fu;
            least = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            code = lead & 0x0fu;
            least = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            code = lead & 0x07u;
            least = 0x10000;
        } else if (lead >= 0x80) {
            return false;  // a continuation byte without its lead, or never in UTF-8
        }
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

void check_utf8(std::string_view word, std::string_view what)
{
    if (!is_utf8(word))
        tubeshow::stop(tubeshow::no_device, std::string(what) + " is not valid UTF-8", tubeshow::quote(word),
                       std::source_location::current());
}

}  // namespace

int main(int argc, char* argv[])
{
    using namespace tubeshow;

    if (argc < 2)
        stop(no_device, "usage: tubeshow DEVICE, for example", quote("/dev/ttyACM1"), std::source_location::current());
    check_utf8(argv[0], "the program name");
    check_utf8(argv[1], "the device path");
    const char* path = argv[1];

    // No O_NOCTTY, nothing created or truncated, blocking writes; the line keeps
    // whatever settings it had.
    int device = -1;
    do
        device = ::open(path, O_RDWR | O_CLOEXEC);
    while (device < 0 && errno == EINTR);
    if (device < 0) {
        const std::string report = "Error: " + render(IoError{errno}) + "\n";
        (void)write_all(STDERR_FILENO, report);
        return 1;
    }

    intro_lines(device);
    title_screens(device);
    background_flashes(device);
    slide_messages(device);
    ripple_sequence(device);
    fly_figure(device);
    draw_logo(device);
    closing_credits(device);

    // The terminal keeps showing the last picture; nothing is sent after it.
    (void)::close(device);
    return 0;
}
