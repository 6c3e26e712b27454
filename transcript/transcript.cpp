/*
 * Records a program's system calls by running it under strace, and turns the text that strace
 * writes into calls and then into the writes and sleeps of a show. run() starts strace in a child
 * process, has it write into a memory file and hands the text to parse(), which makes one Call of
 * each line. as_asked() must come next, because open_of() and from_open() look for "open" where
 * strace may show "openat"; steps_of() then expects a list that begins with that open. inject_at()
 * goes the other way and needs the names as parse() gave them, since strace counts by those.
 */
#include "transcript.hpp"

#include "hex.hpp"
#include "process.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace transcript {

std::string quoted_bytes(std::string_view bytes)
{
    std::string out = "\"";
    for (const unsigned char c : bytes) {
        if (c == '"') {
            out += "\\\"";
        } else if (c < 0x20 || c > 0x7e || c == '\\') {
            // Room for the backslash, the x, two digits and the closing zero: byte 0x1b becomes
            // \x1b. Two digits are written even for small values, so a digit that follows in the
            // text is not taken into the escape.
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

bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

// The byte of the escape that starts after the backslash at text[at];
// `at` ends on the escape's last character.
char escaped_byte(std::string_view text, std::size_t& at)
{
    const std::string_view letters = "tnvfr";
    // The caller has checked that a character follows the backslash.
    const char next = text[++at];
    // An x without two hexadecimal digits after it is no escape of a byte, and falls through to
    // the last return as a plain x.
    if (next == 'x' && at + 2 < text.size() && bytes::hex_digit(text[at + 1]) >= 0 &&
        bytes::hex_digit(text[at + 2]) >= 0) {
        at += 2;
        return static_cast<char>(bytes::hex_digit(text[at - 1]) * 16 + bytes::hex_digit(text[at]));
    }
    if (is_octal(next)) {
        int value = next - '0';
        // At most three digits belong to an octal escape, and fewer when another character comes
        // first: \33 followed by [ gives 3 * 8 + 3 = 27 and leaves the bracket for the caller.
        for (int digits = 1; digits < 3 && at + 1 < text.size() && is_octal(text[at + 1]); ++digits)
            value = value * 8 + (text[++at] - '0');
        return static_cast<char>(value);
    }
    if (const std::size_t letter = letters.find(next); letter != std::string_view::npos)
        return static_cast<char>('\t' + letter);  // \t \n \v \f \r are 9 to 13
    return next;
}

// The bytes of a string from `at` (its opening quote) on; `at` ends past the
// closing quote.
std::string string_at(std::string_view text, std::size_t& at)
{
    std::string bytes;
    // An escape is consumed whole, so an escaped quote does not end the string. escaped_byte()
    // leaves `at` on the last character of the escape, and the loop's own step moves past it.
    for (++at; at < text.size() && text[at] != '"'; ++at)
        bytes += text[at] == '\\' && at + 1 < text.size() ? escaped_byte(text, at) : text[at];
    ++at;
    return bytes;
}

// Keeps a line that merely contains a parenthesis from being taken for a call.
bool is_name(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
}

// The arguments of a call from `at`, past its opening parenthesis, to its
// closing one; `at` ends past it.
std::vector<std::string> arguments_at(std::string_view line, std::size_t& at)
{
    std::vector<std::string> arguments;
    std::string argument;
    // How many brackets are open inside the argument. In nanosleep({tv_sec=1, tv_nsec=0}, NULL)
    // the first comma is met at depth 1 and stays in the argument; the second, at depth 0, ends
    // it.
    int depth = 0;
    while (at < line.size()) {
        const char c = line[at];
        if (c == '"') {
            // Strings are decoded and written again, so that equal bytes compare equal however
            // strace escaped them. Consuming them here also hides their brackets and commas from
            // the depth count.
            argument += quoted_bytes(string_at(line, at));
            continue;
        }
        const bool ends = depth == 0 && (c == ')' || line.substr(at, 2) == ", ");
        if (ends) {
            // "()" gives no arguments at all, while an empty text before a comma still counts as
            // one, so that later arguments keep their positions.
            if (!argument.empty() || c == ',')
                arguments.push_back(argument);
            argument.clear();
            at += c == ')' ? 1 : 2;
            if (c == ')')
                break;
            continue;
        }
        depth += c == '(' || c == '{' || c == '[' ? 1 : 0;
        depth -= c == ')' || c == '}' || c == ']' ? 1 : 0;
        argument += c;
        ++at;
    }
    return arguments;
}

// "name(arguments) = result", the result aligned by strace with spaces before
// the "="; anything else is kept whole as the name.
Call parse_line(std::string_view line)
{
    const std::size_t open = line.find('(');
    if (open == std::string_view::npos || !is_name(line.substr(0, open)))
        return {std::string(line), {}, {}};
    std::size_t at = open + 1;
    Call call{std::string(line.substr(0, open)), arguments_at(line, at), {}};
    const std::size_t equals = line.find_first_not_of(' ', at);
    // A call without a result, such as one that strace left unfinished, is kept as a whole line,
    // and the arguments already read are dropped.
    if (equals == std::string_view::npos || line.substr(equals, 2) != "= ")
        return {std::string(line), {}, {}};
    // All that follows "= " is kept, the error's name and text included, as in "-1 EIO
    // (Input/output error)".
    call.result = line.substr(equals + 2);
    // " (INJECTED)", or " (INJECTED: args, retval)" where strace also wrote memory.
    if (const std::size_t injected = call.result.rfind(" (INJECTED");
        injected != std::string::npos && call.result.ends_with(")"))
        call.result.resize(injected);
    return call;
}

// Only the forms that match exactly are renamed. An openat relative to another directory, or a
// clock_nanosleep on another clock or with flags, keeps its own name, and steps_of() does not
// count such a sleep.
Call asked(const Call& call)
{
    const std::vector<std::string>& arguments = call.arguments;
    if (call.name == "openat" && (arguments.size() == 3 || arguments.size() == 4) && arguments[0] == "AT_FDCWD")
        return {"open", {arguments.begin() + 1, arguments.end()}, call.result};
    if (call.name == "clock_nanosleep" && arguments.size() == 4 && arguments[0] == "CLOCK_REALTIME" &&
        arguments[1] == "0")
        return {"nanosleep", {arguments[2]}, call.result};
    if (call.name == "nanosleep" && arguments.size() == 2)
        return {"nanosleep", {arguments[0]}, call.result};
    return call;
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro, while Clang answers through __has_feature. The nested #if below stands
// apart because a preprocessor without __has_feature could not parse its use, even behind a
// defined() in the same condition.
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

// The constant tells how this code was built, not the program under strace, so the filter fits
// when both are built alike. Without the sanitizer nothing is filtered.
bool sanitizer_runtime_call(const Call& call)
{
    static const char* const names[] = {"mmap", "munmap", "madvise", "sigaltstack"};
    return address_sanitizer && std::ranges::any_of(names, [&](const char* name) { return call.name == name; });
}

// The nanoseconds of a duration as strace shows it: "{tv_sec=1, tv_nsec=500000000}".
std::uint64_t duration_of(const std::string& text)
{
    unsigned long long seconds = 0;
    unsigned long long nanoseconds = 0;
    // Both numbers must be read. A pointer shown as NULL or as a bare address throws instead of
    // passing for a sleep of zero.
    if (std::sscanf(text.c_str(), "{tv_sec=%llu, tv_nsec=%llu}", &seconds, &nanoseconds) != 2)
        throw std::runtime_error("not a duration: " + text);
    return seconds * 1'000'000'000 + nanoseconds;
}

// `bytes` as strace's injections take memory: two hexadecimal digits a byte,
// in the order they lie in memory.
std::string hex_of(const void* bytes, std::size_t size)
{
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<const unsigned char*>(bytes)[i]);
        hex += digits;
    }
    return hex;
}

// In the child: strace with the caller's environment, less what would get in
// its way, and nothing of this process's but standard input, output and error.
[[noreturn]] void start_strace(const std::vector<std::string>& words, const Launch& launch)
{
    // Closes descriptor 3 and everything above it, the transcript's included; strace therefore
    // gets a path through the parent's /proc entry.
    close_range(STDERR_FILENO + 1, ~0U, 0);
    // A test runner may have them ignored or blocked, and exec keeps that.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // LeakSanitizer stops the program with ptrace, which strace holds already.
    if (address_sanitizer) {
        // Added at the end, because the last setting of an option wins; the caller's other options
        // stay in force.
        const char* options = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(options != nullptr ? options : "") + ":detect_leaks=0").c_str(), 1);
    }
    // Comes after the clean-up above, so that whatever it changes about descriptors or signals
    // reaches strace.
    if (launch.in_child)
        launch.in_child();
    // The pointers lead into `words`, which has to stay unchanged until execvp.
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp failed. _exit leaves out the exit handlers and the buffered output
    // copied from the parent; run() looks for the 127.
    _exit(127);
}

}  // namespace

std::string unquoted_bytes(std::string_view quoted)
{
    std::size_t at = 0;
    return string_at(quoted, at);
}

std::vector<Call> parse(std::string_view strace_output)
{
    std::vector<Call> calls;
    while (!strace_output.empty()) {
        // A last line without a line feed ends at the end of the text, and the second min keeps
        // remove_prefix from going past it.
        const std::size_t end = std::min(strace_output.find('\n'), strace_output.size());
        calls.push_back(parse_line(strace_output.substr(0, end)));
        strace_output.remove_prefix(std::min(end + 1, strace_output.size()));
    }
    return calls;
}

std::vector<Call> as_asked(const std::vector<Call>& calls)
{
    std::vector<Call> named;
    named.reserve(calls.size());
    std::ranges::transform(calls, std::back_inserter(named), asked);
    return named;
}

std::size_t open_of(const std::vector<Call>& calls, std::string_view device)
{
    // Arguments are held in their quoted form, so the path is quoted too before comparing. The
    // result is not looked at: an open that failed also counts.
    const std::string path = quoted_bytes(device);
    const auto open = std::ranges::find_if(calls, [&](const Call& call) {
        return call.name == "open" && !call.arguments.empty() && call.arguments[0] == path;
    });
    return static_cast<std::size_t>(open - calls.begin());
}

std::vector<Call> from_open(const std::vector<Call>& calls, std::string_view device)
{
    std::vector<Call> kept;
    // Without an open the range is empty. In a sanitizer build calls may be dropped here, so an
    // index into the returned list is not one for inject_at() with the full list.
    std::copy_if(calls.begin() + static_cast<std::ptrdiff_t>(open_of(calls, device)), calls.end(),
                 std::back_inserter(kept), [](const Call& call) { return !sanitizer_runtime_call(call); });
    return kept;
}

std::string inject_at(const std::vector<Call>& calls, std::size_t index, std::string_view what)
{
    const std::string& name = calls.at(index).name;
    // Counts up to and including the call itself: for write, read, write and index 2 the result
    // ends in when=2.
    const auto nth = std::count_if(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                                   [&](const Call& call) { return call.name == name; });
    return name + ":" + std::string(what) + ":when=" + std::to_string(nth);
}

std::vector<std::string> interrupted_sleep(std::size_t nth, std::uint64_t left)
{
    // 1'500'000'000 becomes 1 second and 500'000'000 nanoseconds. The bytes follow this process's
    // own timespec, so the program must share its layout and byte order.
    const timespec time_left{static_cast<std::time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    const std::string poke = hex_of(&time_left, sizeof time_left);
    const std::string when = ":when=" + std::to_string(nth);
    // The time left is the fourth argument of clock_nanosleep, the second of nanosleep.
    return {"clock_nanosleep:error=EINTR:poke_exit=@arg4=" + poke + when,
            "nanosleep:error=EINTR:poke_exit=@arg2=" + poke + when};
}

namespace {

// The command that runs `program` under strace as run() does, its transcript
// written to `output`.
std::vector<std::string> strace_words(const std::string& output, const std::vector<std::string>& injections,
                                      const std::vector<std::string>& program)
{
    // steps_of() needs the full bytes of each write: -s raises the length at which strace cuts a
    // string, and -xx shows every string in hexadecimal. The answer to the sleeps comes first, so
    // that a later injection can replace it.
    std::vector<std::string> words{
        "strace", "-o", output, "-qq", "-xx", "-s", "65536", "-e", "inject=" + std::string(sleeps) + ":retval=0"};
    for (const std::string& injection : injections) {
        words.emplace_back("-e");
        words.push_back("inject=" + injection);
    }
    words.insert(words.end(), program.begin(), program.end());
    return words;
}

}  // namespace

Run run(const std::vector<std::string>& program, const Launch& launch)
{
    // strace opens the transcript through this process's descriptor, which
    // neither it nor the program inherits.
    const int output = memfd_create("transcript", MFD_CLOEXEC);
    if (output < 0)
        throw std::runtime_error("memfd_create failed");
    // The process number is taken here, in the parent; /proc/self would lead to strace's own
    // descriptors.
    std::vector<std::string> words =
        strace_words("/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(output), launch.injections, program);
    // Directly after "strace", since options behind the program's name would go to the program.
    if (!launch.user.empty())
        words.insert(words.begin() + 1, {"-u", launch.user});
    const play::Ended ended = play::run_child([&] { start_strace(words, launch); }, launch.meanwhile, launch.deadline);
    Run ran{ended.status, ended.errors, {}};
    if (ran.status >= 0 && lseek(output, 0, SEEK_SET) == 0)
        ran.calls = parse(play::read_to_end(output));
    // Closed ahead of the checks below, so that their exceptions do not leak it.
    close(output);
    if (ran.status < 0)
        throw std::runtime_error(program.at(0) + " had not ended under strace after " +
                                 std::to_string(launch.deadline.count()) +
                                 " ms: a sleep that was not answered, or a write that the device held");
    // A program that itself ends with 127 has left calls in the transcript, and its run is
    // returned like any other.
    if (ran.status == 127 && ran.calls.empty())
        throw std::runtime_error("strace could not be run: it is in Debian's package strace");
    return ran;
}

play::Steps steps_of(const std::vector<Call>& calls_from_open)
{
    play::Steps steps;
    if (calls_from_open.empty())
        return steps;
    // The result of the open is the descriptor as text, such as "3", and is compared as text with
    // the first argument of each write.
    const std::string& device = calls_from_open.front().result;
    for (const Call& call : calls_from_open) {
        if (call.name == "write" && call.arguments.size() == 3 && call.arguments[0] == device) {
            // atol reads the leading number: "-1 EIO (Input/output error)" gives -1 and makes no
            // step. A write of 10 bytes with the result 4 keeps the first 4.
            const long accepted = std::atol(call.result.c_str());
            if (accepted > 0)
                steps.push_back({play::Step::write,
                                 unquoted_bytes(call.arguments[1]).substr(0, static_cast<std::size_t>(accepted))});
        } else if (call.name == "nanosleep" && !call.arguments.empty()) {
            // The duration asked for is taken whatever the result, so a sleep that was cut short
            // counts in full.
            steps.push_back({play::Step::sleep, {}, duration_of(call.arguments[0])});
        }
    }
    return steps;
}

play::Steps show_steps(const std::vector<std::string>& command)
{
    std::vector<std::string> words = command;
    words.emplace_back("/dev/null");
    const Run ran = run(words);
    if (ran.status != 0)
        throw std::runtime_error(command.at(0) + " did not play a whole show under strace: status " +
                                 std::to_string(ran.status) + ", " + ran.errors);
    play::Steps steps = steps_of(from_open(as_asked(ran.calls), "/dev/null"));
    // Also the case when the device was never opened, as from_open() then returns nothing.
    if (steps.empty())
        throw std::runtime_error(command.at(0) + " wrote nothing under strace");
    return steps;
}

// The string is one word, the program's path, and is not split at spaces.
play::Steps show_steps(const std::string& tubeshow)
{
    return show_steps(std::vector<std::string>{tubeshow});
}

}  // namespace transcript
