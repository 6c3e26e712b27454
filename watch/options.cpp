#include "options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <getopt.h>
#include <string_view>

namespace watch {

namespace {

// The highest rate a serial port is set to (B4000000).
constexpr long fastest_line = 4'000'000;

std::optional<long> baud_of(std::string_view text)
{
    long baud = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), baud);
    // An empty text already fails in from_chars, so front() is reached only with a character
    // there. "96x" stops short of the end and is refused, as is a number too large for long.
    if (error != std::errc{} || end != text.data() + text.size() || baud <= 0 || baud > fastest_line ||
        text.front() == '+')
        return std::nullopt;
    return baud;
}

// The long options by name; getopt_long gives back each one's value.
enum class Long : int { baud = 1, output = 2, gif = 3, png = 4, replay = 5, designed_pace = 6, help = 'h' };

constexpr std::array<option, 7> long_options{{
    {"baud", required_argument, nullptr, static_cast<int>(Long::baud)},
    {"output", required_argument, nullptr, static_cast<int>(Long::output)},
    {"gif", required_argument, nullptr, static_cast<int>(Long::gif)},
    {"png", required_argument, nullptr, static_cast<int>(Long::png)},
    {"replay", required_argument, nullptr, static_cast<int>(Long::replay)},
    {"designed-pace", no_argument, nullptr, static_cast<int>(Long::designed_pace)},
    {"help", no_argument, nullptr, static_cast<int>(Long::help)},
}};

// "--name" of a long option.
std::string name_of(Long which)
{
    const auto* const found =
        std::ranges::find(long_options, static_cast<int>(which), [](const option& entry) { return entry.val; });
    return std::string("--") + found->name;
}

// Applies one of the options that take a value. Returns what is wrong with
// the value, or "".
std::string apply_valued(WatchOptions& o, Long which, const std::string& value)
{
    if (which == Long::baud) {
        const std::optional<long> baud = baud_of(value);
        o.baud = baud.value_or(o.baud);
        return baud ? "" : "--baud needs a whole number of baud from 1 to 4000000, not \"" + value + "\"";
    }
    if (which == Long::output) {
        o.output = outputs::output_named(value);
        return o.output ? "" : "--output is sixel, kitty, iterm or symbols, not \"" + value + "\"";
    }
    std::string& target = which == Long::gif ? o.gif : which == Long::png ? o.png : o.replay;
    target = value;
    return value.empty() ? name_of(which) + " needs a path that is not empty" : "";
}

// `baud_given` is needed because --baud 19200 leaves the same value as the default.
std::string conflict_of(const WatchOptions& o, bool baud_given)
{
    if (baud_given && o.designed_pace)
        return "--baud and --designed-pace exclude each other";
    if (o.output && !o.shows())
        return "--output chooses how the show is shown in the terminal, which --gif and --png do not do";
    return "";
}

// What getopt_long's '?' or ':' says of the argument it stopped at. A long
// option given a value it does not take comes back as '?' with its own
// value in optopt, which names no short option.
std::string fault_at(int got, const char* argument)
{
    std::string name = argument;
    if (got == ':')
        return name.substr(0, name.find('=')) + " needs a value";
    if (optopt != 0 && name.starts_with("--"))
        return name.substr(0, name.find('=')) + " takes no value";
    return "unknown option " + (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : name);
}

}  // namespace

ParsedOptions parse_watch_options(const std::vector<std::string>& arguments)
{
    ParsedOptions parsed;
    WatchOptions& o = parsed.options;
    std::vector<std::string> words{"tubeshow-watch"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto argc = static_cast<int>(words.size());
    bool baud_given = false;
    optind = 0;  // glibc's getopt starts anew
    opterr = 0;  // the faults are said here
    std::array<option, long_options.size() + 1> table{};
    std::ranges::copy(long_options, table.begin());
    // "+": options first, the first other argument stops them.
    for (int got = 0;
         parsed.fault.empty() && (got = getopt_long(argc, argv.data(), "+:h", table.data(), nullptr)) != -1;) {
        switch (const auto which = static_cast<Long>(got); which) {
        case Long::help: o.help = true; break;
        case Long::designed_pace: o.designed_pace = true; break;
        case Long::baud:
        case Long::output:
        case Long::gif:
        case Long::png:
        case Long::replay: parsed.fault = apply_valued(o, which, optarg); break;
        default: parsed.fault = fault_at(got, argv[static_cast<std::size_t>(optind - 1)]);
        }
        baud_given = baud_given || got == static_cast<int>(Long::baud);
    }
    if (parsed.fault.empty() && optind < argc)
        parsed.fault = "unexpected argument " + words[static_cast<std::size_t>(optind)];
    if (parsed.fault.empty())
        parsed.fault = conflict_of(o, baud_given);
    return parsed;
}

}  // namespace watch
