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
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "line_model.hpp"
#include "shim_log.hpp"

using namespace tools;

namespace {

// The show as the program plays it, taken once with the shim: each byte's
// time on the show's own clock (the pauses before its write), and its frames.
struct Show {
    std::string bytes;
    std::vector<double> due;  // seconds, for each byte
    // A frame: the writes between two pauses, starting at byte `start`.
    struct Frame {
        std::size_t start, bytes, writes;
        double due;
        std::vector<std::uint64_t> pauses_after;  // nanoseconds
    };
    std::vector<Frame> frames;
};

Show show_of(const std::string& program)
{
    Show show;
    std::uint64_t clock = 0;
    bool after_pause = true;
    for (const Call& call : recorded_show(program, SHIM_LIBRARY)) {
        if (call.kind == Call::write) {
            if (after_pause)
                show.frames.push_back({show.bytes.size(), 0, 0, static_cast<double>(clock) / 1e9, {}});
            show.frames.back().bytes += call.bytes.size();
            show.frames.back().writes += 1;
            show.bytes += call.bytes;
            show.due.resize(show.bytes.size(), static_cast<double>(clock) / 1e9);
            after_pause = false;
        } else {
            const std::uint64_t nanoseconds = call.seconds * 1'000'000'000 + call.nanoseconds;
            if (!show.frames.empty())
                show.frames.back().pauses_after.push_back(nanoseconds);
            clock += nanoseconds;
            after_pause = true;
        }
    }
    return show;
}

// The show's animations: pairs of frames of the same writes that follow each
// other after one 100 ms pause, grouped by the writes of a frame (the sliding
// messages, the ripple and the figure each have frames of their own size).
struct Animation {
    double first_due = 0;             // where on the show's clock its first frame stands
    std::size_t writes = 0;           // a frame's writes
    std::vector<std::size_t> starts;  // of each pair's two frames, in pairs
    std::size_t smallest = 0;         // frame bytes
    std::size_t largest = 0;
};

std::vector<Animation> animations(const Show& show)
{
    std::map<std::size_t, Animation> by_writes;
    for (std::size_t i = 0; i + 1 < show.frames.size(); ++i) {
        const Show::Frame& a = show.frames[i];
        const Show::Frame& b = show.frames[i + 1];
        if (a.pauses_after != std::vector<std::uint64_t>{100'000'000} || a.writes != b.writes)
            continue;
        Animation& animation = by_writes[a.writes];
        if (animation.starts.empty())
            animation = {a.due, a.writes, {}, a.bytes, a.bytes};
        animation.starts.push_back(a.start);
        animation.starts.push_back(b.start);
        for (const Show::Frame* f : {&a, &b}) {
            animation.smallest = std::min(animation.smallest, f->bytes);
            animation.largest = std::max(animation.largest, f->bytes);
        }
    }
    std::vector<Animation> found;
    // The flashes, four frames, are no animation to measure.
    constexpr std::size_t fewest_frames = 5;
    for (auto& [writes, animation] : by_writes)
        if (animation.starts.size() >= 2 * fewest_frames)
            found.push_back(std::move(animation));
    std::sort(found.begin(), found.end(),
              [](const Animation& a, const Animation& b) { return a.first_due < b.first_due; });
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

    const Show show = show_of(argv[i]);
    if (played.bytes != show.bytes) {
        std::fprintf(stderr, "line: the terminal did not get the show's bytes in order\n");
        return 1;
    }
    double lateness = 0;
    std::size_t latest = 0;
    for (std::size_t at = 0; at < show.bytes.size(); ++at) {
        const double late = played.crossed[at] - show.due[at];
        if (late > lateness) {
            lateness = late;
            latest = at;
        }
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
    for (const Animation& animation : animations(show)) {
        std::vector<double> periods;
        for (std::size_t k = 0; k < animation.starts.size(); k += 2)
            periods.push_back(played.crossed[animation.starts[k + 1]] - played.crossed[animation.starts[k]]);
        std::printf("  frame period       frames of %zu writes from %.1f s: median %.0f ms, longest %.0f ms "
                    "(%zu-%zu bytes a frame)\n",
                    animation.writes, animation.first_due, median(periods) * 1000,
                    *std::max_element(periods.begin(), periods.end()) * 1000, animation.smallest, animation.largest);
    }
    std::printf("  latest byte        %.2f s behind the show's clock, the byte due at %.2f s\n", lateness,
                show.due[latest]);
    return played.status;
}
