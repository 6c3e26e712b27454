/*
 * Turns the arguments into a WatchOptions or a one-line fault. The loop in parse_watch_options
 * handles one option a turn, fetching its value through value_of and storing it through
 * apply_valued. They share one fault string: it stays empty while all is well, and the first text
 * put in it ends the loop. Rules that concern two options wait until the loop is over, so the
 * order on the command line does not matter to them.
 */
#include "watch_options.hpp"

#include <charconv>
#include <string_view>

namespace preview {

namespace {

// The highest rate a serial port is set to (B4000000).
constexpr long fastest_line = 4'000'000;

std::optional<long> baud_of(std::string_view text)
{
    long baud = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), baud);
    // The end check refuses trailing characters: "9600x" parses as 9600 but stops at the x. An
    // empty text already fails in from_chars, so front() is never reached on it.
    if (error != std::errc{} || end != text.data() + text.size() || baud <= 0 || baud > fastest_line ||
        text.front() == '+')
        return std::nullopt;
    return baud;
}

// Takes the value of option `name`, or says what is missing.
std::string value_of(const std::vector<std::string>& arguments, std::size_t& i, std::string& fault)
{
    // Moving `i` on makes the caller's loop skip the value. The value is taken as it stands, even
    // with a leading dash, which is how "--replay -" works.
    if (i + 1 < arguments.size())
        return arguments[++i];
    fault = arguments[i] + " needs a value";
    return "";
}

// Applies one of the options that take a value.
void apply_valued(WatchOptions& o, const std::string& name, const std::string& value, std::string& fault)
{
    if (name == "--baud") {
        const std::optional<long> baud = baud_of(value);
        if (!baud)
            fault = "--baud needs a whole number of baud from 1 to 4000000, not \"" + value + "\"";
        o.baud = baud.value_or(o.baud);
    } else if (name == "--output") {
        o.output = output_named(value);
        if (!o.output)
            fault = "--output is sixel, kitty, iterm or symbols, not \"" + value + "\"";
    } else {
        // Any name not tested above ends up in `replay`, so a new valued option needs its own
        // branch here as well as in the caller's list.
        std::string& target = name == "--gif" ? o.gif : name == "--png" ? o.png : o.replay;
        target = value;
        if (value.empty())
            fault = name + " needs a path that is not empty";
    }
}

std::string conflict_of(const WatchOptions& o, bool baud_given)
{
    if (baud_given && o.designed_pace)
        return "--baud and --designed-pace exclude each other";
    if (o.output && !o.shows())
        return "--output chooses how the show is shown in the terminal, which --gif and --png do not do";
    return "";
}

}  // namespace

ParsedOptions parse_watch_options(const std::vector<std::string>& arguments)
{
    ParsedOptions parsed;
    WatchOptions& o = parsed.options;
    bool baud_given = false;
    for (std::size_t i = 0; i < arguments.size() && parsed.fault.empty(); ++i) {
        // Refers to the element itself, so it still names the option after value_of has moved `i`.
        const std::string& name = arguments[i];
        if (name == "--designed-pace") {
            o.designed_pace = true;
        } else if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--baud" || name == "--output" || name == "--gif" || name == "--png" || name == "--replay") {
            const std::string value = value_of(arguments, i, parsed.fault);
            if (parsed.fault.empty())
                apply_valued(o, name, value, parsed.fault);
            // `baud` alone cannot tell: "--baud 19200" leaves it equal to its default.
            baud_given = baud_given || name == "--baud";
        } else {
            parsed.fault = (name.starts_with("-") ? "unknown option " : "unexpected argument ") + name;
        }
    }
    if (parsed.fault.empty())
        parsed.fault = conflict_of(o, baud_given);
    return parsed;
}

}  // namespace preview
