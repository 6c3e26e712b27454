#include "harness.hpp"

#include "sandbox.hpp"

#include <csignal>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace harness {

Picture read_ppm(FILE* in)
{
    Picture picture;
    int maximum = 0;
    if (in == nullptr || fscanf(in, " P6 %d %d %d", &picture.width, &picture.height, &maximum) != 3 || fgetc(in) == EOF)
        return {};
    picture.bytes.resize(3 * static_cast<std::size_t>(picture.width) * picture.height);
    if (fread(picture.bytes.data(), 1, picture.bytes.size(), in) != picture.bytes.size())
        return {};
    return picture;
}

// 80 columns and 24 rows of the 10x20 font (xfonts-base), the VT340's own
// text cells, which make a text area of 800x480 that holds the whole
// graphics screen. Plain text is in the VT340's text colour, colour-map
// entry 7: a grey of 46 %, as measured on a VT340+ reset to its factory
// settings (hackerb9/vt340test, colormap/colormap.md; the manual gives
// 53 %). ReGIS text in Spleen 6x12, a face drawn on a grid of 6 by 12 dots:
// xterm renders a glyph to fit the text's unit cell, where this face's dots
// come out as blocks, as the VT340's magnified character cells do (nearer to
// them than Terminus Bold, used before, or DotGothic16 and IBM 3270, also
// tried).
std::vector<std::string> vt340_args()
{
    return {"-ti",       "vt340",
            "-xrm",      "*regisScreenSize: 800x480",
            "-xrm",      "*regisDefaultFont: Spleen 6x12",
            "-fn",       "10x20",
            "-geometry", "80x24+0+0",
            "-bg",       "black",
            "-fg",       "rgb:75/75/75",
            "-title",    "tubeshow",
            "-hold"};
}

pid_t fork_child()
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0 && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent))
        _exit(125);
    return pid;
}

bool Xvfb::start()
{
    // Xvfb picks a free display and writes its number to the pipe.
    int numbers[2];
    if (pipe(numbers) != 0)
        return false;
    server.pid = fork_child();
    if (server.pid == 0) {
        close(numbers[0]);
        dup2(numbers[1], STDOUT_FILENO);
        test::exec(XVFB_SCRIPT, {});
    }
    close(numbers[1]);
    // Xvfb writes the number and the line feed apart, and dies when the
    // line feed finds the pipe closed: read up to it.
    std::string number;
    char c = 0;
    while (read(numbers[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(numbers[0]);
    if (c != '\n')
        return false;
    display = ":" + number;
    return true;
}

Picture Xvfb::capture() const
{
    const std::string command = "xwd -display " + display + " -root -silent | xwdtopnm 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    Picture picture = read_ppm(pipe);
    if (pipe != nullptr)
        pclose(pipe);
    return picture;
}

void Regis::SetUp()
{
    if (!fs::exists(REGIS_XTERM))
        GTEST_SKIP() << REGIS_XTERM << " is not built: scripts/regis-xterm builds it";
    if (system("command -v Xvfb xwd xwdtopnm >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb, xwd or xwdtopnm is missing";
    std::string name = (std::filesystem::temp_directory_path() / "tubeshow-regis-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(name.data()));
    dir = name;

    ASSERT_TRUE(xvfb.start()) << "Xvfb did not start";
}

void Regis::TearDown()
{
    if (!dir.empty())
        fs::remove_all(dir);
}

Picture Regis::capture() const
{
    Picture picture = xvfb.capture();
    if (picture.width == 0)
        ADD_FAILURE() << "cannot capture the screen of " << xvfb.display;
    return picture;
}

bool wait_for(const std::string& path, std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!fs::exists(path) && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
    return fs::exists(path);
}

Picture Regis::shown(const std::string& bytes, const std::string& name) const
{
    const std::string file = dir + "/" + name;
    const std::string sent = file + ".sent";
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        ADD_FAILURE() << "cannot write " << file;
        return {};
    }
    std::vector<std::string> arguments = vt340_args();
    // xterm answers the device status request, ESC [ 5 n, with the 4 bytes
    // ESC [ 0 n once it has taken everything before it. The text cursor is
    // hidden first: how it stands when the picture is taken (drawn or not,
    // filled or hollow) is xterm's timing, not the bytes'. Once, 200 pixels,
    // one 10x20 cell's worth, differed between two runs of the same show.
    const std::string script =
        R"(stty raw -echo; printf '\033[?25l'; cat "$0"; printf '\033[5n'; head -c 4 >/dev/null; touch "$1")";
    arguments.insert(arguments.end(), {"-e", "sh", "-c", script, file, sent});
    Child xterm;
    xterm.pid = fork_child();
    if (xterm.pid == 0) {
        setenv("DISPLAY", xvfb.display.c_str(), 1);
        test::exec(REGIS_XTERM, arguments);
    }
    if (!wait_for(sent, std::chrono::seconds(30))) {
        ADD_FAILURE() << name << " did not reach xterm";
        return {};
    }
    Picture before = capture();
    for (const auto deadline = Clock::now() + std::chrono::seconds(60); Clock::now() < deadline;) {
        std::this_thread::sleep_for(milliseconds(500));
        Picture now = capture();
        if (now.bytes == before.bytes)
            return now;
        before = std::move(now);
    }
    ADD_FAILURE() << "xterm did not settle on a picture of " << name;
    return before;
}

}  // namespace harness
