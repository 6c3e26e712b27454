#include "watch_live.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "line_model.hpp"
#include "screen.hpp"

namespace preview {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char xoff = '\x13';
constexpr char xon = '\x11';
// The model's step while bytes wait in it, and the pictures' pace.
constexpr std::chrono::milliseconds model_step{1};
constexpr std::chrono::milliseconds frame_period{40};
// Bytes a program wrote just before it ended may reach the master side of
// the pseudo-terminal this much later.
constexpr std::chrono::milliseconds last_bytes{200};

// Where the bytes come from: tubeshow on the pseudo-terminal, or a file.
struct Feed {
    int master = -1;
    int slave = -1;  // kept open, so that the master never reads end-of-file
    pid_t child = -1;
    int errors = -1;  // tubeshow's standard error, kept for the end
    std::string diagnostics;
    bool exited = false;
    Clock::time_point exited_at;
    int status = 0;
    int input = -1;  // the replay
    std::string unread;
    bool input_ended = false;
    std::string fault;  // why there is nothing to play

    Feed() = default;
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;
    ~Feed()
    {
        for (const int fd : {master, slave, errors, input})
            if (fd > STDERR_FILENO)
                close(fd);
    }
};

void start_tubeshow(Feed& feed, const std::string& tubeshow)
{
    int errors[2];
    if (!open_line(feed.master, feed.slave) || pipe2(errors, O_CLOEXEC) != 0) {
        feed.fault = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return;
    }
    feed.errors = errors[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    const std::string device = ptsname(feed.master);
    const char* const argv[] = {"tubeshow", device.c_str(), nullptr};
    const int error = posix_spawn(&feed.child, tubeshow.c_str(), &actions, nullptr, const_cast<char* const*>(argv),
                                  environ);  // NOLINT: the C interface
    posix_spawn_file_actions_destroy(&actions);
    close(errors[1]);
    if (error != 0)
        feed.fault = "cannot run " + tubeshow + ": " + std::strerror(error);
}

void open_replay(Feed& feed, const std::string& path)
{
    feed.input = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (feed.input < 0)
        feed.fault = path + ": " + std::strerror(errno);
}

// Reads what is there from `fd` into `into`; false at its end or on an error.
bool read_into(int fd, std::string& into, std::string* fault = nullptr)
{
    char chunk[65536];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0)
        into.append(chunk, static_cast<std::size_t>(n));
    if (n < 0 && fault != nullptr && errno != EINTR && errno != EAGAIN)
        *fault = std::strerror(errno);
    return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

// The live show: the feed, the line and the terminal as modelled (unless at
// the designed pace), the screen they draw on, and the session showing it.
struct Live {
    Session& session;
    const WatchOptions& options;
    Line line;
    LineState state;
    Feed feed;
    std::unique_ptr<vt340::Screen> screen = std::make_unique<vt340::Screen>();
    Clock::time_point last_step = Clock::now();
    Clock::time_point next_frame = Clock::now();
    bool modelled() const { return !options.designed_pace; }
};

// Bytes the terminal processes now: drawn on the screen.
void draw(Live& live, std::string_view bytes)
{
    if (!bytes.empty())
        feed(*live.screen, bytes);
}

// Bytes that left the program or the file: into the modelled driver, or
// drawn at once.
void arrived(Live& live, std::string& bytes)
{
    if (!live.modelled()) {
        draw(live, bytes);
        bytes.clear();
        return;
    }
    const std::size_t n = live.feed.input >= 0 ? std::min(bytes.size(), room(live.state, live.line)) : bytes.size();
    take(live.state, std::string_view(bytes).substr(0, n));
    bytes.erase(0, n);
}

// Whether the model has bytes on their way, so that it steps in real time.
bool busy(const Live& live)
{
    return live.modelled() && (!idle(live.state) || !live.feed.unread.empty());
}

// Whether everything there was to play has been drawn.
bool over(const Live& live)
{
    const Feed& f = live.feed;
    const bool fed =
        f.input >= 0 ? f.input_ended && f.unread.empty() : f.exited && Clock::now() - f.exited_at >= last_bytes;
    return fed && !busy(live);
}

// Waits for bytes, the next step or the next frame, and reads what came.
void wait_and_read(Live& live)
{
    Feed& f = live.feed;
    pollfd fds[3] = {
        {f.master, POLLIN, 0}, {f.exited ? -1 : f.errors, POLLIN, 0}, {f.input_ended ? -1 : f.input, POLLIN, 0}};
    const auto until_frame = std::chrono::ceil<std::chrono::milliseconds>(live.next_frame - Clock::now());
    const long timeout =
        busy(live) || f.exited ? model_step.count() : std::max(0L, static_cast<long>(until_frame.count()));
    if (poll(fds, 3, static_cast<int>(timeout)) <= 0)
        return;
    std::string bytes;
    if ((fds[0].revents & POLLIN) != 0 && read_into(f.master, bytes))
        arrived(live, bytes);
    if ((fds[1].revents & (POLLIN | POLLHUP)) != 0 && !read_into(f.errors, f.diagnostics)) {
        int status = 0;
        if (waitpid(f.child, &status, 0) == f.child) {
            f.exited = true;
            f.exited_at = Clock::now();
            f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    if ((fds[2].revents & (POLLIN | POLLHUP)) != 0)
        f.input_ended = !read_into(f.input, f.unread, &f.fault);
    if (!f.unread.empty())
        arrived(live, f.unread);
}

// Moves the model on to now, draws what the terminal processed, and holds or
// releases tubeshow as the driver does.
void step(Live& live)
{
    const auto now = Clock::now();
    const double dt = std::chrono::duration<double>(now - live.last_step).count();
    live.last_step = now;
    if (!live.modelled())
        return;
    const bool was_held = live.state.writer_held;
    draw(live, advance(live.state, live.line, dt, 0));
    if (live.state.writer_held != was_held && live.feed.master >= 0) {
        const char control = live.state.writer_held ? xoff : xon;
        while (write(live.feed.master, &control, 1) < 0 && errno == EINTR)
            ;
    }
}

// Sends the rows of the screen that changed, at the pictures' pace.
void show(Live& live, bool now)
{
    if (!now && Clock::now() < live.next_frame)
        return;
    live.next_frame = Clock::now() + frame_period;
    const vt340::Rows changed = vt340::take_changes(*live.screen);
    if (!changed.empty())
        send(live.session, frame_of(*live.session.display, *live.screen, changed));
}

void end_tubeshow(Feed& feed)
{
    if (feed.child <= 0 || feed.exited)
        return;
    kill(feed.child, SIGTERM);
    int status = 0;
    while (waitpid(feed.child, &status, 0) < 0 && errno == EINTR)
        ;
    feed.exited = true;
    feed.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Plays until the show is over, a stop signal comes or the terminal takes no
// more; then the last picture and, after a show that is over, a key.
void play(Live& live)
{
    enter_screen(live.session);
    while (stop_signal() == 0 && live.session.write_error == 0 && !over(live)) {
        wait_and_read(live);
        step(live);
        if (take_resized()) {
            resize(live.session);
            send(live.session, frame_of(*live.session.display, *live.screen, {0, vt340::screen_height}));
        }
        show(live, false);
    }
    if (stop_signal() == 0 && live.session.write_error == 0) {
        show(live, true);
        wait_at_the_end(live.session);
    }
    end_tubeshow(live.feed);
    leave_screen(live.session);
}

}  // namespace

int watch_live(Session& session, const WatchOptions& options, const std::string& tubeshow)
{
    Live live{session, options, {static_cast<double>(options.baud) / 10, vt340_terminal, usb_serial_driver}, {}, {}};
    if (options.replay.empty())
        start_tubeshow(live.feed, tubeshow);
    else
        open_replay(live.feed, options.replay);
    if (live.feed.fault.empty())
        play(live);
    std::fwrite(live.feed.diagnostics.data(), 1, live.feed.diagnostics.size(), stderr);
    if (!live.feed.fault.empty())
        std::fprintf(stderr, "tubeshow-watch: %s\n", live.feed.fault.c_str());
    if (session.write_error != 0)
        std::fprintf(stderr, "tubeshow-watch: the terminal takes no more: %s\n", std::strerror(session.write_error));
    if (!live.feed.fault.empty() || session.write_error != 0)
        return 1;
    return live.feed.status;
}

}  // namespace preview
