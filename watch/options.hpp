// tubeshow-watch's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "viewer.hpp"

namespace watch {

inline constexpr const char* watch_usage =
    "usage: tubeshow-watch [--baud N | --designed-pace] [--output sixel|kitty|iterm|symbols] [--gif FILE] "
    "[--png DIR] [--replay FILE]";

// What --help prints after the usage line.
inline constexpr const char* watch_help =
    "Plays tubeshow on a pseudo-terminal of its own and shows the show in this\n"
    "terminal as a VT340 at the end of a serial line shows it.\n"
    "\n"
    "  --baud N         model a line of N baud, 1 to 4000000 (default 19200)\n"
    "  --designed-pace  draw each byte as it comes, at the pace of the pauses alone\n"
    "  --output KIND    show sixel, kitty or iterm images or colour symbols,\n"
    "                   whatever the terminal answers\n"
    "  --gif FILE       write the show's recording, an animated GIF, at once\n"
    "  --png DIR        write a PNG picture at each pause and of the end into DIR\n"
    "  --replay FILE    draw the bytes of FILE (- for standard input) in place of\n"
    "                   tubeshow's show\n"
    "  -h, --help       print this and exit\n"
    "\n"
    "The first line says what is shown and why; it stands on the window's last\n"
    "row during the show. At the end a key leaves; Ctrl-C leaves at any time.\n"
    "See tubeshow-watch(1).";

struct WatchOptions {
    long baud = 19200;           // the modelled line's rate
    bool designed_pace = false;  // the bytes drawn as they come, at the pace of the pauses alone
    std::optional<outputs::Output> output;
    std::string gif;     // the recording's path, or ""
    std::string png;     // the pictures' folder, or ""
    std::string replay;  // a file to draw in place of a show, "-" for standard input, or ""
    bool help = false;
    bool shows() const { return gif.empty() && png.empty(); }  // in the terminal, not into files
};

// The options, or what is wrong with them: one line, without the program's
// name.
struct ParsedOptions {
    WatchOptions options;
    std::string fault;
};

ParsedOptions parse_watch_options(const std::vector<std::string>& arguments);

}  // namespace watch
