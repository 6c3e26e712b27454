// The frame grabber's parts: what it makes of the terminal's answers, how it
// asks over a real pseudo-terminal, and how it reads a screen kept as an XWD
// file, from files written here by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "grab_screen.hpp"
#include "grab_terminal.hpp"

namespace fs = std::filesystem;
using tools::Answers;
using tools::Environment;
using tools::Output;

namespace {

Answers answered(const std::string& bytes)
{
    return {true, true, true, bytes};
}

// How far asking the terminal got.
enum class Asked { not_a_terminal, could_not_ask, no_answer, answer };

Answers answers_of(Asked asked, const char* bytes)
{
    return {asked != Asked::not_a_terminal, asked == Asked::no_answer || asked == Asked::answer, asked == Asked::answer,
            bytes};
}

}  // namespace

TEST(GrabChoice, FollowsTheAnswers)
{
    const Environment plain{"xterm", "", "", "", false};
    const Environment tmux{"tmux-256color", "", "", "", true};
    const Environment console{"linux", "", "", "", false};
    const Environment iterm{"xterm-256color", "iTerm.app", "", "", false};
    const Environment iterm_over_ssh{"xterm-256color", "", "iTerm2", "", false};
    struct Case {
        const char* what;
        Asked asked;
        const char* bytes;  // the answers
        const Environment* environment;
        Output output;
        const char* why;  // a part of the first line
    };
    const Case cases[] = {
        {"xterm -ti vt340", Asked::answer, "\x1b[6;13;6t\x1b[?63;1;2;3;4;6;9;15;16;22;28;29c", &plain, Output::sixel,
         "sixel images: the terminal's device attributes have a 4"},
        {"4 as the first parameter", Asked::answer, "\x1b[?4;6c", &plain, Output::sixel, "have a 4"},
        {"4 as the last parameter", Asked::answer, "\x1b[?62;4c", &plain, Output::sixel, "have a 4"},
        {"xterm as a VT420", Asked::answer, "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", &plain, Output::symbols,
         "colour symbols: the terminal has no sixel (no 4 in its device attributes), kitty or iTerm2 images"},
        {"14 and 24 are no 4", Asked::answer, "\x1b[?64;14;24c", &plain, Output::symbols, "has no sixel"},
        {"tmux", Asked::answer, "\x1b[?1;2c", &tmux, Output::symbols, "colour symbols: tmux has no sixel"},
        {"the Linux console", Asked::answer, "\x1b[?6c", &console, Output::symbols, "has no sixel"},
        {"kitty", Asked::answer, "\x1b_Gi=31;OK\x1b\\\x1b[?62;c", &plain, Output::kitty,
         "kitty images: the terminal answers the kitty graphics query"},
        {"kitty images and sixel", Asked::answer, "\x1b_Gi=31;OK\x1b\\\x1b[?62;4c", &plain, Output::sixel,
         "sixel images"},
        {"a kitty error is no kitty", Asked::answer, "\x1b_Gi=31;EINVAL\x1b\\\x1b[?62;c", &plain, Output::symbols,
         "has no sixel"},
        {"iTerm2", Asked::answer, "\x1b[?62;c", &iterm, Output::iterm, "iTerm2 images: TERM_PROGRAM is iTerm.app"},
        {"iTerm2 through ssh", Asked::answer, "\x1b[?62;c", &iterm_over_ssh, Output::iterm, "LC_TERMINAL is iTerm2"},
        {"no answer", Asked::no_answer, "", &plain, Output::symbols,
         "colour symbols: the terminal did not answer the device attributes query in time"},
        {"a cut answer", Asked::no_answer, "\x1b[?63;1;2;4", &plain, Output::symbols, "did not answer"},
        {"a terminal that cannot be asked", Asked::could_not_ask, "", &plain, Output::symbols,
         "colour symbols: the terminal could not be asked"},
        {"not a terminal", Asked::not_a_terminal, "", &plain, Output::symbols,
         "colour symbols: standard output is not a terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tools::Choice choice = tools::choose(answers_of(c.asked, c.bytes), *c.environment);
        EXPECT_EQ(static_cast<int>(c.output), static_cast<int>(choice.output));
        EXPECT_NE(std::string::npos, choice.why.find(c.why)) << choice.why;
        if (c.output == Output::symbols) {
            EXPECT_NE(std::string::npos, choice.why.find("; xterm -ti vt340, kitty, iTerm2")) << choice.why;
        }
    }
}

TEST(GrabChoice, OutputNames)
{
    EXPECT_EQ(Output::sixel, tools::output_named("sixel"));
    EXPECT_EQ(Output::kitty, tools::output_named("kitty"));
    EXPECT_EQ(Output::iterm, tools::output_named("iterm"));
    EXPECT_EQ(Output::symbols, tools::output_named("symbols"));
    EXPECT_FALSE(tools::output_named("iterm2").has_value());
    EXPECT_FALSE(tools::output_named("").has_value());
}

TEST(GrabChoice, Colours)
{
    using tools::Colours;
    EXPECT_EQ(Colours::direct, tools::colours_of({"xterm", "", "", "truecolor", false}));
    EXPECT_EQ(Colours::direct, tools::colours_of({"tmux-256color", "", "", "24bit", true}));
    EXPECT_EQ(Colours::palette_16, tools::colours_of({"linux", "", "", "", false}));
    EXPECT_EQ(Colours::palette_256, tools::colours_of({"xterm", "", "", "", false}));
    EXPECT_EQ(Colours::palette_256, tools::colours_of({"screen", "", "", "", true}));
}

TEST(GrabTerminal, Queries)
{
    EXPECT_EQ(std::string("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[c"),
              tools::queries({"xterm", "", "", "", false}));
    // The Linux console would print the kitty query.
    EXPECT_EQ(std::string("\x1b[16t\x1b[c"), tools::queries({"linux", "", "", "", false}));
}

TEST(GrabTerminal, CellSize)
{
    int width = 0;
    int height = 0;
    EXPECT_TRUE(tools::cell_size_of(answered("\x1b[6;13;6t\x1b[?63;4c"), width, height));
    EXPECT_EQ(6, width);
    EXPECT_EQ(13, height);
    EXPECT_FALSE(tools::cell_size_of(answered("\x1b[?63;4c"), width, height));
    EXPECT_FALSE(tools::cell_size_of(answered("\x1b[6;13t"), width, height));
}

namespace {

// A pseudo-terminal: the grabber's side in non-canonical mode, as it sets it.
struct Pty {
    int terminal = -1;  // the far end, where the test answers
    int tty = -1;       // the grabber's side
    Pty()
    {
        if (openpty(&terminal, &tty, nullptr, nullptr, nullptr) != 0)
            return;
        termios raw{};
        tcgetattr(tty, &raw);
        cfmakeraw(&raw);
        tcsetattr(tty, TCSANOW, &raw);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty()
    {
        close(terminal);
        close(tty);
    }
};

std::string read_for(int fd, int milliseconds)
{
    std::string bytes;
    pollfd in{fd, POLLIN, 0};
    char buffer[256];
    while (poll(&in, 1, milliseconds) > 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace

// The answer comes in two pieces, the second 100 ms after the first; the
// queries arrive as one text.
TEST(GrabTerminal, AsksAndReadsTheAnswerInPieces)
{
    const Pty pty;
    ASSERT_GE(pty.tty, 0);
    std::string asked;
    std::thread terminal([&] {
        asked = read_for(pty.terminal, 200);
        const std::string first = "\x1b[6;13;6t\x1b[?63;1;";
        const std::string second = "4;6c";
        EXPECT_EQ(static_cast<ssize_t>(first.size()), write(pty.terminal, first.data(), first.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(static_cast<ssize_t>(second.size()), write(pty.terminal, second.data(), second.size()));
    });
    const Answers answers = tools::ask(pty.tty, {"xterm", "", "", "", false}, 2000);
    terminal.join();
    EXPECT_EQ(std::string("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[c"), asked);
    EXPECT_TRUE(answers.answered);
    EXPECT_EQ(std::string("\x1b[6;13;6t\x1b[?63;1;4;6c"), answers.bytes);
    EXPECT_EQ(Output::sixel, tools::choose(answers, {"xterm", "", "", "", false}).output);
}

// A terminal that keeps silent: ask gives up after the time given.
TEST(GrabTerminal, GivesUpOnASilentTerminal)
{
    const Pty pty;
    ASSERT_GE(pty.tty, 0);
    const auto start = std::chrono::steady_clock::now();
    const Answers answers = tools::ask(pty.tty, {"xterm", "", "", "", false}, 200);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(answers.terminal);
    EXPECT_TRUE(answers.asked);
    EXPECT_FALSE(answers.answered);
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

// A pseudo-terminal whose far end is closed takes no queries: nothing is
// asked, and nothing waited for.
TEST(GrabTerminal, CannotAskAClosedTerminal)
{
    Pty pty;
    ASSERT_GE(pty.tty, 0);
    close(pty.terminal);
    pty.terminal = -1;
    const auto start = std::chrono::steady_clock::now();
    const Answers answers = tools::ask(pty.tty, {"xterm", "", "", "", false}, 2000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(answers.asked);
    EXPECT_FALSE(answers.answered);
    EXPECT_NE(std::string::npos, tools::choose(answers, {}).why.find("could not be asked"));
}

TEST(GrabScreen, Area)
{
    tools::Area area;
    ASSERT_TRUE(tools::parse_area("800x480+3+3", area));
    EXPECT_EQ(800, area.width);
    EXPECT_EQ(480, area.height);
    EXPECT_EQ(3, area.left);
    EXPECT_EQ(3, area.top);
    for (const char* bad : {"800x480", "800x480+3", "0x480+3+3", "800x480+-3+3", "800x480+3+3x", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(tools::parse_area(bad, area));
    }
}

namespace {

void put_big_endian(std::string& file, std::uint32_t value)
{
    for (const int shift : {24, 16, 8, 0})
        file += static_cast<char>((value >> shift) & 0xffu);
}

// An XWD file of a screen of 4x3 pixels as Xvfb -fbdir keeps it: the header
// (25 fields and a name), two colour-map entries, then 32-bit pixels with
// the least significant byte first, red in bits 16 to 23. The pixel at (x,
// y) has red 10x + y, green 100 + y, blue 200 + x.
std::string xwd_file(std::uint32_t bits_per_pixel = 32, std::uint32_t red_mask = 0xff0000)
{
    const std::string name = "Xvfb main window";
    const std::uint32_t fields[25] = {
        static_cast<std::uint32_t>(100 + name.size() + 1),  // header_size
        7,                                                  // file_version
        2,                                                  // pixmap_format: Z pixmap
        24,                                                 // pixmap_depth
        4,                                                  // pixmap_width
        3,                                                  // pixmap_height
        0,                                                  // xoffset
        0,                                                  // byte_order: least significant byte first
        32,                                                 // bitmap_unit
        0,                                                  // bitmap_bit_order
        32,                                                 // bitmap_pad
        bits_per_pixel,
        20,  // bytes_per_line: 16 and 4 of padding
        4,   // visual_class: TrueColor
        red_mask,
        0x00ff00,
        0x0000ff,
        8,    // bits_per_rgb
        256,  // colormap_entries
        2,    // ncolors
        4,
        3,
        0,
        0,
        0,  // window width, height, x, y, border width
    };
    std::string file;
    for (const std::uint32_t field : fields)
        put_big_endian(file, field);
    file += name;
    file += '\0';
    file += std::string(24, '\x55');  // two colour-map entries of 12 bytes
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            file += static_cast<char>(200 + x);     // blue
            file += static_cast<char>(100 + y);     // green
            file += static_cast<char>(10 * x + y);  // red
            file += '\0';
        }
        file += std::string(4, '\x77');
    }
    return file;
}

struct TemporaryFile {
    std::string path;
    explicit TemporaryFile(const std::string& contents)
    {
        char name[] = "/tmp/tubeshow-grab-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            EXPECT_EQ(static_cast<ssize_t>(contents.size()), write(fd, contents.data(), contents.size()));
            close(fd);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { fs::remove(path); }
};

}  // namespace

// The area 2x2+1+1 comes out as RGB; a second look finds nothing new, and a
// change to one pixel of the file is a change of its row alone.
TEST(GrabScreen, TakesTheAreaAndItsChanges)
{
    const std::string contents = xwd_file();
    const TemporaryFile file(contents);
    tools::Screen screen;
    ASSERT_EQ("", tools::map_screen(file.path, screen));
    EXPECT_EQ(4, screen.width);
    EXPECT_EQ(3, screen.height);
    const tools::Area area{2, 2, 1, 1};
    ASSERT_TRUE(tools::within(screen, area));
    EXPECT_FALSE(tools::within(screen, {2, 2, 3, 1}));
    EXPECT_FALSE(tools::within(screen, {2, 3, 1, 1}));

    std::vector<unsigned char> raw;
    std::vector<unsigned char> rgb;
    tools::Rows rows = tools::take_area(screen, area, raw, rgb);
    EXPECT_EQ(0, rows.first);
    EXPECT_EQ(2, rows.last);
    const std::vector<unsigned char> expected = {
        11, 101, 201, 21, 101, 202,  // (1, 1), (2, 1)
        12, 102, 201, 22, 102, 202,  // (1, 2), (2, 2)
    };
    EXPECT_EQ(expected, rgb);
    EXPECT_TRUE(tools::take_area(screen, area, raw, rgb).empty());

    // The red of (2, 2): the mapping is shared, so the change shows at once.
    const std::size_t offset = contents.size() - (20 - 4 * 2) + 2;
    const int fd = open(file.path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(1, pwrite(fd, "\x63", 1, static_cast<off_t>(offset)));
    close(fd);
    rows = tools::take_area(screen, area, raw, rgb);
    EXPECT_EQ(1, rows.first);
    EXPECT_EQ(2, rows.last);
    EXPECT_EQ(0x63, rgb[9]);  // the red of the area's fourth pixel
}

TEST(GrabScreen, RefusesWhatIsNoScreen)
{
    const TemporaryFile sixteen_bits(xwd_file(16));
    const TemporaryFile odd_mask(xwd_file(32, 0xfc0000));
    const TemporaryFile cut(xwd_file().substr(0, 200));
    const TemporaryFile tiny("P6 4 3 255\n");
    struct Case {
        std::string path;
        const char* fault;
    };
    const Case cases[] = {
        {"/nonexistent/Xvfb_screen0", "/nonexistent/Xvfb_screen0: No such file or directory"},
        {"/", "/: "},
        {sixteen_bits.path, ": the screen's pixels are not 32 bits with 8 each of red, green and blue"},
        {odd_mask.path, ": the screen's pixels are not 32 bits with 8 each of red, green and blue"},
        {cut.path, ": the XWD header does not fit the file"},
        {tiny.path, ": too short for an XWD file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        tools::Screen screen;
        const std::string fault = tools::map_screen(c.path, screen);
        EXPECT_NE(std::string::npos, fault.find(c.fault)) << fault;
        EXPECT_EQ(nullptr, screen.pixels);
    }
}
