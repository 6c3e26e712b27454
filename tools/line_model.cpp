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

namespace tools {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char xoff = '\x13';
constexpr char xon = '\x11';
// Bytes the program wrote just before an XOFF took effect may still come out
// of the master this long after it was sent.
constexpr double grace = 0.05;
// The model's step; credit for the line and the drawing builds up to a few
// steps at most, so that an idle line does not save up for a burst.
constexpr int step_ms = 1;
constexpr double most_credit = 0.005;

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
    std::deque<char> queue;    // left the program, waiting for the line
    std::size_t buffered = 0;  // in the terminal's buffer, not drawn yet
    double line_credit = 0;
    double draw_credit = 0;
    bool terminal_stop = false;  // the terminal's XOFF stands
    bool driver_stop = false;    // the host's buffer is full
    bool seen_in_write = false;
    bool exited = false;
    std::optional<Clock::time_point> first;  // when the first byte left the program
    Clock::time_point stop_sent{};
    auto since_first = [&](Clock::time_point t) { return first ? seconds(t - *first) : 0.0; };

    auto last = Clock::now();
    std::vector<char> chunk(65536);
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        const bool idle = exited && queue.empty() && buffered == 0;
        const int got = poll(&ready, 1, idle ? 200 : step_ms);
        const auto now = Clock::now();
        const double dt = seconds(now - last);
        last = now;

        if (got > 0 && (ready.revents & POLLIN) != 0) {
            const ssize_t n = read(master, chunk.data(), chunk.size());
            if (n > 0) {
                if (!first)
                    first = now;
                if (terminal_stop && seconds(now - stop_sent) > grace)
                    played.leaked += static_cast<std::size_t>(n);
                queue.insert(queue.end(), chunk.begin(), chunk.begin() + n);
            }
        } else if (idle) {
            break;  // the program is gone and every byte has crossed
        }

        // The line: bytes cross while no XOFF stands and the terminal has room.
        if (!terminal_stop) {
            line_credit = std::min(line_credit + line.bytes_per_second * dt, line.bytes_per_second * most_credit + 1);
            std::size_t n = std::min(queue.size(), static_cast<std::size_t>(line_credit));
            if (line.terminal_buffer > 0)
                n = std::min(n, line.terminal_buffer - buffered);
            if (n > 0) {
                const std::string crossing(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
                queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
                line_credit -= static_cast<double>(n);
                played.bytes += crossing;
                played.crossed.insert(played.crossed.end(), n, since_first(now));
                if (line.terminal_buffer > 0)
                    buffered += n;
                if (line.forward_to >= 0)
                    write_fully(line.forward_to, crossing.data(), crossing.size());
            }
        }

        // The terminal draws what it has.
        if (line.terminal_buffer > 0) {
            draw_credit = std::min(draw_credit + line.drawn_per_second * dt, line.drawn_per_second * most_credit + 1);
            const std::size_t n = std::min(buffered, static_cast<std::size_t>(draw_credit));
            buffered -= n;
            draw_credit -= static_cast<double>(n);
        }

        // Flow control, from the terminal and from the host's own buffer.
        const bool was_stopped = terminal_stop || driver_stop;
        if (line.terminal_buffer > 0) {
            if (!terminal_stop && buffered > line.terminal_buffer * 3 / 4) {
                terminal_stop = true;
                stop_sent = now;
                seen_in_write = false;
                played.holds.push_back({since_first(now), 0});
            } else if (terminal_stop && buffered < line.terminal_buffer / 4) {
                terminal_stop = false;
                played.holds.back().to = since_first(now);
                played.held_in_write += seen_in_write ? 1 : 0;
            }
        }
        if (line.driver_buffer > 0)
            driver_stop = driver_stop ? queue.size() > line.driver_buffer / 2 : queue.size() >= line.driver_buffer;
        const bool stopped = terminal_stop || driver_stop;
        if (stopped != was_stopped)
            send(master, stopped ? xoff : xon);
        if (terminal_stop && !seen_in_write && !exited && seconds(now - stop_sent) > grace)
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

}  // namespace tools
