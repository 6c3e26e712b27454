#include "live.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include "line_model.hpp"
#include "player.hpp"
#include "screen.hpp"

namespace watch {

namespace {

using Clock = std::chrono::steady_clock;

// The pictures' pace.
constexpr std::chrono::milliseconds frame_period{40};

// The live show: the screen the terminal's bytes are drawn on, and the
// session showing it.
struct Live {
    Session& session;
    std::unique_ptr<vt340::Screen> screen = std::make_unique<vt340::Screen>();
    Clock::time_point next_frame = Clock::now();
};

// Sends the rows of the screen that changed, at the pictures' pace.
void show(Live& live, bool now)
{
    if (!now && Clock::now() < live.next_frame)
        return;
    live.next_frame = Clock::now() + frame_period;
    const vt340::Rows changed = vt340::take_changes(*live.screen);
    if (!changed.empty())
        send(live.session, out::frame_of(*live.session.display, *live.screen, changed));
}

// Plays the source until the show is over, a stop signal comes or the
// terminal takes no more; then the last picture and, after a show that is
// over, a key.
void play_source(Live& live, play::Source& source, const vt340::Line& line)
{
    play::Sink sink;
    sink.processed = [&live](std::string_view bytes, double) { vt340::feed(*live.screen, bytes); };
    sink.turn = [&live](double) {
        if (stop_signal() != 0 || live.session.write_error != 0)
            return false;
        if (take_resized()) {
            resize(live.session);
            send(live.session, out::frame_of(*live.session.display, *live.screen, {0, vt340::screen_height}));
        }
        show(live, false);
        return true;
    };
    sink.longest_wait = std::chrono::duration<double>(frame_period).count();
    enter_screen(live.session);
    play::play(source, line, play::Pace::real, sink);
    if (stop_signal() == 0 && live.session.write_error == 0) {
        show(live, true);
        wait_at_the_end(live.session);
    }
}

// tubeshow on a pseudo-terminal of its own; its status, or 1 when it cannot
// run. Its diagnostics go to standard error once the screen is back.
int watch_tubeshow(Live& live, const vt340::Line& line, const std::string& tubeshow)
{
    play::Program program;
    const std::string fault = play::start_program(program, tubeshow, true);
    if (!fault.empty()) {
        std::fprintf(stderr, "tubeshow-watch: %s\n", fault.c_str());
        return 1;
    }
    play::ProgramSource source(program);
    play_source(live, source, line);
    play::end_program(program);
    leave_screen(live.session);
    std::fwrite(source.errors.data(), 1, source.errors.size(), stderr);
    return program.status;
}

// The bytes of a file, or of standard input for "-"; 0, or 1 when it cannot
// be read.
int watch_replay(Live& live, const vt340::Line& line, const std::string& path)
{
    const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "tubeshow-watch: %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    play::FileSource source(fd);
    play_source(live, source, line);
    if (fd != STDIN_FILENO)
        close(fd);
    leave_screen(live.session);
    if (source.error == 0)
        return 0;
    std::fprintf(stderr, "tubeshow-watch: %s: %s\n", path.c_str(), std::strerror(source.error));
    return 1;
}

}  // namespace

int watch_live(Session& session, const WatchOptions& options, const std::string& tubeshow)
{
    Live live{session};
    const vt340::Line line = options.designed_pace ? vt340::no_line : vt340::vt340_at(options.baud);
    const int status =
        options.replay.empty() ? watch_tubeshow(live, line, tubeshow) : watch_replay(live, line, options.replay);
    if (session.write_error != 0) {
        std::fprintf(stderr, "tubeshow-watch: the terminal takes no more: %s\n", std::strerror(session.write_error));
        return 1;
    }
    return status;
}

}  // namespace watch
