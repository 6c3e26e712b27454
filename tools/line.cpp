// line: plays tubeshow through the player and the model of a serial line and
// its terminal (vt340/line_model.hpp) and prints what the terminal sees, for
// scripts/line.
//
//   line [--baud N] [--vt340] [--driver usb-serial|uart|pty] [--model] PROGRAM
//
// --baud N: the line's rate, at 10 bits a byte (default 19200). --vt340: the
// terminal is the model's VT340 (play::vt340_terminal), which processes
// bytes at its own pace and sends XOFF and XON; without it the terminal takes
// bytes as fast as the line brings them. --driver: the host's serial driver,
// as line_model.hpp has them: USB serial (the default), the UART core, or
// none, a pseudo-terminal that the terminal's XOFF holds at once. --model:
// the figures come from the model run on the program's writes and pauses from
// its transcript, at once, not from the program played in real time.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "line_model.hpp"
#include "player.hpp"
#include "timeline.hpp"
#include "transcript.hpp"

using namespace play;

namespace {

// The show as the program plays it, taken once from its transcript: each byte's
// time on the show's own clock (the pauses before its write), and its frames.
struct ShowFrames {
    play::Timeline timeline;
    // A frame: the writes between two pauses, starting at byte `start`.
    struct Frame {
        std::size_t start, bytes, writes;
        double due;
        const play::Pause* pause_after;  // nullptr for the last
    };
    std::vector<Frame> frames;
};

ShowFrames frames_of(const play::Steps& steps)
{
    ShowFrames show{play::designed_timeline(steps), {}};
    const play::Timeline& t = show.timeline;
    std::size_t bytes = 0;
    std::size_t writes = 0;
    const auto frame_to = [&](std::size_t bytes_before, std::size_t writes_before, const play::Pause* pause) {
        if (writes_before > writes)
            show.frames.push_back({bytes, bytes_before - bytes, writes_before - writes, t.at[bytes], pause});
        bytes = bytes_before;
        writes = writes_before;
    };
    for (const play::Pause& pause : t.pauses)
        frame_to(pause.bytes_before, pause.writes_before, &pause);
    const auto all_writes = std::ranges::count(steps, play::Step::write, &play::Step::kind);
    frame_to(t.bytes.size(), static_cast<std::size_t>(all_writes), nullptr);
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

std::vector<Animation> animations(const ShowFrames& show)
{
    std::map<std::size_t, Animation> by_writes;
    for (std::size_t i = 0; i + 1 < show.frames.size(); ++i) {
        const ShowFrames::Frame& a = show.frames[i];
        const ShowFrames::Frame& b = show.frames[i + 1];
        if (a.pause_after == nullptr || a.pause_after->sleeps != 1 || a.pause_after->nanoseconds != 100'000'000 ||
            a.writes != b.writes)
            continue;
        Animation& animation = by_writes[a.writes];
        if (animation.starts.empty())
            animation = {a.due, a.writes, {}, a.bytes, a.bytes};
        animation.starts.push_back(a.start);
        animation.starts.push_back(b.start);
        for (const ShowFrames::Frame* f : {&a, &b}) {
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
    std::ranges::sort(found, [](const Animation& a, const Animation& b) { return a.first_due < b.first_due; });
    return found;
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values.empty() ? 0 : values[values.size() / 2];
}

bool driver_named(std::string_view name, Driver& driver)
{
    const struct {
        std::string_view name;
        Driver driver;
    } drivers[] = {{"usb-serial", usb_serial_driver}, {"uart", uart_driver}, {"pty", {}}};
    for (const auto& d : drivers)
        if (d.name == name) {
            driver = d.driver;
            return true;
        }
    return false;
}

int usage()
{
    std::fprintf(stderr, "usage: line [--baud N] [--vt340] [--driver usb-serial|uart|pty] [--model] PROGRAM\n");
    return 2;
}

// Each animation's frame period, as the terminal showed its frames.
void print_frame_periods(const ShowFrames& show, const std::vector<double>& shown)
{
    for (const Animation& animation : animations(show)) {
        std::vector<double> periods;
        for (std::size_t k = 0; k < animation.starts.size(); k += 2)
            periods.push_back(shown[animation.starts[k + 1]] - shown[animation.starts[k]]);
        std::printf("  frame period       frames of %zu writes from %.1f s: median %.0f ms, longest %.0f ms "
                    "(%zu-%zu bytes a frame)\n",
                    animation.writes, animation.first_due, median(periods) * 1000,
                    *std::ranges::max_element(periods) * 1000, animation.smallest, animation.largest);
    }
}

void print_figures(long baud, const Line& line, bool modelled, const ShowFrames& show, const ProgramPlayed& run)
{
    const Played& played = run.played;
    // What the viewer sees is what the terminal has processed.
    const std::vector<double>& shown = played.processed;
    double lateness = 0;
    std::size_t latest = 0;
    for (std::size_t at = 0; at < show.timeline.bytes.size(); ++at) {
        const double late = shown[at] - show.timeline.at[at];
        if (late > lateness) {
            lateness = late;
            latest = at;
        }
    }
    const auto total = [](const std::vector<Hold>& holds) {
        double held = 0;
        for (const Hold& hold : holds)
            held += hold.to - hold.from;
        return held;
    };

    std::printf("baud %ld%s%s%s: status %d, %zu bytes\n", baud, line.terminal.receive_buffer > 0 ? ", VT340 model" : "",
                line.driver.buffer == 0                          ? ", pseudo-terminal"
                : line.driver.wakeup == usb_serial_driver.wakeup ? ", USB serial driver"
                                                                 : ", UART driver",
                modelled ? ", computed from the transcript" : "", run.status, played.bytes.size());
    std::printf("  program exits      %.2f s\n", played.exited);
    std::printf("  last byte arrives  %.2f s\n", played.crossed.back());
    std::printf("  last byte shown    %.2f s\n", shown.back());
    std::printf("  XOFF held          %.2f s in %zu holds\n", total(played.holds), played.holds.size());
    std::printf("  program held       %.2f s in %zu holds", total(played.writer_holds), played.writer_holds.size());
    if (modelled)
        std::printf("\n");
    else
        std::printf(" (seen in write in %zu)\n", run.held_in_write);
    print_frame_periods(show, shown);
    std::printf("  latest byte        %.2f s behind the show's clock, the byte due at %.2f s\n", lateness,
                show.timeline.at[latest]);
}

// The command line; `program` is empty when it is wrong.
struct Options {
    Line line{bytes_per_second_at(19200), {}, usb_serial_driver};
    long baud = 19200;
    bool modelled = false;
    std::string program;
};

Options options_of(int argc, char* argv[])
{
    static const option long_options[] = {
        {"baud", required_argument, nullptr, 'b'},
        {"vt340", no_argument, nullptr, 'v'},
        {"driver", required_argument, nullptr, 'd'},
        {"model", no_argument, nullptr, 'm'},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    opterr = 0;
    for (int c = 0; (c = getopt_long(argc, argv, "+", long_options, nullptr)) != -1;) {
        char* end = nullptr;
        if (c == 'b')
            o.baud = std::strtol(optarg, &end, 10);
        if ((c == 'b' && (*end != '\0' || o.baud <= 0)) || (c == 'd' && !driver_named(optarg, o.line.driver)) ||
            c == '?')
            return {};
        if (c == 'v')
            o.line.terminal = vt340_terminal;
        else if (c == 'm')
            o.modelled = true;
    }
    if (optind + 1 == argc)
        o.program = argv[optind];
    o.line.bytes_per_second = bytes_per_second_at(o.baud);
    return o;
}

}  // namespace

int main(int argc, char* argv[])
{
    const Options o = options_of(argc, argv);
    if (o.program.empty())
        return usage();
    try {
        const play::Steps steps = transcript::show_steps(o.program);
        const ShowFrames show = frames_of(steps);
        // A transcript is taken only of a show whose program ended with 0.
        const ProgramPlayed run =
            o.modelled ? ProgramPlayed{play::model_show(steps, o.line), 0} : play::play_on_line(o.program, o.line);
        if (run.played.bytes != show.timeline.bytes) {
            std::fprintf(stderr, "line: the terminal did not get the show's bytes in order\n");
            return 1;
        }
        print_figures(o.baud, o.line, o.modelled, show, run);
        return run.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "line: %s\n", e.what());
        return 1;
    }
}
