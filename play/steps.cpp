/*
 * Turns the bytes of a descriptor or a buffer into steps, one per call, and steps in memory back
 * into text, plain bytes or a total. next_step settles the format once from the first bytes, then
 * serves steps from the unread part of the buffer and calls fill when that part does not suffice.
 * All progress lives in the StepReader, so a call that gave not_yet can simply be repeated. A
 * fault is noted in the reader and otherwise looks like an ordinary end, so check_read belongs
 * after the last step.
 */
#include "steps.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace play {

namespace {

// "W N\n" or "S N\n" at `at`, moving past it.
bool step_line(std::string_view text, std::size_t& at, char& kind, std::uint64_t& number)
{
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos || end - at < 3 || text[at + 1] != ' ')
        return false;
    kind = text[at];
    const char* first = text.data() + at + 2;
    const char* last = text.data() + end;
    // An unsigned from_chars takes no minus sign and reports a number past 64 bits; with stop ==
    // last, "S -1" and "W 12x" are both refused.
    const auto [stop, error] = std::from_chars(first, last, number);
    // Moves on even when the line is then refused, so take_step_line passes a local position and
    // commits it only on success.
    at = end + 1;
    return error == std::errc() && stop == last && (kind == 'W' || kind == 'S');
}

constexpr std::size_t piece_size = 65536;
// "S 18446744073709551615" and its line feed, the longest step line.
constexpr std::size_t longest_line = 23;

std::string_view unread(const StepReader& reader)
{
    return std::string_view(reader.buffer).substr(reader.used);
}

// Reads what the descriptor has into the buffer, waiting for it where the
// reader waits; false when nothing came.
bool fill(StepReader& reader)
{
    if (reader.fd < 0)
        reader.at_end = true;
    if (reader.at_end)
        return false;
    pollfd ready{reader.fd, POLLIN, 0};
    // A hang-up also makes poll return above 0, so the read below gets to see the end.
    if (!reader.wait && poll(&ready, 1, 0) <= 0)
        return false;
    // Dropping what was given out keeps the buffer bounded. It also invalidates every view from
    // unread(), which must be taken again after a fill.
    reader.buffer.erase(0, std::exchange(reader.used, 0));
    char chunk[piece_size];
    for (;;) {
        const ssize_t n = read(reader.fd, chunk, sizeof chunk);
        if (n > 0) {
            reader.buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && !reader.wait)
            return false;
        // A reader that waits may still have been given a non-blocking descriptor; it sleeps in
        // poll until there is something to read.
        if (n < 0 && errno == EAGAIN) {
            poll(&ready, 1, -1);
            continue;
        }
        reader.error = n < 0 ? errno : 0;
        reader.at_end = true;
        return false;
    }
}

// The step line that what is unread begins with, moving past it: a sleep, a
// write without bytes, or nothing yet for a write whose bytes follow; the end
// at a line that is no step or a sleep too long.
std::optional<Next> take_step_line(StepReader& reader, Step& step)
{
    std::size_t at = 0;
    char kind = 0;
    std::uint64_t number = 0;
    if (!step_line(unread(reader), at, kind, number)) {
        reader.malformed = true;
        return Next::end;
    }
    // Checked before `used` and `line` move, so that fault_of names the line of the sleep itself.
    if (kind == 'S' && number > longest_sleep) {
        reader.too_long = number;
        return Next::end;
    }
    reader.used += at;
    reader.line += 1;
    if (kind == 'S') {
        step = sleep_of(number);
        return Next::step;
    }
    // With bytes to follow there is no step yet: nullopt sends the caller round its loop to take
    // them from the buffer.
    reader.write_left = number;
    if (number > 0)
        return std::nullopt;
    step = write_of("");
    return Next::step;
}

Next next_of_steps_file(StepReader& reader, Step& step)
{
    for (;;) {
        const std::string_view text = unread(reader);
        if (reader.write_left > 0 && !text.empty()) {
            // With a whole write of 150000 bytes in the buffer, the pieces are 65536, 65536 and
            // 18928; with less unread, a piece is whatever is there.
            const auto n = static_cast<std::size_t>(
                std::min<std::uint64_t>({reader.write_left, text.size(), std::uint64_t{piece_size}}));
            step = write_of(std::string(text.substr(0, n)));
            // Line feeds inside a write count too, so `line` matches what an editor shows; a write
            // that ends without one leaves the next step on the same line.
            reader.line += static_cast<std::size_t>(std::ranges::count(step.bytes, '\n'));
            reader.used += n;
            reader.write_left -= n;
            return Next::step;
        }
        // A longest line has its line feed at index 22. The bound also keeps npos out, so
        // step_line is called only with a line feed at hand.
        if (reader.write_left == 0 && text.find('\n') < longest_line) {
            if (const std::optional<Next> next = take_step_line(reader, step))
                return *next;
            continue;
        }
        // No line feed in the first 23 bytes means no step line can begin here; stopping now keeps
        // a file without line feeds from filling memory.
        if (reader.write_left == 0 && text.size() >= longest_line) {
            reader.malformed = true;
            return Next::end;
        }
        if (fill(reader))
            continue;
        if (!reader.at_end)
            return Next::not_yet;
        // A write cut short, or a step line without its line feed.
        reader.malformed = reader.write_left > 0 || !unread(reader).empty();
        return Next::end;
    }
}

}  // namespace

Next next_step(StepReader& reader, Step& step)
{
    while (reader.format == StepReader::unknown) {
        // The header is 17 bytes and may come in several reads; until they are there or the input
        // ends, the format stays unknown and nothing is given out.
        if (reader.buffer.size() < steps_header.size() && !fill(reader) && !reader.at_end)
            return Next::not_yet;
        if (reader.buffer.size() < steps_header.size() && !reader.at_end)
            continue;
        // Input that ends before 17 bytes fails this test and is played as plain bytes, an empty
        // one giving no step at all.
        const bool steps = reader.buffer.starts_with(steps_header);
        reader.format = steps ? StepReader::steps : StepReader::bytes;
        reader.used = steps ? steps_header.size() : 0;
        reader.line = steps ? 2 : 1;
    }
    if (reader.format == StepReader::steps)
        return next_of_steps_file(reader, step);
    // What was read to settle the format is still unread here, so it goes out first, before
    // another read.
    if (unread(reader).empty() && !fill(reader))
        return reader.at_end ? Next::end : Next::not_yet;
    step = write_of(std::string(unread(reader)));
    reader.used = reader.buffer.size();
    return Next::step;
}

std::string fault_of(const StepReader& reader)
{
    // The read's error goes first: one that strikes inside a write leaves `malformed` set as well,
    // and the error is the cause.
    if (reader.error != 0)
        return std::strerror(reader.error);
    if (reader.malformed)
        return "not a whole steps file";
    if (reader.too_long == 0)
        return "";
    const std::uint64_t billion = 1'000'000'000;
    std::string seconds = std::to_string(reader.too_long / billion);
    if (const std::uint64_t part = reader.too_long % billion; part > 0) {
        // Adding a billion puts a 1 in front that keeps the leading zeros: a part of 50000000
        // gives "1050000000", of which "05" is kept.
        const std::string digits = std::to_string(billion + part);
        // Appended apart: "." + the digits is taken by g++ 12 at -O3 for an
        // overlapping copy.
        seconds += '.';
        seconds += digits.substr(1, digits.find_last_not_of('0'));
    }
    return "line " + std::to_string(reader.line) + ": a pause of " + seconds + " s is longer than a day";
}

void check_read(const StepReader& reader, const std::string& path)
{
    if (const std::string fault = fault_of(reader); !fault.empty())
        throw std::runtime_error(path + ": " + fault);
}

int open_show_file(const std::string& path)
{
    return path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

NextStep steps_in(const Steps& steps)
{
    // The position is part of the function, so a copy of it goes on from where the original stood,
    // independently.
    return [&steps, next = std::size_t{0}](Step& step) mutable {
        if (next == steps.size())
            return Next::end;
        step = steps[next++];
        return Next::step;
    };
}

std::string steps_text(const Steps& steps)
{
    std::string text(steps_header);
    for (const Step& step : steps) {
        if (step.kind == Step::sleep) {
            text += "S " + std::to_string(step.nanoseconds) + "\n";
            continue;
        }
        // The count alone marks where a write ends; the next step line follows its last byte
        // directly.
        text += "W " + std::to_string(step.bytes.size()) + "\n";
        text += step.bytes;
    }
    return text;
}

std::string written_bytes(const Steps& steps)
{
    std::string bytes;
    for (const Step& step : steps)
        bytes += step.bytes;
    return bytes;
}

std::uint64_t total_nanoseconds(const Steps& steps)
{
    std::uint64_t total = 0;
    for (const Step& step : steps)
        total += step.nanoseconds;
    return total;
}

}  // namespace play
