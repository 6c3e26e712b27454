#include "line_model.hpp"

#include <algorithm>
#include <limits>

namespace play {

namespace {

// The bytes that cross the line in `dt`, into the terminal's buffer.
std::string cross(LineState& s, const Line& line, double dt)
{
    if (s.terminal_stop)
        return {};
    s.line_credit =
        line.bytes_per_second == 0 ? static_cast<double>(s.queue.size()) : s.line_credit + line.bytes_per_second * dt;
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

void queue_write(LineState& state, std::string_view bytes)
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

bool at_rest(const LineState& state, const Line& line)
{
    // An idle line keeps a byte's credit, and no line none; a terminal with
    // nothing to process keeps a byte's time. One that sends XOFF with nothing
    // waiting never rests.
    const Terminal& terminal = line.terminal;
    return idle(state) && !state.terminal_stop && !state.writer_held &&
           state.line_credit == (line.bytes_per_second == 0 ? 0.0 : 1.0) &&
           (terminal.receive_buffer == 0 ||
            (terminal.xoff_at > 0 && state.time_credit == 1 / terminal.bytes_per_second));
}

}  // namespace play
