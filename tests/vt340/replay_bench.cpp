// How fast the screen draws ReGIS, and what it holds: each file named is
// replayed into a fresh screen, over and over for at least a second of
// processor time, and the bytes drawn a second printed; then the size of a
// screen and the process's peak resident memory. A measurement, not a test:
// docs/emulator.md gives its method and figures.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "screen.hpp"

int main(int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        long rounds = 0;
        const Clock::time_point start = Clock::now();
        Clock::duration spent{};
        auto screen = std::make_unique<vt340::Screen>();
        while (spent < std::chrono::seconds(1) || rounds < 3) {
            *screen = vt340::Screen{};
            vt340::feed(*screen, bytes);
            ++rounds;
            spent = Clock::now() - start;
        }
        const double seconds = std::chrono::duration<double>(spent).count();
        std::printf("%s: %zu bytes, %ld replays, %.3f ms each, %.1f MB/s\n", argv[i], bytes.size(), rounds,
                    1000 * seconds / static_cast<double>(rounds),
                    static_cast<double>(bytes.size()) * static_cast<double>(rounds) / seconds / 1e6);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("a screen: %zu bytes; peak resident: %ld KiB\n", sizeof(vt340::Screen), usage.ru_maxrss);
    return 0;
}
