// line: plays tubeshow through the model of a serial line and its terminal
// (line_model.hpp) and prints what the terminal sees, for scripts/line and
// scripts/watch --baud.
//
//   line [--baud N] [--vt340] [--driver-buffer N] [--to PATH] PROGRAM
//
// --baud N: the line's rate, at 10 bits a byte (default 19200). --vt340: the
// terminal has a 256-byte buffer drawn at 940 bytes a second and sends XOFF and
// XON; without it the terminal takes bytes as fast as the line brings them.
// --driver-buffer N: the host's buffer for the line (0: as much as the pty
// takes). --to PATH: each byte goes on to PATH as it crosses, and the figures
// are not printed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "expected.hpp"
#include "line_model.hpp"

using namespace test;

namespace {

// The frames of the show's three animations: the byte offsets where frames
// start, for each pair of frames of the same writes that follow each other
// after one 100 ms pause.
struct Animation {
    const char* scene;
    std::vector<std::size_t> starts;  // of each such pair's two frames, in pairs
    std::size_t smallest = 0;         // frame bytes
    std::size_t largest = 0;
};

std::vector<Animation> animations()
{
    std::vector<Animation> found;
    std::size_t offset = 0;
    for (const Scene& scene : expected_show()) {
        // Frames: runs of writes, each starting at the scene's start or after a pause.
        struct Frame {
            std::size_t start, bytes, writes;
            std::uint64_t pause_after;
            int pauses_after;
        };
        std::vector<Frame> frames;
        bool after_pause = true;
        for (const Event& event : scene.events) {
            if (event.kind == Event::write) {
                if (after_pause)
                    frames.push_back({offset, 0, 0, 0, 0});
                frames.back().bytes += event.text.size();
                frames.back().writes += 1;
                offset += event.text.size();
                after_pause = false;
            } else {
                if (!frames.empty()) {
                    frames.back().pause_after = event.nanoseconds;
                    frames.back().pauses_after += 1;
                }
                after_pause = true;
            }
        }
        Animation animation{scene.name, {}, 0, 0};
        for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
            const Frame& a = frames[i];
            const Frame& b = frames[i + 1];
            if (a.pauses_after != 1 || a.pause_after != 100'000'000 || a.writes != b.writes)
                continue;
            animation.starts.push_back(a.start);
            animation.starts.push_back(b.start);
            for (const Frame* f : {&a, &b}) {
                animation.smallest = animation.smallest == 0 ? f->bytes : std::min(animation.smallest, f->bytes);
                animation.largest = std::max(animation.largest, f->bytes);
            }
        }
        const std::string name = scene.name;
        if (name == "slide_messages" || name == "ripple_sequence" || name == "fly_figure")
            found.push_back(std::move(animation));
    }
    return found;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int usage()
{
    std::fprintf(stderr, "usage: line [--baud N] [--vt340] [--driver-buffer N] [--to PATH] PROGRAM\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    Line line;
    long baud = 19200;
    const char* to = nullptr;
    int i = 1;
    for (; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--baud")
            baud = std::atol(argv[++i]);
        else if (option == "--vt340") {
            line.terminal_buffer = vt340_at_19200.terminal_buffer;
            line.drawn_per_second = vt340_at_19200.drawn_per_second;
        } else if (option == "--driver-buffer")
            line.driver_buffer = static_cast<std::size_t>(std::atol(argv[++i]));
        else if (option == "--to")
            to = argv[++i];
        else
            break;
    }
    if (i + 1 != argc || baud <= 0)
        return usage();
    line.bytes_per_second = static_cast<double>(baud) / 10;
    if (to != nullptr) {
        line.forward_to = open(to, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (line.forward_to < 0) {
            std::perror(to);
            return 1;
        }
    }

    const Played played = play_on_line(argv[i], line);
    if (to != nullptr)
        return played.status;

    const Events show = expected_whole_show();
    if (played.bytes != bytes_of(show)) {
        std::fprintf(stderr, "line: the terminal did not get the show's bytes in order\n");
        return 1;
    }
    // Each byte's time on the show's own clock: the pauses before its write.
    double lateness = 0;
    std::size_t latest = 0;
    std::size_t at = 0;
    std::uint64_t clock = 0;
    for (const Event& event : show) {
        for (std::size_t k = 0; k < event.text.size(); ++k, ++at) {
            const double late = played.crossed[at] - static_cast<double>(clock) / 1e9;
            if (late > lateness) {
                lateness = late;
                latest = at;
            }
        }
        clock += event.nanoseconds;
    }
    const char* late_scene = "";
    std::size_t scene_start = 0;
    for (const Scene& scene : expected_show()) {
        if (latest >= scene_start)
            late_scene = scene.name;
        scene_start += bytes_of(scene.events).size();
    }
    double held = 0;
    for (const Hold& hold : played.holds)
        held += hold.to - hold.from;

    std::printf("baud %ld%s: status %d, %zu bytes\n", baud, line.terminal_buffer > 0 ? ", VT340 model" : "",
                played.status, played.bytes.size());
    std::printf("  program exits      %.2f s\n", played.exited);
    std::printf("  last byte arrives  %.2f s\n", played.crossed.back());
    std::printf("  XOFF held          %.2f s in %zu holds (program seen in write in %zu)\n", held, played.holds.size(),
                played.held_in_write);
    for (const Animation& animation : animations()) {
        std::vector<double> periods;
        for (std::size_t k = 0; k < animation.starts.size(); k += 2)
            periods.push_back(played.crossed[animation.starts[k + 1]] - played.crossed[animation.starts[k]]);
        std::printf("  frame period       %s: median %.0f ms, longest %.0f ms (%zu-%zu bytes a frame)\n",
                    animation.scene, median(periods) * 1000, *std::max_element(periods.begin(), periods.end()) * 1000,
                    animation.smallest, animation.largest);
    }
    std::printf("  latest byte        %.2f s behind the show's clock, in %s\n", lateness, late_scene);
    return played.status;
}
