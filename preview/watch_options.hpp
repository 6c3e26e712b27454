// tubeshow-watch's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "viewer.hpp"

namespace preview {

inline constexpr const char* watch_usage =
    "usage: tubeshow-watch [--baud N | --designed-pace] [--output sixel|kitty|iterm|symbols] [--gif FILE] "
    "[--png DIR] [--replay FILE]";

struct WatchOptions {
    long baud = 19200;           // the modelled line's rate
    bool designed_pace = false;  // the bytes drawn as they come, at the pace of the pauses alone
    std::optional<Output> output;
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

}  // namespace preview
