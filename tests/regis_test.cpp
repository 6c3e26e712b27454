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

#include "expected.hpp"
#include "regis/harness.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using harness::Area;
using harness::black;
using harness::blue;
using harness::Child;
using harness::fork_child;
using harness::green;
using harness::magenta;
using harness::Picture;
using harness::read_ppm;
using harness::Regis;
using harness::Rgb;
using harness::wait_for;
using harness::white;
using harness::yellow;
using std::chrono::milliseconds;
using test::exec;

namespace {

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

}  // namespace

TEST_F(Regis, TitleScreenAndLastPicture)
{
    const std::string started = dir + "/started";
    const std::string ended = dir + "/ended";
    // First a calibration of the test's own: the whole ReGIS screen in
    // colour-map entry 3. Then the show, from a second after that.
    const std::string script = R"(printf '\033P1pS(I3) S(E)\033\\'; sleep 1; touch )" + started + "; " +
                               TUBESHOW_BINARY + " /dev/tty; touch " + ended;
    Child xterm;
    xterm.pid = fork_child();
    if (xterm.pid == 0) {
        setenv("DISPLAY", xvfb.display.c_str(), 1);
        setenv("SHELL", "/bin/sh", 1);
        std::vector<std::string> arguments = harness::vt340_args();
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
    // The pictures are cut out of the window where the harness says.
    EXPECT_EQ(std::make_tuple(harness::graphics_area.width, harness::graphics_area.height, harness::graphics_area.left,
                              harness::graphics_area.top),
              std::make_tuple(area.width, area.height, area.left, area.top))
        << "harness::graphics_area";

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
}
