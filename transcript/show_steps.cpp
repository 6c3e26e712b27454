// show-steps: one whole show of a tubeshow under strace, its sleeps answered
// at once, printed as its steps for the scripts that are not written in C++:
// "W N", a line feed and the N bytes of one write to the device, or "S N" and
// a line feed for a sleep of N nanoseconds. --bytes prints the bytes alone,
// as the device received them.
//
//   show-steps [--bytes] TUBESHOW
#include <cstdio>
#include <exception>
#include <string_view>

#include "transcript.hpp"

int main(int argc, char* argv[])
{
    const bool bytes_only = argc == 3 && std::string_view(argv[1]) == "--bytes";
    if (argc != 2 && !bytes_only) {
        std::fprintf(stderr, "usage: show-steps [--bytes] TUBESHOW\n");
        return 2;
    }
    try {
        for (const transcript::Step& step : transcript::show_steps(argv[argc - 1])) {
            if (step.kind == transcript::Step::sleep) {
                if (!bytes_only)
                    std::printf("S %llu\n", static_cast<unsigned long long>(step.nanoseconds));
                continue;
            }
            if (!bytes_only)
                std::printf("W %zu\n", step.bytes.size());
            std::fwrite(step.bytes.data(), 1, step.bytes.size(), stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "show-steps: %s\n", e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
