// The show on a real ReGIS interpreter: the ReGIS xterm (scripts/regis-xterm)
// opened as a VT340 under Xvfb. The expected colours follow from the geometry of
// what the show draws, in ReGIS coordinates, mapped to pixels through the
// graphics area that the test measures first with a drawing of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "by_command.hpp"
#include "expected.hpp"
#include "line_model.hpp"
#include "regis/harness.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using harness::Child;
using harness::exec;
using harness::fork_child;
using harness::Picture;
using harness::read_ppm;
using harness::Regis;
using harness::Rgb;
using harness::toolbox;
using harness::wait_for;
using std::chrono::milliseconds;

namespace {

// The named colours as the emulator paints them, loosely.
bool white(Rgb c)
{
    return std::min({c.r, c.g, c.b}) > 150 && std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) < 60;
}
bool black(Rgb c)
{
    return std::max({c.r, c.g, c.b}) < 40;
}
bool yellow(Rgb c)
{
    return c.r > 150 && c.g > 150 && c.b < 110;
}
bool blue(Rgb c)
{
    return c.b > 150 && c.r < 120 && c.g < 120;
}
bool green(Rgb c)
{
    return c.g > 150 && c.r < 120 && c.b < 120;
}
bool magenta(Rgb c)
{
    return c.r > 150 && c.b > 150 && c.g < 120;
}

// Where the emulator puts the 800x480 ReGIS screen in the window.
struct Area {
    int left, top, width, height;
    int x(double regis_x) const { return left + static_cast<int>(regis_x * width / 800.0); }
    int y(double regis_y) const { return top + static_cast<int>(regis_y * height / 480.0); }
};

// Whether any pixel of the ReGIS rectangle [x0, x1) x [y0, y1) passes `test`.
bool any(const Picture& p, const Area& a, int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& test)
{
    for (int y = a.y(y0); y < a.y(y1); ++y)
        for (int x = a.x(x0); x < a.x(x1); ++x)
            if (test(p.at(x, y)))
                return true;
    return false;
}

// The leftmost column, in ReGIS units, with a pixel passing `test` in the rows given.
int first_column(const Picture& p, const Area& a, int y0, int y1, const std::function<bool(Rgb)>& test)
{
    for (int x = 0; x < 800; ++x)
        if (any(p, a, x, y0, x + 1, y1, test))
            return x;
    return 800;
}

}  // namespace

namespace {

// What is wrong with the show's last picture, one line a fault: the logo's
// colours at points inside its shapes, text in each credit line's band, and
// nothing below the last band.
std::vector<std::string> faults_of_final_picture(const Picture& p, const Area& area)
{
    std::vector<std::string> faults;
    struct Point {
        const char* what;
        int x, y;
        bool (*colour)(Rgb);
    };
    const Point logo[] = {
        {"white rectangle, right of the yellow triangle", 195, 100, white},
        {"white rectangle, between the blue triangles", 172, 138, white},
        {"yellow band", 185, 50, yellow},
        {"yellow triangle", 172, 100, yellow},
        {"blue disc and rectangle", 132, 70, blue},
        {"narrow blue rectangle", 117, 120, blue},
        {"left blue triangle", 128, 135, blue},
        {"background right of the logo", 400, 100, black},
        {"background below RISC-V", 300, 220, black},
        {"background beyond the question", 700, 20, black},
    };
    for (const Point& point : logo) {
        const Rgb c = p.at(area.x(point.x + 0.5), area.y(point.y + 0.5));
        if (!point.colour(c))
            faults.push_back(std::string(point.what) + " at (" + std::to_string(point.x) + ", " +
                             std::to_string(point.y) + ") is rgb(" + std::to_string(c.r) + ", " + std::to_string(c.g) +
                             ", " + std::to_string(c.b) + ")");
    }
    // Each credit line puts text pixels into its band, below the band's top 5.
    struct Line {
        int x, y;
    };
    const Line lines[] = {{10, 0}, {40, 260}, {74, 295}, {82, 330}, {40, 365}, {44, 400}, {190, 435}};
    for (const Line& line : lines)
        if (!any(p, area, line.x, line.y + 5, 800, line.y + 36, white))
            faults.push_back("no text in the band at y " + std::to_string(line.y));
    // Nothing below the last band, which ends at y 471.
    if (any(p, area, 0, 472, 800, 480, [](Rgb c) { return !black(c); }))
        faults.emplace_back("something below the last band");
    return faults;
}

void expect_final_picture(const Picture& p, const Area& area)
{
    for (const std::string& fault : faults_of_final_picture(p, area))
        ADD_FAILURE() << fault;
}

// docs/show.gif, made by scripts/record: the show frame by frame at its own
// pace, cut to the graphics area, then the last picture held for 3 s. Pillow
// reads it: the frames' durations added up, and the last frame.
struct Recording {
    long milliseconds = -1;
    Picture last;
};

bool can_read_recording()
{
    return system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0;
}

Recording read_recording()
{
    const std::string read = "/usr/bin/python3 -c '"
                             "import sys\n"
                             "from PIL import Image\n"
                             "gif = Image.open(sys.argv[1])\n"
                             "total = 0\n"
                             "for i in range(gif.n_frames):\n"
                             "    gif.seek(i)\n"
                             "    total += gif.info[\"duration\"]\n"
                             "last = gif.convert(\"RGB\")\n"
                             "sys.stdout.buffer.write(b\"%d\\n\" % total)\n"
                             "sys.stdout.buffer.write(b\"P6 %d %d 255\\n\" % last.size + last.tobytes())\n"
                             "' " SHOW_GIF;
    Recording recording;
    FILE* pipe = popen(read.c_str(), "r");
    if (pipe == nullptr)
        return recording;
    if (fscanf(pipe, "%ld", &recording.milliseconds) != 1)
        recording.milliseconds = -1;
    recording.last = read_ppm(pipe);
    pclose(pipe);
    return recording;
}

// How many pixels of the graphics area of `screen` differ from `picture`.
long differing_pixels(const Picture& screen, const Area& area, const Picture& picture)
{
    long differing = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const Rgb a = screen.at(area.left + x, area.top + y);
            const Rgb b = picture.at(x, y);
            differing += a.r != b.r || a.g != b.g || a.b != b.b ? 1 : 0;
        }
    return differing;
}

}  // namespace

TEST_F(Regis, TitleScreenAndLastPicture)
{
    const std::string started = dir + "/started";
    const std::string ended = dir + "/ended";
    // First a calibration of the test's own: the whole ReGIS screen in
    // colour-map entry 3. Then the show, from a second after that.
    const std::string script = R"(printf '\033P1pS(I3) S(E)\033\\'; sleep 1; touch )" + started + "; " +
                               TUBESHOW_BINARY + " /dev/tty; touch " + ended;
    const std::vector<std::string> vt340 = toolbox("vt340_args");
    ASSERT_FALSE(vt340.empty()) << "no vt340_args in " TOOLBOX;
    const std::vector<std::string> graphics = toolbox("graphics_area");
    ASSERT_EQ(4u, graphics.size()) << "graphics_area in " TOOLBOX;
    Child xterm;
    xterm.pid = fork_child();
    if (xterm.pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SHELL", "/bin/sh", 1);
        std::vector<std::string> arguments = vt340;
        arguments.insert(arguments.end(), {"-e", "sh", "-c", script});
        exec(REGIS_XTERM, arguments);
    }

    // The calibration: the bounding box of the filled screen's colour.
    ASSERT_TRUE(wait_for(started, std::chrono::seconds(20))) << "the show did not start in xterm";
    const auto start = Clock::now();
    const Picture filled = capture();
    ASSERT_GT(filled.width, 0);
    const Rgb fill = filled.at(filled.width / 4, filled.height / 4);
    ASSERT_FALSE(black(fill) || white(fill)) << "the calibration fill is not on the screen";
    auto same = [&](Rgb c) { return c.r == fill.r && c.g == fill.g && c.b == fill.b; };
    Area area{filled.width, filled.height, 0, 0};
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < filled.height; ++y)
        for (int x = 0; x < filled.width; ++x)
            if (same(filled.at(x, y))) {
                area.left = std::min(area.left, x);
                area.top = std::min(area.top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    area.width = right + 1 - area.left;
    area.height = bottom + 1 - area.top;
    // The window must hold the whole screen, at the VT340's proportions.
    EXPECT_NEAR(800.0 / 480.0, static_cast<double>(area.width) / area.height, 0.02)
        << area.width << "x" << area.height << " at " << area.left << "," << area.top;
    // The scripts cut the graphics screen out of the window where the toolbox says.
    EXPECT_EQ(graphics, (std::vector<std::string>{std::to_string(area.width), std::to_string(area.height),
                                                  std::to_string(area.left), std::to_string(area.top)}))
        << "graphics_area in " TOOLBOX;

    // 7 s into the show: both title screens, up from 6 s until the flashes at 8 s.
    {
        std::this_thread::sleep_until(start + std::chrono::seconds(7));
        const Picture p = capture();
        SCOPED_TRACE("title screens");
        // "How about a terminal with GFX?" in white from (10, 10); above the
        // second line, which starts at y 30. (Left of x 10 stands the text cursor.)
        EXPECT_TRUE(any(p, area, 10, 10, 800, 30, white));
        // "COLOR " in green from (10, 30), then "GRAPHICS?" in magenta after it.
        EXPECT_TRUE(any(p, area, 10, 30, 800, 80, green));
        EXPECT_TRUE(any(p, area, 10, 30, 800, 80, magenta));
        EXPECT_LT(first_column(p, area, 30, 80, green), first_column(p, area, 30, 80, magenta));
        // The first screen's erase took the calibration fill and the greeting lines.
        EXPECT_TRUE(black(p.at(area.x(400), area.y(300))));
        EXPECT_FALSE(any(p, area, 10, 90, 800, 480, [](Rgb c) { return !black(c); }));
    }

    // The last picture, a second after the program has written it all and ended
    // (at 37.6 s and a little), so that xterm has drawn it.
    ASSERT_TRUE(wait_for(ended, std::chrono::seconds(120))) << "the show did not end";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Picture p = capture();
    SCOPED_TRACE("logo and credits");
    expect_final_picture(p, area);
    // The recording's last frame is this picture, pixel for pixel: made with
    // the same xterm and settings, or it is out of date (scripts/record).
    if (can_read_recording()) {
        const Recording recording = read_recording();
        ASSERT_EQ(800, recording.last.width);
        ASSERT_EQ(480, recording.last.height);
        ASSERT_EQ(800, area.width);
        ASSERT_EQ(480, area.height);
        EXPECT_EQ(0, differing_pixels(p, area, recording.last)) << "docs/show.gif is not of this show's last picture";
    }
}

// The recording is this show as the model's VT340 on a 19200-baud line draws
// it: as long as the model takes to process its last byte, in frames of 50 ms
// (scripts/record), then the hold; and its last frame the show's last picture.
TEST(Recording, IsThisShow)
{
    if (!can_read_recording())
        GTEST_SKIP() << "Debian's python3-pil is not installed";
    const Recording recording = read_recording();
    const long milliseconds = recording.milliseconds;
    const Picture& last = recording.last;
    ASSERT_TRUE(milliseconds >= 0 && last.width > 0) << "cannot read " << SHOW_GIF;
    EXPECT_LE(fs::file_size(SHOW_GIF), std::uintmax_t{4} << 20) << "the recording is above 4 MiB";

    std::vector<transcript::Step> steps;
    for (const test::Event& event : test::expected_whole_show())
        steps.push_back({event.kind == test::Event::write ? transcript::Step::write : transcript::Step::sleep,
                         event.text, event.nanoseconds});
    // Recorded when the model had no driver between the program and the line.
    const double modelled = preview::model_show(steps, preview::vt340_at_19200_on_a_pty).processed.back();
    const double span = std::ceil(modelled * 20) / 20 + 3.0;
    EXPECT_NEAR(span, static_cast<double>(milliseconds) / 1000, 0.051)
        << "the recording plays for another span than the model's show of " << modelled << " s and the hold";
    ASSERT_EQ(800, last.width);
    ASSERT_EQ(480, last.height);
    SCOPED_TRACE("the recording's last frame");
    expect_final_picture(last, Area{0, 0, 800, 480});
}

namespace {

// `writes` as the line model forwards them to the ReGIS xterm when each write
// is processed at once: each drawing ended and resumed between its elements.
std::string by_command(const test::Events& writes)
{
    preview::Drawing drawing;
    std::string out;
    for (const test::Event& event : writes)
        if (event.kind == test::Event::write)
            preview::forward_by_command(drawing, event.text, out);
    return out;
}

// Every byte of `bytes` on its own, as the modelled terminal processes them
// at its pace.
std::string byte_by_byte(const std::string& bytes)
{
    preview::Drawing drawing;
    std::string out;
    for (const char c : bytes)
        preview::forward_by_command(drawing, std::string_view(&c, 1), out);
    return out;
}

long white_pixels(const Picture& p)
{
    long count = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            count += white(p.at(x, y)) ? 1 : 0;
    return count;
}

}  // namespace

// Broken command by command, each drawing ended after every element and
// resumed with ESC P 0 p, the whole show comes out the same, pixel for pixel:
// xterm keeps the position, the writing controls (temporary ones too), the
// text size, the current command and its open curve across the break.
TEST_F(Regis, CommandByCommandDrawsTheSamePicture)
{
    // Up to the ripple's 20th frame, whose closed curve xterm draws only at
    // its (E); and the whole show.
    test::Events to_ripple;
    for (const test::Scene& scene : test::expected_show()) {
        if (scene.name == std::string("ripple_sequence")) {
            std::size_t pauses = 0;
            for (const test::Event& event : scene.events) {
                if (event.kind == test::Event::pause && ++pauses == 20)
                    break;
                to_ripple.push_back(event);
            }
            break;
        }
        to_ripple += scene.events;
    }
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"up to the ripple's 20th frame", test::bytes_of(to_ripple)},
        {"the whole show", test::bytes_of(test::expected_whole_show())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::to_string(&c - cases);
        const Picture whole = shown(c.bytes, "whole-" + name);
        const Picture broken = shown(byte_by_byte(c.bytes), "broken-" + name);
        ASSERT_GT(whole.width, 0);
        ASSERT_EQ(whole.width, broken.width);
        EXPECT_EQ(0, differing_pixels(whole, Area{0, 0, whole.width, whole.height}, broken))
            << "broken command by command, it ends in another picture";
    }
}

// A frame of the figure caught after half of its writes: broken command by
// command, what came so far stands on the screen, part of the whole frame;
// in one drawing, xterm shows nothing of it until the drawing ends.
TEST_F(Regis, FigureCaughtMidWayIsPartlyDrawn)
{
    const test::Events frame = test::expected_figure_frame(164, 238);
    ASSERT_EQ(52u, frame.size());
    const test::Events half(frame.begin(), frame.begin() + 26);
    const Picture whole = shown(test::bytes_of(frame), "whole");
    const Picture part = shown(by_command(half), "part");
    const Picture held = shown(test::bytes_of(half), "held");
    ASSERT_GT(whole.width, 0);
    ASSERT_EQ(whole.width, part.width);
    const long drawn = white_pixels(part);
    EXPECT_GT(drawn, white_pixels(whole) / 4) << "too little of the frame is drawn";
    EXPECT_LT(drawn, white_pixels(whole) * 3 / 4) << "too much of the frame is drawn";
    long outside = 0;  // white in the part, not white in the whole frame
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x)
            outside += white(part.at(x, y)) && !white(whole.at(x, y)) ? 1 : 0;
    EXPECT_EQ(0, outside) << "the part drawn is not of the frame";
    EXPECT_EQ(0, white_pixels(held)) << "xterm drew an unfinished drawing";
}

// Without a display, in a terminal that shows sixel but not ReGIS (Debian's own
// xterm as a VT340), scripts/watch streams the show to it as pictures: the
// last one must stand in that xterm's window, 1:1 from the corner of its text
// area, where the ReGIS xterm has its graphics screen too.
TEST_F(Regis, WatchStreamsToASixelTerminal)
{
    if (!fs::exists("/usr/bin/xterm") || !fs::exists(GRAB_BINARY))
        GTEST_SKIP() << "Debian's xterm or " << GRAB_BINARY << " (built where libchafa-dev is installed) is missing";
    Child xterm;
    xterm.pid = fork_child();
    if (xterm.pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        execl("/usr/bin/xterm", "xterm", "-ti", "vt340", "-geometry", "134x40+0+0", "-bg", "black", "-fg", "white",
              "-e", "env", "-u", "DISPLAY", WATCH_SCRIPT, static_cast<char*>(nullptr));
        _exit(126);
    }
    // The show takes 37.6 s and a little; the script builds nothing new first.
    const std::vector<std::string> graphics = toolbox("graphics_area");
    ASSERT_EQ(4u, graphics.size()) << "graphics_area in " TOOLBOX;
    const Area area{std::stoi(graphics[2]), std::stoi(graphics[3]), std::stoi(graphics[0]), std::stoi(graphics[1])};
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    std::vector<std::string> faults{"no picture yet"};
    while (!faults.empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        faults = faults_of_final_picture(capture(), area);
    }
    EXPECT_EQ(std::vector<std::string>{}, faults) << "the last picture never stood in the sixel xterm";
}

namespace {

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

// A tmux server of the test's own, ended with the test.
struct Tmux {
    std::string command = "tmux -L tubeshow-regis-" + std::to_string(getpid()) + " ";
    Tmux() = default;
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;
    ~Tmux() { output_of(command + "kill-server 2>/dev/null"); }
};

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

// scripts/watch without a display in a tmux pane of 120x40, which says how
// the watch ended; false when something it needs is missing.
bool start_watch_in(const Tmux& tmux)
{
    const std::string start = tmux.command + "new-session -d -x 120 -y 40 'env -u DISPLAY " WATCH_SCRIPT
                                             "; echo \"watch ended with $?\"; sleep 300'";
    return system(start.c_str()) == 0;
}

// The pane's screen once it shows `text`, or after `timeout` without it.
std::string pane_showing(const Tmux& tmux, const std::string& text, std::chrono::seconds timeout,
                         const std::string& options = "-p")
{
    const auto deadline = Clock::now() + timeout;
    std::string screen = output_of(tmux.command + "capture-pane " + options);
    while (screen.find(text) == std::string::npos && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        screen = output_of(tmux.command + "capture-pane " + options);
    }
    return screen;
}

// Whether the pane is on the alternate screen, and whether its cursor shows.
std::string pane_state(const Tmux& tmux)
{
    return output_of(tmux.command + "display-message -p 'alternate screen #{alternate_on}, cursor #{cursor_flag}'");
}

}  // namespace

// Without a display, inside tmux, which shows no images: scripts/watch shows
// the show in colour symbols. The last picture's logo must stand in the
// pane, in its white, yellow and blue, where the logo is on the screen; the
// pane must come back after a key, with the watch's first line on it.
TEST(Watch, InTmuxTheLogoStandsInColourSymbols)
{
    if (!fs::exists(REGIS_XTERM) || !fs::exists(GRAB_BINARY) || system("command -v tmux >/dev/null") != 0)
        GTEST_SKIP() << REGIS_XTERM << ", " << GRAB_BINARY << " or tmux is missing";
    const Tmux tmux;
    ASSERT_TRUE(start_watch_in(tmux));

    // The show takes some 40 s at the modelled line's pace; the script builds
    // nothing new first.
    std::string screen = pane_showing(tmux, "watch: the show is over", std::chrono::seconds(120), "-p -e -N");
    ASSERT_NE(std::string::npos, screen.find("watch: the show is over")) << screen;
    EXPECT_EQ("alternate screen 1, cursor 0\n", pane_state(tmux));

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
        return std::any_of(colours.begin(), colours.end(), colour);
    };
    // The logo: the white rectangle from (112, 37) to (212, 142), with the
    // yellow band and triangle and the blue shapes inside it.
    const std::vector<Rgb> logo = region(112, 37, 212, 142);
    EXPECT_TRUE(has(logo, white)) << "no white in the logo's cells";
    EXPECT_TRUE(has(logo, yellow)) << "no yellow in the logo's cells";
    EXPECT_TRUE(has(logo, blue)) << "no blue in the logo's cells";
    // Inside the yellow band and in the blue disc; right of the logo, above
    // the credits, the background.
    EXPECT_TRUE(has(region(170, 45, 200, 60), yellow)) << "the yellow band is not yellow";
    EXPECT_TRUE(has(region(128, 62, 138, 78), blue)) << "the blue disc is not blue";
    const std::vector<Rgb> empty = region(300, 40, 780, 240);
    EXPECT_FALSE(empty.empty());
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), black)) << "the background right of the logo is not black";

    // A key ends the watch: the pane's own screen again, with the first line
    // and the cursor.
    ASSERT_EQ(0, system((tmux.command + "send-keys x").c_str()));
    screen = pane_showing(tmux, "watch ended with", std::chrono::seconds(20));
    EXPECT_NE(std::string::npos, screen.find("watch ended with 0")) << screen;
    EXPECT_NE(std::string::npos, screen.find("watch: colour symbols: tmux has no sixel")) << screen;
    EXPECT_EQ("alternate screen 0, cursor 1\n", pane_state(tmux));
}

// Ctrl-C in the middle of the show ends the watch at once, with the status
// of an interrupt, and gives the pane's screen and cursor back.
TEST(Watch, InTmuxCtrlCGivesTheScreenBack)
{
    if (!fs::exists(REGIS_XTERM) || !fs::exists(GRAB_BINARY) || system("command -v tmux >/dev/null") != 0)
        GTEST_SKIP() << REGIS_XTERM << ", " << GRAB_BINARY << " or tmux is missing";
    const Tmux tmux;
    ASSERT_TRUE(start_watch_in(tmux));
    // The first lines of the show, on the watch's alternate screen.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (pane_state(tmux) != "alternate screen 1, cursor 0\n" && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ("alternate screen 1, cursor 0\n", pane_state(tmux));
    std::this_thread::sleep_for(std::chrono::seconds(3));

    const auto interrupted = Clock::now();
    ASSERT_EQ(0, system((tmux.command + "send-keys C-c").c_str()));
    const std::string screen = pane_showing(tmux, "watch ended with", std::chrono::seconds(20));
    EXPECT_NE(std::string::npos, screen.find("watch ended with 130")) << screen;
    EXPECT_LT(Clock::now() - interrupted, std::chrono::seconds(5)) << "the watch took long to end";
    EXPECT_EQ("alternate screen 0, cursor 1\n", pane_state(tmux));
}
