#include "trace.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "expected.hpp"

namespace test {

void PrintTo(const Call& call, std::ostream* out)
{
    *out << call.name;
    if (call.arguments.empty() && call.result.empty())
        return;
    *out << "(";
    for (std::size_t i = 0; i < call.arguments.size(); ++i)
        *out << (i == 0 ? "" : ", ") << call.arguments[i];
    *out << ") = " << call.result;
}

std::string quoted_bytes(const std::string& bytes)
{
    std::string out = "\"";
    for (const unsigned char c : bytes) {
        if (c == '"') {
            out += "\\\"";
        } else if (c < 0x20 || c > 0x7e || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A string argument from `at` (its opening quote) on, with strace's escapes
// (all \xHH under -xx) turned back into bytes; `at` ends past the closing quote.
std::string string_at(const std::string& line, std::size_t& at)
{
    std::string bytes;
    for (++at; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 3 < line.size() && line[at + 1] == 'x' && hex_digit(line[at + 2]) >= 0 &&
            hex_digit(line[at + 3]) >= 0) {
            bytes += static_cast<char>(hex_digit(line[at + 2]) * 16 + hex_digit(line[at + 3]));
            at += 3;
        } else if (line[at] == '\\' && at + 1 < line.size()) {
            bytes += line[++at];
        } else {
            bytes += line[at];
        }
    }
    ++at;
    return quoted_bytes(bytes);
}

// "name(arguments) = result", the result aligned by strace with spaces before
// the "="; anything else is kept whole as the name.
Call parse_line(const std::string& line)
{
    const std::size_t open = line.find('(');
    if (open == std::string::npos || open == 0 ||
        !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(open),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }))
        return {line, {}, {}};
    Call call{line.substr(0, open), {}, {}};
    std::string argument;
    int depth = 0;
    std::size_t at = open + 1;
    while (at < line.size()) {
        const char c = line[at];
        if (c == '"') {
            argument += string_at(line, at);
            continue;
        }
        if (depth == 0 && (c == ')' || (c == ',' && line.compare(at, 2, ", ") == 0))) {
            if (!argument.empty() || c == ',')
                call.arguments.push_back(argument);
            argument.clear();
            at += c == ')' ? 1 : 2;
            if (c == ')')
                break;
            continue;
        }
        if (c == '(' || c == '{' || c == '[')
            ++depth;
        if (c == ')' || c == '}' || c == ']')
            --depth;
        argument += c;
        ++at;
    }
    const std::size_t equals = line.find_first_not_of(' ', at);
    if (equals == std::string::npos || line.compare(equals, 2, "= ") != 0)
        return {line, {}, {}};
    call.result = line.substr(equals + 2);
    return call;
}

// The names in the Call's comment.
Call as_asked(Call call)
{
    std::vector<std::string>& arguments = call.arguments;
    const auto sleep_result = [](const std::string& result) {
        const std::string injected = " (INJECTED)";
        return result.ends_with(injected) ? result.substr(0, result.size() - injected.size()) : result;
    };
    if (call.name == "openat" && arguments.size() == 3 && arguments[0] == "AT_FDCWD")
        return {"open", {arguments[1], arguments[2]}, call.result};
    if (call.name == "clock_nanosleep" && arguments.size() == 4 && arguments[0] == "CLOCK_REALTIME" &&
        arguments[1] == "0")
        return {"nanosleep", {arguments[2]}, sleep_result(call.result)};
    if (call.name == "nanosleep" && arguments.size() == 2)
        return {"nanosleep", {arguments[0]}, sleep_result(call.result)};
    return call;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

bool sanitizer_runtime_call(const Call& call)
{
    static const char* const names[] = {"mmap", "munmap", "madvise", "sigaltstack"};
    return address_sanitizer &&
           std::any_of(std::begin(names), std::end(names), [&](const char* name) { return call.name == name; });
}

// A sleep of that long, as strace shows its duration.
Call sleep_of(std::uint64_t nanoseconds)
{
    const std::string seconds = std::to_string(nanoseconds / 1'000'000'000);
    return {
        "nanosleep", {"{tv_sec=" + seconds + ", tv_nsec=" + std::to_string(nanoseconds % 1'000'000'000) + "}"}, "0"};
}

}  // namespace

std::vector<Call> calls_from_open(const std::string& strace_output, const std::string& device)
{
    std::vector<Call> calls;
    std::istringstream lines(strace_output);
    bool opened = false;
    for (std::string line; std::getline(lines, line);) {
        const Call call = as_asked(parse_line(line));
        opened =
            opened || (call.name == "open" && !call.arguments.empty() && call.arguments[0] == quoted_bytes(device));
        if (opened && !sanitizer_runtime_call(call))
            calls.push_back(call);
    }
    return calls;
}

std::vector<Expected> expected_show_calls(const std::string& device, int fd)
{
    const std::string descriptor = std::to_string(fd);
    std::vector<Expected> calls{{{"open", {quoted_bytes(device), "O_RDWR|O_NOCTTY|O_CLOEXEC"}, descriptor},
                                 "at the open, before the first scene"}};
    std::string last_text = "(none yet)";
    for (const Scene& scene : expected_show()) {
        for (const Event& event : scene.events) {
            std::string where = std::string("in scene ") + scene.name + " at ";
            if (event.kind == Event::write) {
                const std::string size = std::to_string(event.text.size());
                last_text = quoted_bytes(event.text);
                where += "command text ";
                where += last_text;
                calls.push_back({{"write", {descriptor, last_text, size}, size}, where});
            } else {
                where += "the pause of " + std::to_string(event.nanoseconds / 1'000'000) + " ms after command text ";
                where += last_text;
                calls.push_back({sleep_of(event.nanoseconds), where});
            }
        }
    }
    calls.push_back({{"close", {descriptor}, "0"}, "at the close, after the last scene"});
    calls.push_back({{"exit_group", {"0"}, "?"}, "at the exit, after the close"});
    return calls;
}

testing::AssertionResult same_calls(const char* expected_expression, const char* actual_expression,
                                    const std::vector<Expected>& expected, const std::vector<Call>& actual)
{
    const auto differs = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end(),
                                       [](const Expected& e, const Call& a) { return e.call == a; });
    if (differs.first == expected.end() && differs.second == actual.end())
        return testing::AssertionSuccess();
    const auto first = static_cast<std::size_t>(differs.first - expected.begin());
    std::ostringstream out;
    out << expected_expression << " and " << actual_expression << " first differ at call " << first << " of "
        << expected.size() << " and " << actual.size() << ", "
        << (first < expected.size() ? expected[first].where : "after the last call expected") << ":";
    out << "\n  expected: ";
    if (first < expected.size())
        PrintTo(expected[first].call, &out);
    else
        out << "(end)";
    out << "\n  actual:   ";
    if (first < actual.size())
        PrintTo(actual[first], &out);
    else
        out << "(end)";
    out << "\n  the calls before it:";
    for (std::size_t i = first < 3 ? 0 : first - 3; i < first; ++i) {
        out << "\n    [" << i << "] ";
        PrintTo(actual[i], &out);
    }
    return testing::AssertionFailure() << out.str();
}

}  // namespace test
