#include "line_model.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace preview {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char xoff = '\x13';
constexpr char xon = '\x11';
// Bytes the program wrote just before an XOFF took effect may still come out
// of the master this long after it was sent.
constexpr double grace = 0.05;
// The real-time model's step.
constexpr int step_ms = 1;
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

// Whether the process sits in write(2) now.
bool in_write(pid_t pid)
{
    std::ifstream calls("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return calls >> number && number == SYS_write;
}

// The bytes that cross the line in `dt`, into the terminal's buffer.
std::string cross(LineState& s, const Line& line, double dt)
{
    if (s.terminal_stop)
        return {};
    s.line_credit += line.bytes_per_second * dt;
    std::size_t n = std::min(s.queue.size(), static_cast<std::size_t>(s.line_credit));
    if (line.terminal.receive_buffer > 0)
        n = std::min(n, line.terminal.receive_buffer - s.received.size());
    const auto end = s.queue.begin() + static_cast<std::ptrdiff_t>(n);
    std::string crossing(s.queue.begin(), end);
    s.queue.erase(s.queue.begin(), end);
    s.line_credit -= static_cast<double>(n);
    // An idle line does not save up for a burst.
    if (s.queue.empty())
        s.line_credit = std::min(s.line_credit, 1.0);
    return crossing;
}

// The bytes the terminal processes in `dt`, and its XOFF and XON.
std::string process(LineState& s, const Terminal& terminal, double dt, double now, Played* record)
{
    const double cost = 1 / terminal.bytes_per_second;
    s.time_credit += dt;
    std::string processed;
    while (!s.received.empty() && s.time_credit >= cost) {
        s.time_credit -= cost;
        processed += s.received.front();
        s.received.pop_front();
    }
    if (s.received.empty())
        s.time_credit = std::min(s.time_credit, cost);
    if (!s.terminal_stop && s.received.size() >= terminal.xoff_at) {
        s.terminal_stop = true;
        if (record != nullptr)
            record->holds.push_back({now, 0});
    } else if (s.terminal_stop && s.received.size() <= terminal.xon_at) {
        s.terminal_stop = false;
        if (record != nullptr)
            record->holds.back().to = now;
    }
    return processed;
}

// The driver holds the program while its buffer is full, until fewer than
// its wake-up point wait; a pseudo-terminal while the terminal's XOFF stands.
void hold_writer(LineState& s, const Driver& driver, double now, Played* record)
{
    const bool was_held = s.writer_held;
    if (driver.buffer == 0)
        s.writer_held = s.terminal_stop;
    else
        s.writer_held = s.writer_held ? s.queue.size() >= driver.wakeup : s.queue.size() >= driver.buffer;
    if (record == nullptr || s.writer_held == was_held)
        return;
    if (s.writer_held)
        record->writer_holds.push_back({now, 0});
    else
        record->writer_holds.back().to = now;
}

}  // namespace

std::size_t room(const LineState& state, const Line& line)
{
    if (state.writer_held)
        return 0;
    if (line.driver.buffer == 0)
        return std::numeric_limits<std::size_t>::max();
    return line.driver.buffer - std::min(line.driver.buffer, state.queue.size());
}

void take(LineState& state, std::string_view bytes)
{
    state.queue.insert(state.queue.end(), bytes.begin(), bytes.end());
}

std::string advance(LineState& state, const Line& line, double dt, double now, Played* record)
{
    const std::string crossing = cross(state, line, dt);
    if (record != nullptr) {
        record->bytes += crossing;
        record->crossed.insert(record->crossed.end(), crossing.size(), now);
    }
    std::string processed = crossing;
    if (line.terminal.receive_buffer > 0) {
        state.received.insert(state.received.end(), crossing.begin(), crossing.end());
        processed = process(state, line.terminal, dt, now, record);
    }
    if (record != nullptr)
        record->processed.insert(record->processed.end(), processed.size(), now);
    hold_writer(state, line.driver, now, record);
    return processed;
}

bool idle(const LineState& state)
{
    return state.queue.empty() && state.received.empty();
}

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

namespace {

// play_on_line()'s side of the pseudo-terminal and its watch on the program.
struct Player {
    int master = -1;
    pid_t child = -1;
    std::optional<Clock::time_point> first;  // when the first byte left the program
    bool exited = false;
    bool seen_in_write = false;  // in the current writer hold
    double since_first(Clock::time_point t) const { return first ? seconds(t - *first) : 0.0; }
};

// Reads what the program wrote into the driver.
void read_program(Player& p, LineState& state, Played& played, Clock::time_point now)
{
    char chunk[65536];
    const ssize_t n = read(p.master, chunk, sizeof chunk);
    if (n <= 0)
        return;
    if (!p.first)
        p.first = now;
    if (state.writer_held && p.since_first(now) - played.writer_holds.back().from > grace)
        played.leaked += static_cast<std::size_t>(n);
    take(state, std::string_view(chunk, static_cast<std::size_t>(n)));
}

// Tells the kernel to hold the program or let it go on, and looks at whether
// a hold found it in write(2).
void steer_program(Player& p, const LineState& state, bool was_held, Played& played, double now)
{
    if (state.writer_held != was_held) {
        send(p.master, state.writer_held ? xoff : xon);
        if (!state.writer_held)
            played.held_in_write += p.seen_in_write ? 1 : 0;
        p.seen_in_write = false;
    }
    if (state.writer_held && !p.seen_in_write && !p.exited && now - played.writer_holds.back().from > grace)
        p.seen_in_write = in_write(p.child);
}

}  // namespace

Played play_on_line(const std::string& program, const Line& line)
{
    int slave = -1;  // kept open, so that the master never reads end-of-file
    Player p;
    if (!open_line(p.master, slave))
        throw std::runtime_error("openpty failed");
    p.child = start_on(program, ptsname(p.master));

    Played played;
    LineState state;
    auto last = Clock::now();
    for (;;) {
        pollfd ready{p.master, POLLIN, 0};
        const bool done = p.exited && idle(state);
        const int got = poll(&ready, 1, done ? 200 : step_ms);
        const auto now = Clock::now();
        const double dt = seconds(now - last);
        last = now;
        if (got > 0 && (ready.revents & POLLIN) != 0)
            read_program(p, state, played, now);
        else if (done)
            break;  // the program is gone and every byte has been processed

        const bool was_held = state.writer_held;
        advance(state, line, dt, p.since_first(now), &played);
        steer_program(p, state, was_held, played, p.since_first(now));

        int status = 0;
        if (!p.exited && waitpid(p.child, &status, WNOHANG) == p.child) {
            p.exited = true;
            played.exited = p.since_first(Clock::now());
            played.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    close(p.master);
    close(slave);
    return played;
}

Played model_show(const play::Steps& steps, const Line& line)
{
    Played played;
    played.status = 0;
    LineState state;
    std::size_t next = 0;  // the program's next call
    std::size_t done = 0;  // the bytes of it that the driver has taken
    double ready = 0;      // when the program reaches it
    bool exited = false;
    for (long tick = 0;; ++tick) {
        const double now = static_cast<double>(tick) * model_step;
        while (next < steps.size() && ready <= now) {
            const play::Step& step = steps[next];
            if (step.kind == play::Step::sleep) {
                ready += static_cast<double>(step.nanoseconds) / 1e9;
                ++next;
                continue;
            }
            const std::size_t n = std::min(room(state, line), step.bytes.size() - done);
            take(state, std::string_view(step.bytes).substr(done, n));
            done += n;
            if (done < step.bytes.size()) {
                ready = now + model_step;  // held in write(2)
                break;
            }
            done = 0;
            ++next;
        }
        if (!exited && next == steps.size() && ready <= now) {
            exited = true;
            played.exited = now;
        }
        advance(state, line, tick == 0 ? 0 : model_step, now, &played);
        if (exited && idle(state))
            return played;
    }
}

}  // namespace preview
