// What the terminal that tubeshow-watch runs in can show, and how the watch
// finds out: it asks the terminal, reads a few environment variables and,
// inside tmux, asks tmux about the terminal of its client.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace outputs {

enum class Output { sixel, kitty, iterm, symbols };

// The names that --output takes: "sixel", "kitty", "iterm", "symbols".
std::optional<Output> output_named(std::string_view name);

// The environment variables that say something about the terminal.
struct Environment {
    std::string term;          // TERM
    std::string term_program;  // TERM_PROGRAM: "iTerm.app" in iTerm2
    std::string lc_terminal;   // LC_TERMINAL: "iTerm2", also through ssh
    std::string colorterm;     // COLORTERM: "truecolor" or "24bit" with 24-bit colour
    bool tmux = false;         // TMUX is set
    // Inside tmux: the features of its client's terminal, as tmux
    // display-message gives #{client_termfeatures} ("256,bpaste,...,sixel").
    std::string tmux_features;
};

// The environment of this process; inside tmux, with the features that tmux
// gives, or none when tmux cannot be asked.
Environment environment_of_process();

// What the terminal answered to `queries(...)`, as read.
struct Answers {
    bool terminal = false;  // standard output is a terminal
    bool asked = false;     // the queries went to it, and its answers could be read
    bool answered = false;  // its device attributes came back in time
    std::string bytes;
};

// The queries in one text: the kitty graphics query (not on the Linux
// console, which would print it, nor inside tmux or GNU screen, which would
// take it for a title), the size of a character cell in pixels, then the
// primary device attributes, which every terminal answers, last.
std::string queries(const Environment& environment);

// Writes the queries to `tty`, which must be in non-canonical mode, and
// reads until the device attributes come back, for at most `milliseconds`.
Answers ask(int tty, const Environment& environment, int milliseconds);

// The cell size in pixels from the answer to CSI 16 t (CSI 6 ; height ;
// width t); false when there is none.
bool cell_size_of(const Answers& answers, int& width, int& height);

// The first line of the watch is "tubeshow-watch: " and `why`, which fits
// in 80 columns: it stands on the window's last row during the show.
inline constexpr std::size_t longest_why = 79 - std::string_view("tubeshow-watch: ").size();
struct Choice {
    Output output;
    std::string why;  // what is shown and why, at most longest_why characters
};

// What to show in the terminal that gave `answers`: sixel images where its
// device attributes have a 4, else kitty images where it answers the kitty
// graphics query, else iTerm2 images in iTerm2, else colour symbols. Sixel
// comes first where a terminal has more: a frame of the show is some 20 KB
// in sixel, and 2 MB in the other two, which carry every pixel. Inside tmux
// the answers are tmux's, and a tmux with sixel (3.4 and later) shows its
// placeholder in a client's terminal without: sixel there only where its
// client's features list sixel as well.
Choice choose(const Answers& answers, const Environment& environment);

// The colours symbols are drawn with: 24-bit where COLORTERM says the
// terminal has it, or inside tmux where its client's features have RGB.
enum class Colours { direct, palette_256, palette_16 };
Colours colours_of(const Environment& environment);

}  // namespace outputs
