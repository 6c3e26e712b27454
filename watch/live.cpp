#include "live.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

#include "controls.hpp"
#include "line_model.hpp"
#include "player.hpp"
#include "screen.hpp"
#include "steps.hpp"

namespace watch {

namespace {

using Clock = std::chrono::steady_clock;

// The pictures' pace.
constexpr std::chrono::milliseconds frame_period{40};

// The live show: the screen the terminal's bytes are drawn on, the session
// showing it, and what the keys and the terminal's own delays asked for.
struct Live {
    Session& session;
    bool can_hold = false;  // the source waits for the player's clock: a replay
    std::unique_ptr<vt340::Screen> screen = std::make_unique<vt340::Screen>();
    Clock::time_point next_frame = Clock::now();
    Clock::time_point delayed_until = Clock::now();  // the terminal waits (S(T))
    bool paused = false;
    bool quit = false;
    bool cut_short = false;  // the screen stopped a command that asked for more than its bytes allow
};

// The keys pressed since the last look: q or Esc ends the watch, space holds
// a replay or lets it go on. An Esc that other bytes follow at once is a
// key's escape sequence (an arrow key), not Esc.
void read_keys(Live& live)
{
    const Keyboard& keyboard = live.session.keyboard;
    char keys[64];
    pollfd ready{keyboard.fd, POLLIN, 0};
    if (!keyboard.changed || poll(&ready, 1, 0) <= 0)
        return;
    const ssize_t n = read(keyboard.fd, keys, sizeof keys);
    if (n <= 0)
        return;
    const std::string_view typed(keys, static_cast<std::size_t>(n));
    live.quit = typed == std::string_view(&bytes::ESC, 1) || typed.find_first_of("qQ") != std::string_view::npos;
    if (typed.find(' ') == std::string_view::npos || live.quit)
        return;
    if (!live.can_hold) {
        tell(live.session, "tubeshow-watch: tubeshow keeps its own time and cannot be held");
        return;
    }
    live.paused = !live.paused;
    tell(live.session, live.paused ? "tubeshow-watch: held; space goes on" : "");
}

// Bytes the terminal processed: drawn, and a delay it was told to make
// (S(T)) held while it lasts.
void draw(Live& live, std::string_view bytes)
{
    vt340::feed(*live.screen, bytes);
    live.cut_short = vt340::take_overrun(*live.screen) || live.cut_short;
    if (const long delay = vt340::take_delay(*live.screen); delay > 0)
        live.delayed_until = std::max(live.delayed_until, Clock::now()) + std::chrono::milliseconds(delay);
}

// Sends the screen's rows `changed`.
void send_rows(Live& live, vt340::Rows changed)
{
    send(live.session, outputs::frame_of(*live.session.display, *live.screen, changed));
}

// Sends the rows of the screen that changed, at the pictures' pace.
void send_frame(Live& live, bool now)
{
    if (!now && Clock::now() < live.next_frame)
        return;
    live.next_frame = Clock::now() + frame_period;
    const vt340::Rows changed = vt340::take_changes(*live.screen);
    if (!changed.empty())
        send_rows(live, changed);
}

// Whether the watch goes on: no key or signal has ended it.
bool going_on(const Live& live)
{
    return !live.quit && stop_signal() == 0;
}

// Plays the source until the show is over or a stop signal comes; then the
// last picture and, after a show that is over, a key. A terminal that takes
// no more and pictures that cannot be made are thrown.
void play_source(Live& live, play::Source& source, const play::Line& line)
{
    play::Sink sink;
    sink.record = false;  // a replay may be endless
    sink.processed = [&live](std::string_view bytes, double) { draw(live, bytes); };
    sink.held = [&live] { return live.paused || Clock::now() < live.delayed_until; };
    sink.wake_fd = live.session.keyboard.changed ? live.session.keyboard.fd : -1;
    sink.turn = [&live](double) {
        read_keys(live);
        if (!going_on(live))
            return false;
        if (take_resized()) {
            resize(live.session);
            send_rows(live, {0, vt340::screen_height});
        }
        send_frame(live, false);
        return true;
    };
    sink.longest_wait = std::chrono::duration<double>(frame_period).count();
    enter_screen(live.session);
    play::play(source, line, play::Pace::real, sink);
    if (going_on(live)) {
        send_frame(live, true);
        wait_at_the_end(live.session);
    }
}

// Plays the source on the alternate screen; then `ended`, and the
// terminal's own screen back, however the play ended. Returns what went
// wrong first, in the play or on the way back, for the caller to throw once
// the screen is back and what it says of the show is said.
std::exception_ptr play_on_screen(Live& live, play::Source& source, const play::Line& line,
                                  const std::function<void()>& ended)
{
    std::exception_ptr fault;
    try {
        play_source(live, source, line);
    } catch (...) {
        fault = std::current_exception();
    }
    ended();
    try {
        leave_screen(live.session);
    } catch (...) {
        fault = fault ? fault : std::current_exception();
    }
    return fault;
}

// tubeshow on a pseudo-terminal of its own. Its diagnostics go to standard
// error once the screen is back, before what went wrong is thrown. Returns
// its exit status, or 0 when a key ended the watch.
int watch_tubeshow(Live& live, const play::Line& line, const std::string& tubeshow)
{
    play::Program program;
    play::start_program(program, tubeshow, true);
    play::ProgramSource source(program);
    const std::exception_ptr fault = play_on_screen(live, source, line, [&program] { play::end_program(program); });
    std::fwrite(source.errors.data(), 1, source.errors.size(), stderr);
    if (fault)
        std::rethrow_exception(fault);
    return live.quit ? 0 : program.status;
}

// The bytes of a file, or of standard input for "-", as it is read: a steps
// file with its pauses, from `fd`. A replay that could not be read is thrown,
// "PATH: cause", before what else went wrong.
void watch_replay(Live& live, const play::Line& line, const std::string& path, int fd)
{
    live.can_hold = true;
    play::StepReader reader(fd, false);
    play::StepsSource source([&reader](play::Step& step) { return play::next_step(reader, step); }, fd);
    const std::exception_ptr fault = play_on_screen(live, source, line, [fd] {
        if (fd != STDIN_FILENO)
            close(fd);
    });
    if (live.cut_short)
        say_cut_short(path);
    play::check_read(reader, path);
    if (fault)
        std::rethrow_exception(fault);
}

}  // namespace

void say_cut_short(const std::string& path)
{
    std::fprintf(stderr, "tubeshow-watch: %s: a command was cut short: it asks for more drawing than its bytes allow\n",
                 path.c_str());
}

int watch_live(Session& session, const WatchOptions& options, const std::string& tubeshow, int replay)
{
    Live live{session};
    const play::Line line = options.designed_pace ? play::no_line : play::vt340_at(options.baud);
    if (replay < 0)
        return watch_tubeshow(live, line, tubeshow);
    watch_replay(live, line, options.replay, replay);
    return 0;
}

}  // namespace watch
