#include "line_model.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "by_command.hpp"

namespace tools {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char xoff = '\x13';
constexpr char xon = '\x11';
constexpr char escape = '\x1b';
// Bytes the program wrote just before an XOFF took effect may still come out
// of the master this long after it was sent.
constexpr double grace = 0.05;
// The real-time model's step.
constexpr int step_ms = 1;
// How often processed bytes go on to the forward_to descriptor: 50 times a
// second, more often than a screen is looked at. Each forward may end a ReGIS
// drawing for the xterm to draw; at the step's pace that would be after every
// byte or two, and the xterm's redrawing would cost most of a watch's CPU.
constexpr double forward_every = 0.02;
// model_show()'s step, in seconds.
constexpr double model_step = 0.00025;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void send(int master, char c)
{
    while (write(master, &c, 1) != 1)
        if (errno != EINTR)
            throw std::runtime_error("cannot send flow control to the line");
}

void write_fully(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("cannot forward the line's bytes");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Whether the process sits in write(2) now.
bool in_write(pid_t pid)
{
    std::ifstream calls("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return calls >> number && number == SYS_write;
}

// The line and the terminal as they stand.
struct State {
    std::deque<char> queue;     // left the program, waiting for the line
    std::deque<char> received;  // in the terminal's receive buffer, not processed yet
    double line_credit = 0;     // bytes the line may carry now
    double time_credit = 0;     // seconds the terminal has for processing
    bool in_regis = false;      // the terminal's last processed bytes were inside a drawing
    bool after_escape = false;
    bool terminal_stop = false;  // the terminal's XOFF stands
    bool driver_stop = false;    // the host's buffer is full
    bool stopped() const { return terminal_stop || driver_stop; }
};

// Moves the model on by `dt` seconds, to `now`: bytes cross the line, the
// terminal processes what it has and sends XOFF or XON. Returns the bytes
// processed.
std::string advance(State& s, const Line& line, double dt, double now, Played& played)
{
    const Terminal& terminal = line.terminal;
    const bool buffered = terminal.receive_buffer > 0;
    std::string crossing;
    if (!s.terminal_stop) {
        s.line_credit += line.bytes_per_second * dt;
        std::size_t n = std::min(s.queue.size(), static_cast<std::size_t>(s.line_credit));
        if (buffered)
            n = std::min(n, terminal.receive_buffer - s.received.size());
        crossing.assign(s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(n));
        s.queue.erase(s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(n));
        s.line_credit -= static_cast<double>(n);
        // An idle line does not save up for a burst.
        if (s.queue.empty())
            s.line_credit = std::min(s.line_credit, 1.0);
        played.bytes += crossing;
        played.crossed.insert(played.crossed.end(), n, now);
    }
    if (!buffered) {
        played.processed.insert(played.processed.end(), crossing.size(), now);
        return crossing;
    }

    s.received.insert(s.received.end(), crossing.begin(), crossing.end());
    std::string processed;
    s.time_credit += dt;
    while (!s.received.empty()) {
        const double cost = 1 / (s.in_regis ? terminal.regis_per_second : terminal.text_per_second);
        if (s.time_credit < cost)
            break;
        s.time_credit -= cost;
        const char c = s.received.front();
        s.received.pop_front();
        processed += c;
        // Any device control string counts as a drawing: the show sends ReGIS only.
        if (s.after_escape && (c == 'P' || c == '\\'))
            s.in_regis = c == 'P';
        s.after_escape = c == escape;
    }
    if (s.received.empty())
        s.time_credit = std::min(s.time_credit, 1 / std::min(terminal.text_per_second, terminal.regis_per_second));
    played.processed.insert(played.processed.end(), processed.size(), now);

    if (!s.terminal_stop && s.received.size() >= terminal.xoff_at) {
        s.terminal_stop = true;
        played.holds.push_back({now, 0});
    } else if (s.terminal_stop && s.received.size() <= terminal.xon_at) {
        s.terminal_stop = false;
        played.holds.back().to = now;
    }
    return processed;
}

// The host's own flow control: it holds the program while its buffer is full.
void hold_for_driver(State& s, const Line& line)
{
    if (line.driver_buffer > 0)
        s.driver_stop = s.driver_stop ? s.queue.size() > line.driver_buffer / 2 : s.queue.size() >= line.driver_buffer;
}

}  // namespace

bool open_line(int& master, int& slave)
{
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    termios line{};
    tcgetattr(slave, &line);
    cfmakeraw(&line);
    line.c_iflag |= IXON;
    tcsetattr(slave, TCSANOW, &line);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    return true;
}

pid_t start_on(const std::string& program, const std::string& path)
{
    const pid_t child = fork();
    if (child == 0) {
        execl(program.c_str(), "tubeshow", path.c_str(), static_cast<char*>(nullptr));
        _exit(126);
    }
    if (child < 0)
        throw std::runtime_error("fork failed");
    return child;
}

Played play_on_line(const std::string& program, const Line& line)
{
    int master = -1;
    int slave = -1;  // kept open, so that the master never reads end-of-file
    if (!open_line(master, slave))
        throw std::runtime_error("openpty failed");
    const pid_t child = start_on(program, ptsname(master));

    Played played;
    State state;
    Drawing drawing;
    std::string processed_since;  // not forwarded yet
    std::string forwarded;
    double last_forward = 0;
    auto forward = [&](double at) {
        last_forward = at;
        if (line.forward_to < 0 || processed_since.empty())
            return;
        forwarded.clear();
        if (line.by_command)
            forward_by_command(drawing, processed_since, forwarded);
        else
            forwarded = processed_since;
        processed_since.clear();
        write_fully(line.forward_to, forwarded.data(), forwarded.size());
    };
    bool seen_in_write = false;
    bool exited = false;
    std::optional<Clock::time_point> first;  // when the first byte left the program
    double stop_sent = 0;
    auto since_first = [&](Clock::time_point t) { return first ? seconds(t - *first) : 0.0; };

    auto last = Clock::now();
    std::vector<char> chunk(65536);
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        const bool idle = exited && state.queue.empty() && state.received.empty();
        const int got = poll(&ready, 1, idle ? 200 : step_ms);
        const auto now = Clock::now();
        const double dt = seconds(now - last);
        last = now;

        if (got > 0 && (ready.revents & POLLIN) != 0) {
            const ssize_t n = read(master, chunk.data(), chunk.size());
            if (n > 0) {
                if (!first)
                    first = now;
                if (state.terminal_stop && since_first(now) - stop_sent > grace)
                    played.leaked += static_cast<std::size_t>(n);
                state.queue.insert(state.queue.end(), chunk.begin(), chunk.begin() + n);
            }
        } else if (idle) {
            forward(since_first(now));
            break;  // the program is gone and every byte has been processed
        }

        const bool was_stopped = state.stopped();
        const bool was_held = state.terminal_stop;
        processed_since += advance(state, line, dt, since_first(now), played);
        if (since_first(now) - last_forward >= forward_every || state.received.empty())
            forward(since_first(now));
        hold_for_driver(state, line);
        if (state.terminal_stop && !was_held) {
            stop_sent = since_first(now);
            seen_in_write = false;
        } else if (was_held && !state.terminal_stop) {
            played.held_in_write += seen_in_write ? 1 : 0;
        }
        if (state.stopped() != was_stopped)
            send(master, state.stopped() ? xoff : xon);
        if (state.terminal_stop && !seen_in_write && !exited && since_first(now) - stop_sent > grace)
            seen_in_write = in_write(child);

        int status = 0;
        if (!exited && waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            played.exited = since_first(Clock::now());
            played.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    close(master);
    close(slave);
    return played;
}

Played model_show(const std::vector<transcript::Step>& steps, const Line& line)
{
    Played played;
    played.status = 0;
    State state;
    std::size_t next = 0;  // the program's next call
    double ready = 0;      // when the program reaches it
    bool exited = false;
    for (long step = 0;; ++step) {
        const double now = static_cast<double>(step) * model_step;
        while (next < steps.size() && ready <= now) {
            const transcript::Step& step = steps[next];
            if (step.kind == transcript::Step::sleep) {
                ready += static_cast<double>(step.nanoseconds) / 1e9;
            } else if (state.stopped()) {
                ready = now + model_step;  // held in write(2) while the line is stopped
                break;
            } else {
                state.queue.insert(state.queue.end(), step.bytes.begin(), step.bytes.end());
            }
            ++next;
        }
        if (!exited && next == steps.size() && ready <= now) {
            exited = true;
            played.exited = now;
        }
        advance(state, line, step == 0 ? 0 : model_step, now, played);
        hold_for_driver(state, line);
        if (exited && state.queue.empty() && state.received.empty())
            return played;
    }
}

}  // namespace tools
