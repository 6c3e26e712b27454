// The xterm as the check of our screen: the show drawn by the ReGIS xterm
// (scripts/regis-xterm) opened as a VT340 and by the screen in memory, picture
// by picture at every pause of the show, each the screen once all the writes
// before that pause have been drawn. They must agree in at least 99 % of the
// pixels of each picture's 800x480 graphics area. The xterm is 379, which
// scripts/regis-xterm builds from Debian 12's source on either release:
// xterm 398 sizes ReGIS text otherwise.
//
// They are compared through the colour map, not by colour: the VT340 shows
// text in the 46 % grey of entry 7, and its ReGIS graphics in the same entry;
// the ReGIS xterm paints its text in that grey too but graphics in entry 7 at
// the manual's 53 %. Each of the xterm's pixels is taken for the entry whose
// colour the xterm paints it in, learnt first from a drawing of the test's own.
//
// SCREEN_AGREEMENT_DUMP=DIR writes both pictures of each pause there as PPM.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "regis/harness.hpp"
#include "screen.hpp"
#include "support.hpp"
#include "transcript.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using harness::Picture;
using harness::Regis;
using harness::Rgb;

namespace {

constexpr int width = vt340::screen_width;
constexpr int height = vt340::screen_height;
constexpr long area = long{width} * height;

// What the show's device has received at one of its pauses, and when by the
// pauses' clock.
struct Pause {
    std::string bytes;  // since the pause before
    double seconds = 0;
};

std::vector<Pause> pauses_of(const play::Steps& steps)
{
    std::vector<Pause> pauses(1);
    double clock = 0;
    for (const play::Step& step : steps) {
        if (step.kind == play::Step::write) {
            pauses.back().bytes += step.bytes;
            continue;
        }
        clock += static_cast<double>(step.nanoseconds) / 1e9;
        pauses.back().seconds = clock - static_cast<double>(step.nanoseconds) / 1e9;
        pauses.push_back({});
    }
    pauses.back().seconds = clock;  // the last picture, after the last write
    return pauses;
}

// The xterm's colours for the colour-map entries: the text's, and ReGIS
// graphics', which may differ for the same entry.
struct Palette {
    std::vector<std::pair<Rgb, int>> colours;  // colour, entry
    int entry_of(Rgb c) const
    {
        for (const auto& [colour, entry] : colours)
            if (colour.r == c.r && colour.g == c.g && colour.b == c.b)
                return entry;
        return -1;  // a colour the xterm paints for no entry
    }
};

// The test's own drawing that shows each colour the xterm paints: text in
// the first row of cells, then the sixteen entries as bands below.
std::string calibration()
{
    std::string bytes = "\x1b[?25l################\r\n\x1bP1p";
    for (int entry = 0; entry < 16; ++entry)
        bytes += "W(I" + std::to_string(entry) + ")P[" + std::to_string(50 * entry) +
                 ",200]V(W(S1))(B)[+40,][,+40][-40,](E)";
    return bytes + "\x1b\\";
}

bool same(Rgb a, Rgb b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The screen's part of a picture of the whole display, where the window
// shows it.
Picture graphics_of(const Picture& whole)
{
    const int left = harness::graphics_area.left;
    const int top = harness::graphics_area.top;
    Picture p{width, height, std::vector<unsigned char>(3 * static_cast<std::size_t>(area))};
    for (int y = 0; y < height; ++y)
        std::copy_n(&whole.bytes[3 * (static_cast<std::size_t>(top + y) * whole.width + left)], 3 * width,
                    &p.bytes[3 * static_cast<std::size_t>(y) * width]);
    return p;
}

Palette palette_of(const Picture& p)
{
    Palette palette;
    // Text: the colour of the first cell's dots that are not the background.
    const Rgb background = p.at(5, 100);
    for (int y = 0; y < 20 && palette.colours.empty(); ++y)
        for (int x = 0; x < 10 && palette.colours.empty(); ++x)
            if (!same(p.at(x, y), background))
                palette.colours.emplace_back(p.at(x, y), 7);
    for (int entry = 0; entry < 16; ++entry)
        palette.colours.emplace_back(p.at(50 * entry + 20, 220), entry);
    return palette;
}

void dump(const std::string& path, const Picture& p)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6 " << p.width << " " << p.height << " 255\n";
    out.write(reinterpret_cast<const char*>(p.bytes.data()), static_cast<std::streamsize>(p.bytes.size()));
}

Picture picture_of(const vt340::Screen& screen)
{
    Picture p{width, height, std::vector<unsigned char>(3 * static_cast<std::size_t>(area))};
    for (std::size_t i = 0; i < screen.pixels.size(); ++i) {
        const vt340::Rgb c = screen.colours[screen.pixels[i]];
        p.bytes[3 * i] = c.r;
        p.bytes[3 * i + 1] = c.g;
        p.bytes[3 * i + 2] = c.b;
    }
    return p;
}

// How many pixels of the xterm's picture stand for another entry than ours.
long differing(const vt340::Screen& ours, const Picture& xterm, const Palette& palette)
{
    long count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            count += palette.entry_of(xterm.at(x, y)) != ours.pixels[static_cast<std::size_t>(y) * width + x] ? 1 : 0;
    return count;
}

struct Agreement {
    std::size_t picture;
    double seconds;
    long differing;
    double share() const { return 1.0 - static_cast<double>(differing) / area; }
};

// The worst and the mean of each scene's pictures, the scenes by the pause
// clock at which they start.
void print_by_scene(const std::vector<Agreement>& agreements)
{
    const struct {
        const char* name;
        double starts;
    } scenes[] = {
        {"intro_lines", 0},
        {"title_screens", 5},
        {"background_flashes", 8},
        {"slide_messages", 8.4},
        {"ripple_sequence", 25.4},
        {"fly_figure", 31.0},
        {"draw_logo, closing_credits", 35.1},
    };
    const std::size_t count = std::size(scenes);
    for (std::size_t s = 0; s < count; ++s) {
        const double ends = s + 1 < count ? scenes[s + 1].starts : 1e9;
        long pictures = 0;
        double sum = 0;
        double least = 1;
        for (const Agreement& a : agreements)
            if (a.seconds >= scenes[s].starts - 1e-9 && a.seconds < ends - 1e-9) {
                ++pictures;
                sum += a.share();
                least = std::min(least, a.share());
            }
        std::printf("  %-26s %3ld pictures, the worst %.3f %%, on average %.3f %%\n", scenes[s].name, pictures,
                    100 * least, pictures > 0 ? 100 * sum / static_cast<double>(pictures) : 0.0);
    }
}

}  // namespace

class XtermCheck : public Regis {
  protected:
    // One ReGIS xterm, opened as a VT340, that takes the files chunk0,
    // chunk1, ... of the test's folder in turn: after each it answers a
    // device status request, says so with a file shownN, and waits for the
    // test's capturedN.
    void start_xterm()
    {
        std::vector<std::string> arguments = harness::vt340_args();
        const std::string script = R"(stty raw -echo; printf '\033[?25l'; i=0;)"
                                   R"( while [ -e "$0/chunk$i" ]; do cat "$0/chunk$i"; printf '\033[5n';)"
                                   R"( head -c 4 >/dev/null; touch "$0/shown$i";)"
                                   R"( while [ ! -e "$0/captured$i" ]; do sleep 0.01; done; i=$((i+1)); done)";
        arguments.insert(arguments.end(), {"-e", "sh", "-c", script, dir});
        xterm.pid = harness::fork_child();
        if (xterm.pid == 0) {
            setenv("DISPLAY", xvfb.display.c_str(), 1);
            setenv("SHELL", "/bin/sh", 1);
            test::exec(REGIS_XTERM, arguments);
        }
    }

    // The display once it shows the same picture twice, 100 ms apart.
    Picture settled() const
    {
        Picture before = capture();
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Picture now = capture();
            if (now.bytes == before.bytes)
                return now;
            before = std::move(now);
        }
        ADD_FAILURE() << "the xterm did not settle on a picture";
        return before;
    }

    harness::Child xterm;
};

TEST_F(XtermCheck, ScreenAndXtermAgreeAtEveryPause)
{
    const Palette palette = palette_of(graphics_of(shown(calibration(), "calibration")));
    ASSERT_EQ(17u, palette.colours.size()) << "the calibration shows no text";

    const std::vector<Pause> pauses = pauses_of(transcript::show_steps(TUBESHOW_BINARY));
    ASSERT_GT(pauses.size(), 190u);
    for (std::size_t i = 0; i < pauses.size(); ++i)
        std::ofstream(dir + "/chunk" + std::to_string(i), std::ios::binary) << pauses[i].bytes;
    start_xterm();
    const char* dump_dir = std::getenv("SCREEN_AGREEMENT_DUMP");
    const auto started = Clock::now();

    auto screen = std::make_unique<vt340::Screen>();
    std::vector<Agreement> agreements;
    for (std::size_t i = 0; i < pauses.size(); ++i) {
        const std::string n = std::to_string(i);
        ASSERT_TRUE(harness::wait_for(dir + "/shown" + n, std::chrono::seconds(30))) << "picture " << i;
        const Picture xterm_picture = graphics_of(settled());
        std::ofstream(dir + "/captured" + n).flush();
        vt340::feed(*screen, pauses[i].bytes);
        agreements.push_back({i, pauses[i].seconds, differing(*screen, xterm_picture, palette)});
        if (dump_dir != nullptr) {
            dump(std::string(dump_dir) + "/xterm-" + n + ".ppm", xterm_picture);
            dump(std::string(dump_dir) + "/screen-" + n + ".ppm", picture_of(*screen));
        }
    }

    std::vector<Agreement> worst = agreements;
    std::ranges::sort(worst, [](const Agreement& a, const Agreement& b) { return a.differing > b.differing; });
    long total = 0;
    for (const Agreement& a : agreements)
        total += a.differing;
    std::printf("agreement with the ReGIS xterm: %zu pictures in %.0f s, %.3f %% of all their pixels\n",
                agreements.size(), std::chrono::duration<double>(Clock::now() - started).count(),
                100.0 * (1.0 - static_cast<double>(total) /
                                   (static_cast<double>(area) * static_cast<double>(agreements.size()))));
    for (std::size_t k = 0; k < std::min<std::size_t>(3, worst.size()); ++k)
        std::printf("  picture %3zu, at %5.1f s of pauses: %6ld pixels differ, %.3f %% agree\n", worst[k].picture,
                    worst[k].seconds, worst[k].differing, 100 * worst[k].share());
    print_by_scene(agreements);
    for (const Agreement& a : agreements)
        EXPECT_GE(a.share(), 0.99) << "picture " << a.picture << ", at " << a.seconds << " s: " << a.differing
                                   << " pixels differ from xterm 379's (scripts/regis-xterm's)";
}
