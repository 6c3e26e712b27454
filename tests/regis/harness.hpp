// The ReGIS xterm (scripts/regis-xterm) under Xvfb, as the picture tests
// start it and read its screen: shared by the tests that compare what it
// draws.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <vector>

namespace harness {

struct Rgb {
    int r, g, b;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bytes;
    Rgb at(int x, int y) const
    {
        const std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
        return {bytes[i], bytes[i + 1], bytes[i + 2]};
    }
};

// A binary PPM (P6, 8 bits) from `in`; an empty picture when there is none.
Picture read_ppm(FILE* in);

// How the ReGIS xterm is opened as a VT340: its command-line arguments.
std::vector<std::string> vt340_args();

// Where that window, at the top-left corner of the display, shows the
// 800x480 ReGIS screen: inside its 3-pixel border, as
// Regis.TitleScreenAndLastPicture measures it.
struct Area {
    int left, top, width, height;
    int x(double regis_x) const { return left + static_cast<int>(regis_x * width / 800.0); }
    int y(double regis_y) const { return top + static_cast<int>(regis_y * height / 480.0); }
};
inline constexpr Area graphics_area{3, 3, 800, 480};

// fork(), with the child killed should this test's process die first (a
// timeout, an interrupted run), so that no Xvfb or xterm outlives it.
pid_t fork_child();

// A child process, killed at the end of the test.
struct Child {
    pid_t pid = -1;
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The named colours as an X terminal paints them, loosely.
inline bool white(Rgb c)
{
    return std::min({c.r, c.g, c.b}) > 150 && std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) < 60;
}
inline bool black(Rgb c)
{
    return std::max({c.r, c.g, c.b}) < 40;
}
inline bool yellow(Rgb c)
{
    return c.r > 150 && c.g > 150 && c.b < 110;
}
inline bool blue(Rgb c)
{
    return c.b > 150 && c.r < 120 && c.g < 120;
}
inline bool green(Rgb c)
{
    return c.g > 150 && c.r < 120 && c.b < 120;
}
inline bool magenta(Rgb c)
{
    return c.r > 150 && c.b > 150 && c.g < 120;
}

// An Xvfb of the caller's own, on a free display (scripts/xvfb), ended with it.
struct Xvfb {
    // Starts it; false if it does not start.
    bool start();
    // Its whole screen; an empty picture if it cannot be read.
    Picture capture() const;

    std::string display;
    Child server;
};

// A test with an Xvfb of its own, on a free display, and a folder of its own.
class Regis : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The whole screen of the display.
    Picture capture() const;

    // The screen once `bytes` have gone to a fresh ReGIS xterm, opened as a
    // VT340, in one piece, and it has taken and drawn them: when it has
    // answered a status request sent after them, and two pictures half a
    // second apart are the same.
    Picture shown(const std::string& bytes, const std::string& name) const;

    std::string dir;
    Xvfb xvfb;
};

// Whether `path` exists, within `timeout`.
bool wait_for(const std::string& path, std::chrono::seconds timeout);

}  // namespace harness
