// tubeshow-watch as its users meet it, with the show's real pauses: in tmux
// (Debian 12's 3.3a without sixel, Debian 13's 3.5a with it) with a client
// attached whose terminal has no sixel, which must get colour symbols, the
// logo where it belongs, and its screen back after a key and on Ctrl-C; in a
// terminal with sixel, Debian's xterm under Xvfb, through scripts/watch, and
// in the middle of a replayed show with its pauses shortened; and
// docs/show.gif, which must be this show's recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "expected.hpp"
#include "line_model.hpp"
#include "pictures.hpp"
#include "player.hpp"
#include "regis/harness.hpp"
#include "sandbox.hpp"
#include "screen.hpp"
#include "steps.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

using harness::Child;
using harness::Rgb;

using harness::black;
using harness::blue;
using harness::white;
using harness::yellow;

// What a command prints on standard output.
std::string output_of(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    for (std::size_t n = 0; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

// A picture as the modelled terminal draws it: every byte of `steps` fed
// into a screen.
std::unique_ptr<vt340::Screen> picture_of(const play::Steps& steps)
{
    auto screen = std::make_unique<vt340::Screen>();
    vt340::feed(*screen, test::written_bytes(steps));
    return screen;
}

// The show's last picture: every byte of the show, as written out by hand in
// tests/expected.cpp.
std::unique_ptr<vt340::Screen> last_picture()
{
    return picture_of(test::expected_whole_show());
}

}  // namespace

// docs/show.gif, made by scripts/record (tubeshow-watch --gif): as long as the
// model takes to process the show's last byte, in frames of 50 ms of its
// clock, then the 3 s hold; no larger than 4 MiB; its last frame the show's
// last picture, pixel for pixel, in the colour map's colours.
TEST(Recording, IsThisShow)
{
    ASSERT_LE(fs::file_size(SHOW_GIF), std::uintmax_t{4} << 20) << "the recording is above 4 MiB";
    const test::Gif gif = test::read_gif(SHOW_GIF);
    ASSERT_EQ("", gif.fault);
    ASSERT_EQ(800, gif.width);
    ASSERT_EQ(480, gif.height);
    ASSERT_FALSE(gif.colours.empty());

    long centiseconds = 0;
    for (std::size_t i = 0; i < gif.images.size(); ++i) {
        const test::GifImage& image = gif.images[i];
        if (i + 1 < gif.images.size()) {
            EXPECT_EQ(0, image.centiseconds % 5) << "frame " << i << " is not a whole number of 50 ms ticks";
        }
        centiseconds += image.centiseconds;
        ASSERT_TRUE(image.colours.empty()) << "a frame in other colours";
    }
    const std::vector<std::uint8_t> picture = test::laid(gif, gif.images.size());
    const double modelled = play::model_show(test::expected_whole_show(), play::vt340_at_19200).processed.back();
    const double span = std::ceil(modelled * 20) / 20 + 3.0;
    EXPECT_NEAR(span, static_cast<double>(centiseconds) / 100, 0.051)
        << "the recording plays for another span than the model's show of " << modelled << " s and the hold";
    EXPECT_GE(gif.images.size(), std::size_t{10} * 20) << "the modelled strokes do not appear one after another";

    const auto screen = last_picture();
    const vt340::ColourMap colours = vt340::vt340_colour_map();
    for (std::size_t i = 0; i < 16 && i < gif.colours.size(); ++i)
        EXPECT_EQ(colours[i], gif.colours[i]) << "palette entry " << i;
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), screen->pixels.begin()))
        << "docs/show.gif's last frame is not the show's last picture: scripts/record makes it anew";
}

namespace {

// A character cell of a pane as tmux capture-pane -e gives it: the
// character and the colours it is drawn with.
struct Cell {
    std::string character;
    Rgb foreground{-1, -1, -1};  // -1: the terminal's default colour
    Rgb background{-1, -1, -1};
};

// The colours of the 256-colour palette: 16 system colours as xterm has
// them, the 6x6x6 cube and 24 greys.
Rgb palette(int i)
{
    static const Rgb system_colours[16] = {
        {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
        {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
        {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
    };
    if (i < 16)
        return system_colours[i];
    if (i < 232) {
        const int levels[6] = {0, 95, 135, 175, 215, 255};
        return {levels[(i - 16) / 36], levels[(i - 16) / 6 % 6], levels[(i - 16) % 6]};
    }
    const int grey = 8 + 10 * (i - 232);
    return {grey, grey, grey};
}

// Sets the colours of `cell` from the parameters of one SGR sequence.
void apply_sgr(const std::vector<int>& parameters, Cell& cell)
{
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const int p = parameters[i];
        Rgb* target = p == 38 ? &cell.foreground : p == 48 ? &cell.background : nullptr;
        if (target != nullptr && i + 2 < parameters.size() && parameters[i + 1] == 5) {
            *target = palette(parameters[i + 2]);
            i += 2;
        } else if (target != nullptr && i + 4 < parameters.size() && parameters[i + 1] == 2) {
            *target = {parameters[i + 2], parameters[i + 3], parameters[i + 4]};
            i += 4;
        } else if (p == 0) {
            cell.foreground = cell.background = {-1, -1, -1};
        } else if (p == 39) {
            cell.foreground = {-1, -1, -1};
        } else if (p == 49) {
            cell.background = {-1, -1, -1};
        } else if (p >= 30 && p <= 37) {
            cell.foreground = palette(p - 30);
        } else if (p >= 40 && p <= 47) {
            cell.background = palette(p - 40);
        } else if (p >= 90 && p <= 97) {
            cell.foreground = palette(p - 90 + 8);
        } else if (p >= 100 && p <= 107) {
            cell.background = palette(p - 100 + 8);
        }
    }
}

// The cells of what tmux capture-pane -p -e -N printed (-N: with the spaces
// at the ends of the lines): its SGR sequences
// read, UTF-8 characters taken whole. Reverse video (7) is applied to the
// cells drawn with it.
std::vector<std::vector<Cell>> cells_of(const std::string& captured)
{
    std::vector<std::vector<Cell>> rows(1);
    Cell pen;
    bool reverse = false;
    for (std::size_t i = 0; i < captured.size();) {
        const auto byte = static_cast<unsigned char>(captured[i]);
        if (byte == 0x1b && i + 1 < captured.size() && captured[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < captured.size() &&
                   (std::isdigit(static_cast<unsigned char>(captured[end])) != 0 || captured[end] == ';'))
                ++end;
            std::vector<int> parameters;
            std::string number;
            for (std::size_t j = i + 2; j <= end && j < captured.size(); ++j) {
                if (j < end && captured[j] != ';') {
                    number += captured[j];
                } else {
                    parameters.push_back(number.empty() ? 0 : std::stoi(number));
                    number.clear();
                }
            }
            if (end < captured.size() && captured[end] == 'm') {
                apply_sgr(parameters, pen);
                for (const int p : parameters)
                    reverse = p == 7 ? true : p == 27 || p == 0 ? false : reverse;
            }
            i = end + 1;
            continue;
        }
        if (byte == '\n') {
            rows.emplace_back();
            ++i;
            continue;
        }
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
        Cell cell = pen;
        cell.character = captured.substr(i, length);
        if (reverse)
            std::swap(cell.foreground, cell.background);
        rows.back().push_back(cell);
        i += length;
    }
    return rows;
}

// The colours a cell shows: the background of a space, the foreground of a
// full block, both for any other symbol; the default colours are black.
std::vector<Rgb> colours_shown(const Cell& cell)
{
    const Rgb black_colour{0, 0, 0};
    const Rgb foreground = cell.foreground.r < 0 ? black_colour : cell.foreground;
    const Rgb background = cell.background.r < 0 ? black_colour : cell.background;
    if (cell.character == " ")
        return {background};
    if (cell.character == "\u2588")
        return {foreground};
    return {foreground, background};
}

// A tmux server of the test's own, with no status line; its pane commands
// run through /bin/sh whatever the user's login shell. Ended with the test.
struct Tmux {
    std::string name = "tubeshow-watch-test-" + std::to_string(getpid());
    std::string config = (fs::temp_directory_path() / (name + ".conf")).string();
    std::string command = "tmux -L " + name + " -f " + config + " ";
    Tmux() { std::ofstream(config) << "set -g default-shell /bin/sh\nset -g status off\n"; }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;
    ~Tmux()
    {
        output_of(command + "kill-server 2>/dev/null");
        fs::remove(config);
    }
};

// A client of the test's tmux, attached from a pseudo-terminal of 120x40 that
// answers none of tmux's queries: a terminal without sixel. What tmux sends
// it is read and dropped.
struct Client {
    Child tmux;
    int terminal = -1;
    std::atomic<bool> done{false};
    std::thread reader;
    explicit Client(const Tmux& server)
    {
        winsize size{40, 120, 0, 0};
        tmux.pid = forkpty(&terminal, nullptr, nullptr, &size);
        if (tmux.pid == 0) {
            setenv("TERM", "xterm-256color", 1);
            execlp("tmux", "tmux", "-L", server.name.c_str(), "-f", server.config.c_str(), "attach", nullptr);
            _exit(126);
        }
        reader = std::thread([this] {
            char buffer[4096];
            pollfd in{terminal, POLLIN, 0};
            while (!done && poll(&in, 1, 100) >= 0)
                if ((in.revents & POLLIN) != 0 && read(terminal, buffer, sizeof buffer) <= 0)
                    break;
        });
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client()
    {
        done = true;
        reader.join();
        close(terminal);
    }
};

// tubeshow-watch in a pane of 120x40 once a client is attached, and then how
// it ended; false when tmux is missing. The shell ignores Ctrl-C, so that it
// lives to say so (a shell that Ctrl-C ends with its command, dash or bash,
// would not); tubeshow-watch catches it anew.
bool start_watch_in(const Tmux& tmux)
{
    const std::string watch =
        "trap \"\" INT; until tmux list-clients -F x | grep -q x; do sleep 0.1; done; " TUBESHOW_WATCH
        "; echo \"watch ended with $?\"; sleep 300";
    return system((tmux.command + "new-session -d -x 120 -y 40 '" + watch + "'").c_str()) == 0;
}

// The pane's screen once it shows `text`, or after `timeout` without it.
std::string pane_showing(const Tmux& tmux, const std::string& text, seconds timeout, const std::string& options = "-p")
{
    const auto deadline = Clock::now() + timeout;
    std::string screen = output_of(tmux.command + "capture-pane " + options);
    while (screen.find(text) == std::string::npos && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(200));
        screen = output_of(tmux.command + "capture-pane " + options);
    }
    return screen;
}

std::string pane(const Tmux& tmux, const std::string& format)
{
    return output_of(tmux.command + "display-message -p '" + format + "'");
}

// Whether the pane is on the alternate screen, and whether its cursor shows.
std::string pane_state(const Tmux& tmux)
{
    return pane(tmux, "alternate screen #{alternate_on}, cursor #{cursor_flag}");
}

// What tubeshow-watch says of tmux: 3.4 and later have sixel.
std::string expected_choice()
{
    const std::string version = output_of("tmux -V");
    int major = 0;
    int minor = 0;
    if (std::sscanf(version.c_str(), "tmux %d.%d", &major, &minor) == 2 && (major > 3 || (major == 3 && minor >= 4)))
        return "tubeshow-watch: colour symbols: tmux has sixel, its client's terminal has not";
    return "tubeshow-watch: colour symbols: tmux has no sixel";
}

bool have_tmux()
{
    return fs::exists(TUBESHOW_WATCH) && system("command -v tmux >/dev/null") == 0;
}

}  // namespace

// In tmux, which shows no images in a client without sixel: colour symbols.
// The last picture's logo must stand in the pane, in its white, yellow and
// blue, where the logo is on the screen, with the watch's first line on the
// pane's last row during the show; the pane must come back after a key, with
// the first line on it and nothing of the watch's queries in its title.
TEST(Watch, InTmuxTheLogoStandsInColourSymbols)
{
    if (!have_tmux())
        GTEST_SKIP() << TUBESHOW_WATCH << " or tmux is missing";
    const Tmux tmux;
    ASSERT_TRUE(start_watch_in(tmux));
    const Client client(tmux);

    const std::string last_row = pane_showing(tmux, expected_choice(), seconds(60), "-p -S 39 -E 39");
    EXPECT_NE(std::string::npos, last_row.find(expected_choice()))
        << "not on the last row during the show: " << last_row;
    // The show takes some 40 s at the modelled line's pace.
    std::string screen = pane_showing(tmux, "the show is over", seconds(120), "-p -e -N");
    ASSERT_NE(std::string::npos, screen.find("tubeshow-watch: the show is over; press a key to leave")) << screen;
    EXPECT_EQ("alternate screen 1, cursor 0\n", pane_state(tmux));
    EXPECT_EQ(std::string::npos, screen.find("SIXEL")) << "tmux's placeholder for an image";

    // The picture fills the pane's width, 120 columns, and in cells twice as
    // high as wide 36 rows, from the top-left corner.
    const std::vector<std::vector<Cell>> cells = cells_of(screen);
    const auto region = [&](int x0, int y0, int x1, int y1) {
        std::vector<Rgb> colours;
        for (int row = y0 * 36 / 480; row <= (y1 - 1) * 36 / 480 && row < static_cast<int>(cells.size()); ++row)
            for (int column = x0 * 120 / 800;
                 column <= (x1 - 1) * 120 / 800 && column < static_cast<int>(cells[row].size()); ++column)
                for (const Rgb c : colours_shown(cells[row][column]))
                    colours.push_back(c);
        return colours;
    };
    const auto has = [](const std::vector<Rgb>& colours, bool (*colour)(Rgb)) {
        return std::ranges::any_of(colours, colour);
    };
    // The logo: the white rectangle from (112, 37) to (212, 142), with the
    // yellow band and triangle and the blue shapes inside it.
    const std::vector<Rgb> logo = region(112, 37, 212, 142);
    EXPECT_TRUE(has(logo, white)) << "no white in the logo's cells";
    EXPECT_TRUE(has(logo, yellow)) << "no yellow in the logo's cells";
    EXPECT_TRUE(has(logo, blue)) << "no blue in the logo's cells";
    EXPECT_TRUE(has(region(170, 45, 200, 60), yellow)) << "the yellow band is not yellow";
    EXPECT_TRUE(has(region(128, 62, 138, 78), blue)) << "the blue disc is not blue";
    const std::vector<Rgb> empty = region(300, 40, 780, 240);
    EXPECT_FALSE(empty.empty());
    EXPECT_TRUE(std::ranges::all_of(empty, black)) << "the background right of the logo is not black";

    // A key ends the watch: the pane's own screen again, with the first line
    // and the cursor.
    ASSERT_EQ(0, system((tmux.command + "send-keys x").c_str()));
    screen = pane_showing(tmux, "watch ended with", seconds(20), "-p -J");
    EXPECT_NE(std::string::npos, screen.find("watch ended with 0")) << screen;
    EXPECT_NE(std::string::npos, screen.find(expected_choice())) << screen;
    EXPECT_EQ("alternate screen 0, cursor 1\n", pane_state(tmux));
    // Nothing of the queries stands in the pane's title or on its screen
    // (tmux takes an APC string, the kitty graphics query, for a title).
    const std::string title = pane(tmux, "#{pane_title}");
    EXPECT_EQ(std::string::npos, title.find("Gi=")) << title;
    EXPECT_EQ(std::string::npos, screen.find("Gi=")) << screen;
    EXPECT_EQ(std::string::npos, screen.find("[16t")) << screen;
}

// Ctrl-C in the middle of the show ends the watch at once, as the signal
// ends a command, and gives the pane's screen and cursor back.
TEST(Watch, InTmuxCtrlCGivesTheScreenBack)
{
    if (!have_tmux())
        GTEST_SKIP() << TUBESHOW_WATCH << " or tmux is missing";
    const Tmux tmux;
    ASSERT_TRUE(start_watch_in(tmux));
    const Client client(tmux);
    const auto deadline = Clock::now() + seconds(60);
    while (pane_state(tmux) != "alternate screen 1, cursor 0\n" && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(200));
    ASSERT_EQ("alternate screen 1, cursor 0\n", pane_state(tmux));
    std::this_thread::sleep_for(seconds(3));

    const auto interrupted = Clock::now();
    ASSERT_EQ(0, system((tmux.command + "send-keys C-c").c_str()));
    const std::string screen = pane_showing(tmux, "watch ended with", seconds(20));
    EXPECT_NE(std::string::npos, screen.find("watch ended with 130")) << screen;
    EXPECT_LT(Clock::now() - interrupted, seconds(5)) << "the watch took long to end";
    EXPECT_EQ("alternate screen 0, cursor 1\n", pane_state(tmux));
}

namespace {

// The colour a pixel shows, coarsely: black, a grey or white, or one of six
// hues. The sixel registers carry the VT340's colours in percent, which a
// terminal may round otherwise than the colour map does.
char kind_of(Rgb c)
{
    const int high = std::max({c.r, c.g, c.b});
    const int low = std::min({c.r, c.g, c.b});
    if (high < 40)
        return 'k';
    if (high - low < 60)
        return 'w';
    const double r = c.r;
    const double g = c.g;
    const double b = c.b;
    const double span = high - low;
    double hue = high == c.r ? (g - b) / span : high == c.g ? 2 + (b - r) / span : 4 + (r - g) / span;
    hue = hue < 0 ? hue + 6 : hue;
    return "rygcbm"[static_cast<int>(std::lround(hue)) % 6];
}

// Of the pixels that are lit, not black, in the screen's 800x480 or in
// `captured` from (left, top), the share that show the same kind of colour
// in both; 1 where neither has any. The show's pictures are mostly black: a
// share of all the pixels would pass a picture with half of its lines
// missing, or one that the watch is still drawing.
double agreement(const harness::Picture& captured, const vt340::Screen& screen, int left, int top)
{
    if (captured.width < left + 800 || captured.height < top + 480)
        return 0;
    long lit = 0;
    long same = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 800; ++x) {
            const vt340::Rgb c = screen.colours[screen.pixels[static_cast<std::size_t>(y) * 800 + x]];
            const char drawn = kind_of({c.r, c.g, c.b});
            const char shown = kind_of(captured.at(left + x, top + y));
            if (drawn == 'k' && shown == 'k')
                continue;
            ++lit;
            same += drawn == shown ? 1 : 0;
        }
    return lit == 0 ? 1.0 : static_cast<double>(same) / static_cast<double>(lit);
}

bool have_sixel_xterm()
{
    return fs::exists("/usr/bin/xterm") && fs::exists(TUBESHOW_WATCH) &&
           system("command -v Xvfb xwd xwdtopnm >/dev/null") == 0;
}

// A terminal that shows sixel: Debian's own xterm as a VT340, 134x40 cells
// of 6x13, at the corner of an Xvfb of its own, running a command that
// does not see the display. Both are ended with it.
struct SixelXterm {
    harness::Xvfb xvfb;
    Child xterm;
    // False when Xvfb does not start.
    bool start(const std::vector<std::string>& command)
    {
        if (!xvfb.start())
            return false;
        xterm.pid = harness::fork_child();
        if (xterm.pid == 0) {
            setenv("DISPLAY", xvfb.display.c_str(), 1);
            std::vector<std::string> arguments{"-ti", "vt340", "-geometry", "134x40+0+0", "-bg", "black",
                                               "-fg", "white", "-e",        "env",        "-u",  "DISPLAY"};
            arguments.insert(arguments.end(), command.begin(), command.end());
            test::exec("/usr/bin/xterm", arguments);
        }
        return true;
    }
};

// `picture` must come to stand in the xterm's window within `timeout`, 1:1
// from the corner of its text area, inside the window's border of 1 pixel
// and xterm's inner border of 2; and again after an expose, which makes
// xterm draw its graphics anew from what it kept of them: all of the
// picture, not the last few images of it.
void expect_whole_after_expose(const SixelXterm& xterm, const vt340::Screen& picture, seconds timeout)
{
    double best = 0;
    for (const auto deadline = Clock::now() + timeout; best < 0.99 && Clock::now() < deadline;) {
        std::this_thread::sleep_for(seconds(1));
        best = std::max(best, agreement(xterm.xvfb.capture(), picture, 3, 3));
    }
    ASSERT_GE(best, 0.99) << "the picture never stood in the sixel xterm; at best " << best
                          << " of the lit pixels agreed";
    ASSERT_EQ(0, system(("xrefresh -display " + xterm.xvfb.display).c_str())) << "xrefresh (x11-xserver-utils) failed";
    std::this_thread::sleep_for(seconds(1));
    const double again = agreement(xterm.xvfb.capture(), picture, 3, 3);
    EXPECT_GE(again, 0.99) << "the picture fell apart when it was drawn again: " << again
                           << " of the lit pixels agreed";
}

}  // namespace

// In a terminal that shows sixel, scripts/watch shows the show as sixel
// images: the last picture must stand whole in the window, before an expose
// and after it.
TEST(Watch, StreamsSixelToATerminalThatHasIt)
{
    if (!have_sixel_xterm())
        GTEST_SKIP() << "Debian's xterm, Xvfb, xwd, xwdtopnm or " << TUBESHOW_WATCH << " is missing";
    SixelXterm xterm;
    ASSERT_TRUE(xterm.start({WATCH_SCRIPT})) << "Xvfb did not start";
    expect_whole_after_expose(xterm, *last_picture(), seconds(120));
}

// In the middle of the show too, where the pictures before the last are
// still many and recent: the show up to its slide messages, five lines that
// slide in one below the other over bands of their own, the first long
// before the last, replayed from a steps file with its pauses a tenth as
// long and then one of ten minutes, so that the watch is still showing when
// the expose comes; the picture to stand whole is the one after those
// messages.
TEST(Watch, SixelPictureStandsWholeAfterAnExposeInTheMiddleOfTheShow)
{
    if (!have_sixel_xterm())
        GTEST_SKIP() << "Debian's xterm, Xvfb, xwd, xwdtopnm or " << TUBESHOW_WATCH << " is missing";
    play::Steps steps;
    const std::vector<test::Scene> show = test::expected_show();
    const auto messages = std::ranges::find(show, "slide_messages", &test::Scene::name);
    ASSERT_NE(show.end(), messages) << "the show has no slide messages";
    for (auto scene = show.begin(); scene != std::next(messages); ++scene)
        for (play::Step step : scene->events) {
            step.nanoseconds /= 10;
            steps.push_back(std::move(step));
        }
    steps.push_back(play::sleep_of(std::uint64_t{600} * 1'000'000'000));
    const test::TemporaryFolder folder;
    const std::string file = (folder.path / "to-the-slide-messages.steps").string();
    std::ofstream(file, std::ios::binary) << play::steps_text(steps);

    SixelXterm xterm;
    ASSERT_TRUE(xterm.start({TUBESHOW_WATCH, "--replay", file})) << "Xvfb did not start";
    expect_whole_after_expose(xterm, *picture_of(steps), seconds(60));
}
