#include "steps.hpp"

#include <charconv>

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
    const auto [stop, error] = std::from_chars(first, last, number);
    at = end + 1;
    return error == std::errc() && stop == last && (kind == 'W' || kind == 'S');
}

}  // namespace

std::string steps_text(const Steps& steps)
{
    std::string text(steps_header);
    for (const Step& step : steps) {
        if (step.kind == Step::sleep) {
            text += "S " + std::to_string(step.nanoseconds) + "\n";
            continue;
        }
        text += "W " + std::to_string(step.bytes.size()) + "\n";
        text += step.bytes;
    }
    return text;
}

std::optional<Steps> parse_steps(std::string_view text)
{
    if (!text.starts_with(steps_header))
        return std::nullopt;
    Steps steps;
    for (std::size_t at = steps_header.size(); at < text.size();) {
        char kind = 0;
        std::uint64_t number = 0;
        if (!step_line(text, at, kind, number))
            return std::nullopt;
        if (kind == 'S') {
            steps.push_back(sleep_of(number));
            continue;
        }
        if (number > text.size() - at)
            return std::nullopt;
        steps.push_back(write_of(std::string(text.substr(at, number))));
        at += number;
    }
    return steps;
}

std::string bytes_of(const Steps& steps)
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
