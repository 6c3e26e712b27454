// A show as the device sees it: the bytes of each write and each sleep, in
// order. One type for every source of a show (the program under strace, the
// scenes run in this process, a file), and one file format for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace play {

// One step of a show: the bytes one write(2) gave the device, or one sleep.
struct Step {
    enum Kind { write, sleep } kind;
    std::string bytes;
    std::uint64_t nanoseconds = 0;
    bool operator==(const Step&) const = default;
};
using Steps = std::vector<Step>;

inline Step write_of(std::string bytes)
{
    return {Step::write, std::move(bytes), 0};
}
inline Step sleep_of(std::uint64_t nanoseconds)
{
    return {Step::sleep, {}, nanoseconds};
}

// The steps file: its first line, then for each step "W N", a line feed and
// the N bytes of the write, or "S N" and a line feed for a sleep of N
// nanoseconds.
inline constexpr std::string_view steps_header = "tubeshow steps 1\n";

// The steps in that format, header first.
std::string steps_text(const Steps& steps);

// The steps of a text in that format; nothing when it does not begin with the
// header or a step is cut short or malformed.
std::optional<Steps> parse_steps(std::string_view text);

// The bytes of the writes, in order.
std::string bytes_of(const Steps& steps);

// The sleeps added up.
std::uint64_t total_nanoseconds(const Steps& steps);

}  // namespace play
