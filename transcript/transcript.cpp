#include "transcript.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace transcript {

std::string quoted_bytes(std::string_view bytes)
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

// The bytes of a string from `at` (its opening quote) on, with the escapes
// \xHH and \c (any other character for itself) turned back into bytes; `at`
// ends past the closing quote.
std::string string_at(std::string_view text, std::size_t& at)
{
    std::string bytes;
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\' && at + 3 < text.size() && text[at + 1] == 'x' && hex_digit(text[at + 2]) >= 0 &&
            hex_digit(text[at + 3]) >= 0) {
            bytes += static_cast<char>(hex_digit(text[at + 2]) * 16 + hex_digit(text[at + 3]));
            at += 3;
        } else if (text[at] == '\\' && at + 1 < text.size()) {
            bytes += text[++at];
        } else {
            bytes += text[at];
        }
    }
    ++at;
    return bytes;
}

bool is_name(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
}

// "name(arguments) = result", the result aligned by strace with spaces before
// the "="; anything else is kept whole as the name.
Call parse_line(std::string_view line)
{
    const std::size_t open = line.find('(');
    if (open == std::string_view::npos || !is_name(line.substr(0, open)))
        return {std::string(line), {}, {}};
    Call call{std::string(line.substr(0, open)), {}, {}};
    std::string argument;
    int depth = 0;
    std::size_t at = open + 1;
    while (at < line.size()) {
        const char c = line[at];
        if (c == '"') {
            argument += quoted_bytes(string_at(line, at));
            continue;
        }
        if (depth == 0 && (c == ')' || (c == ',' && line.substr(at, 2) == ", "))) {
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
    if (equals == std::string_view::npos || line.substr(equals, 2) != "= ")
        return {std::string(line), {}, {}};
    call.result = line.substr(equals + 2);
    constexpr std::string_view injected = " (INJECTED)";
    if (call.result.ends_with(injected))
        call.result.resize(call.result.size() - injected.size());
    return call;
}

// The names in the Call's comment.
Call as_asked(Call call)
{
    const std::vector<std::string>& arguments = call.arguments;
    if (call.name == "openat" && arguments.size() == 3 && arguments[0] == "AT_FDCWD")
        return {"open", {arguments[1], arguments[2]}, call.result};
    if (call.name == "clock_nanosleep" && arguments.size() == 4 && arguments[0] == "CLOCK_REALTIME" &&
        arguments[1] == "0")
        return {"nanosleep", {arguments[2]}, call.result};
    if (call.name == "nanosleep" && arguments.size() == 2)
        return {"nanosleep", {arguments[0]}, call.result};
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

// The nanoseconds of a duration as strace shows it: "{tv_sec=1, tv_nsec=500000000}".
std::uint64_t duration_of(const std::string& text)
{
    unsigned long long seconds = 0;
    unsigned long long nanoseconds = 0;
    if (std::sscanf(text.c_str(), "{tv_sec=%llu, tv_nsec=%llu}", &seconds, &nanoseconds) != 2)
        throw std::runtime_error("not a duration: " + text);
    return seconds * 1'000'000'000 + nanoseconds;
}

std::string read_all(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("cannot read the transcript");
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string bytes_of(std::string_view quoted)
{
    std::size_t at = 0;
    return string_at(quoted, at);
}

std::vector<Call> parse(std::string_view strace_output)
{
    std::vector<Call> calls;
    while (!strace_output.empty()) {
        const std::size_t end = std::min(strace_output.find('\n'), strace_output.size());
        calls.push_back(as_asked(parse_line(strace_output.substr(0, end))));
        strace_output.remove_prefix(std::min(end + 1, strace_output.size()));
    }
    return calls;
}

std::vector<Call> from_open(const std::vector<Call>& calls, std::string_view device)
{
    const std::string path = quoted_bytes(device);
    const auto open = std::find_if(calls.begin(), calls.end(), [&](const Call& call) {
        return call.name == "open" && !call.arguments.empty() && call.arguments[0] == path;
    });
    std::vector<Call> kept;
    std::copy_if(open, calls.end(), std::back_inserter(kept),
                 [](const Call& call) { return !sanitizer_runtime_call(call); });
    return kept;
}

std::vector<std::string> strace_words(const std::string& output, const std::vector<std::string>& injections,
                                      const std::vector<std::string>& program)
{
    std::vector<std::string> words{
        "strace", "-o", output, "-qq", "-xx", "-s", "65536", "-e", "inject=clock_nanosleep,nanosleep:retval=0"};
    for (const std::string& injection : injections) {
        words.emplace_back("-e");
        words.push_back("inject=" + injection);
    }
    words.insert(words.end(), program.begin(), program.end());
    return words;
}

std::vector<Step> steps_of(const std::vector<Call>& calls_from_open)
{
    std::vector<Step> steps;
    if (calls_from_open.empty())
        return steps;
    const std::string& device = calls_from_open.front().result;
    for (const Call& call : calls_from_open) {
        if (call.name == "write" && call.arguments.size() == 3 && call.arguments[0] == device) {
            const long accepted = std::atol(call.result.c_str());
            if (accepted > 0)
                steps.push_back(
                    {Step::write, bytes_of(call.arguments[1]).substr(0, static_cast<std::size_t>(accepted))});
        } else if (call.name == "nanosleep" && !call.arguments.empty()) {
            steps.push_back({Step::sleep, {}, duration_of(call.arguments[0])});
        }
    }
    return steps;
}

std::vector<Step> show_steps(const std::string& tubeshow)
{
    const int output = memfd_create("transcript", 0);
    if (output < 0)
        throw std::runtime_error("memfd_create failed");
    const std::vector<std::string> words =
        strace_words("/dev/fd/" + std::to_string(output), {}, {tubeshow, "/dev/null"});
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        std::vector<char*> argv;
        argv.reserve(words.size() + 1);
        for (const std::string& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::string text;
    if (lseek(output, 0, SEEK_SET) == 0)
        text = read_all(output);
    close(output);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        throw std::runtime_error("strace could not be run: it is in Debian's package strace");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(tubeshow + " did not play a whole show under strace");
    std::vector<Step> steps = steps_of(from_open(parse(text), "/dev/null"));
    if (steps.empty())
        throw std::runtime_error(tubeshow + " wrote nothing under strace");
    return steps;
}

}  // namespace transcript
