// What tubeshow-watch makes of the terminal it runs in: the choice from the
// terminal's answers and environment, and how it asks over a real
// pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "viewer.hpp"

using outputs::Answers;
using outputs::Environment;
using outputs::Output;

namespace {

// The three flags stand for standard output being a terminal, the queries having been sent and the
// reply having come whole. All are true here, so a test of parsing depends on the bytes alone.
Answers answered(const std::string& bytes)
{
    return {true, true, true, bytes};
}

// How far asking the terminal got.
enum class Asked { not_a_terminal, could_not_ask, no_answer, answer };

// Each stage implies the ones before it, so the flags turn true from the left: could_not_ask gives
// true, false, false and no_answer gives true, true, false. The bytes are passed on at every
// stage, which lets a case pair a cut reply with no_answer.
Answers answers_of(Asked asked, const char* bytes)
{
    return {asked != Asked::not_a_terminal, asked == Asked::no_answer || asked == Asked::answer, asked == Asked::answer,
            bytes};
}

}  // namespace

TEST(ViewerChoice, FollowsTheAnswers)
{
    // The fields are read by position: TERM, TERM_PROGRAM, LC_TERMINAL, the colour word such as
    // "truecolor", whether tmux is in between, and the features of the tmux client's terminal,
    // parted by commas.
    const Environment plain{"xterm", "", "", "", false, ""};
    const Environment tmux{"tmux-256color", "", "", "", true, ""};
    const Environment console{"linux", "", "", "", false, ""};
    const Environment iterm{"xterm-256color", "iTerm.app", "", "", false, ""};
    const Environment iterm_over_ssh{"xterm-256color", "", "iTerm2", "", false, ""};
    // tmux 3.5a, in a client's terminal without sixel and in one with it.
    const Environment tmux_client{"tmux-256color", "", "", "", true, "256,RGB,bpaste,clipboard,ccolour,cstyle,title"};
    const Environment tmux_sixel_client{"tmux-256color", "", "", "", true, "256,RGB,bpaste,clipboard,sixel,title"};
    // A feature counts only as a whole name: "sixels" contains "sixel" but must not be taken for
    // it.
    const Environment tmux_sixels_client{"tmux-256color", "", "", "", true, "256,sixels,title"};
    struct Case {
        const char* what;
        Asked asked;
        const char* bytes;  // the answers
        const Environment* environment;
        Output output;
        const char* why;  // a part of the first line
    };
    // The attributes reply is "\x1b[?", numbers parted by semicolons, then "c"; sixel is a
    // parameter equal to 4, so neither 64 nor 14 will do. Sixel wins over kitty when a terminal
    // has both. Under tmux a 4 speaks for tmux alone, so the client's features must name sixel
    // too: "?1;2;4c" gives symbols with tmux_client and sixel with tmux_sixel_client, while
    // "?1;2c" gives symbols even with the latter.
    const Case cases[] = {
        {"xterm -ti vt340", Asked::answer, "\x1b[6;13;6t\x1b[?63;1;2;3;4;6;9;15;16;22;28;29c", &plain, Output::sixel,
         "sixel images: the terminal has sixel (a 4 in its attributes)"},
        {"4 as the first parameter", Asked::answer, "\x1b[?4;6c", &plain, Output::sixel, "has sixel"},
        {"4 as the last parameter", Asked::answer, "\x1b[?62;4c", &plain, Output::sixel, "has sixel"},
        {"xterm as a VT420", Asked::answer, "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", &plain, Output::symbols,
         "colour symbols: the terminal has no sixel, kitty or iTerm2"},
        {"14 and 24 are no 4", Asked::answer, "\x1b[?64;14;24c", &plain, Output::symbols, "has no sixel"},
        {"tmux", Asked::answer, "\x1b[?1;2c", &tmux, Output::symbols, "colour symbols: tmux has no sixel"},
        {"tmux 3.5a, a client without sixel", Asked::answer, "\x1b[?1;2;4c", &tmux_client, Output::symbols,
         "colour symbols: tmux has sixel, its client's terminal has not"},
        {"tmux 3.5a, a client with sixel", Asked::answer, "\x1b[?1;2;4c", &tmux_sixel_client, Output::sixel,
         "sixel images: tmux and the terminal of its client have sixel"},
        {"tmux 3.5a, a feature named otherwise", Asked::answer, "\x1b[?1;2;4c", &tmux_sixels_client, Output::symbols,
         "tmux has sixel, its client's"},
        {"tmux 3.3a, a client with sixel", Asked::answer, "\x1b[?1;2c", &tmux_sixel_client, Output::symbols,
         "colour symbols: tmux has no sixel"},
        {"tmux, no features known", Asked::answer, "\x1b[?1;2;4c", &tmux, Output::symbols,
         "tmux has sixel, its client's"},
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
         "colour symbols: the terminal did not answer its queries in time"},
        {"a cut answer", Asked::no_answer, "\x1b[?63;1;2;4", &plain, Output::symbols, "did not answer"},
        {"a terminal that cannot be asked", Asked::could_not_ask, "", &plain, Output::symbols,
         "colour symbols: the terminal could not be asked"},
        {"not a terminal", Asked::not_a_terminal, "", &plain, Output::symbols,
         "colour symbols: standard output is not a terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const outputs::Choice choice = outputs::choose(answers_of(c.asked, c.bytes), *c.environment);
        // The enumerators are compared as ints, so that a failure prints plain numbers.
        EXPECT_EQ(static_cast<int>(c.output), static_cast<int>(choice.output));
        EXPECT_NE(std::string::npos, choice.why.find(c.why)) << choice.why;
        // "tubeshow-watch: " and the reason in 79 columns, on one row.
        EXPECT_LE(choice.why.size(), 63u) << choice.why;
    }
}

// Names match exactly. An unknown or empty name gives an empty optional rather than some default
// output, so the caller has to deal with it.
TEST(ViewerChoice, OutputNames)
{
    EXPECT_EQ(Output::sixel, outputs::output_named("sixel"));
    EXPECT_EQ(Output::kitty, outputs::output_named("kitty"));
    EXPECT_EQ(Output::iterm, outputs::output_named("iterm"));
    EXPECT_EQ(Output::symbols, outputs::output_named("symbols"));
    EXPECT_FALSE(outputs::output_named("iterm2").has_value());
    EXPECT_FALSE(outputs::output_named("").has_value());
}

// Either colour word gives direct colour, and so does RGB among the client's features, but only
// under tmux: the last case has the same list with the tmux flag false and stays at 256. Without
// such a sign the Linux console gets 16 colours and the others here 256.
TEST(ViewerChoice, Colours)
{
    using outputs::Colours;
    EXPECT_EQ(Colours::direct, outputs::colours_of({"xterm", "", "", "truecolor", false, ""}));
    EXPECT_EQ(Colours::direct, outputs::colours_of({"tmux-256color", "", "", "24bit", true, ""}));
    EXPECT_EQ(Colours::palette_16, outputs::colours_of({"linux", "", "", "", false, ""}));
    EXPECT_EQ(Colours::palette_256, outputs::colours_of({"xterm", "", "", "", false, ""}));
    EXPECT_EQ(Colours::palette_256, outputs::colours_of({"screen", "", "", "", true, ""}));
    EXPECT_EQ(Colours::direct, outputs::colours_of({"tmux-256color", "", "", "", true, "256,RGB,title"}));
    EXPECT_EQ(Colours::palette_256, outputs::colours_of({"xterm", "", "", "", false, "256,RGB,title"}));
}

TEST(ViewerTerminal, Queries)
{
    // The kitty query offers one pixel of 24 bits, whose three bytes are the four base64
    // characters. The cell size is asked next and the attributes last, so that the attributes
    // reply, ending in "c", closes the answers.
    EXPECT_EQ(std::string("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[c"),
              outputs::queries({"xterm", "", "", "", false, ""}));
    // The Linux console would print the kitty query; tmux 3.3a and 3.5a
    // would take it for the pane's title, and GNU screen for the window's.
    EXPECT_EQ(std::string("\x1b[16t\x1b[c"), outputs::queries({"linux", "", "", "", false, ""}));
    EXPECT_EQ(std::string("\x1b[16t\x1b[c"), outputs::queries({"tmux-256color", "", "", "", true, "256,RGB,sixel"}));
    // The tmux flag is false here, so TERM alone must keep the kitty query back.
    EXPECT_EQ(std::string("\x1b[16t\x1b[c"), outputs::queries({"screen.xterm-256color", "", "", "", false, ""}));
}

TEST(ViewerTerminal, CellSize)
{
    int width = 0;
    int height = 0;
    // The report gives height before width: after the leading 6, which marks the kind of report,
    // 13 is the height and 6 the width.
    EXPECT_TRUE(outputs::cell_size_of(answered("\x1b[6;13;6t\x1b[?63;4c"), width, height));
    EXPECT_EQ(6, width);
    EXPECT_EQ(13, height);
    EXPECT_FALSE(outputs::cell_size_of(answered("\x1b[?63;4c"), width, height));
    // A report with one number short gives no size at all, not half of one.
    EXPECT_FALSE(outputs::cell_size_of(answered("\x1b[6;13t"), width, height));
}

namespace {

// A pseudo-terminal: the watch's side in non-canonical mode, as it sets it.
struct Pty {
    int terminal = -1;  // the far end, where the test answers
    int tty = -1;       // the watch's side
    Pty()
    {
        if (openpty(&terminal, &tty, nullptr, nullptr, nullptr) != 0)
            return;
        termios raw{};
        tcgetattr(tty, &raw);
        // Raw mode hands over bytes without waiting for a line end, which the answers never have,
        // and echoes nothing, so the far end reads the queries and not its own answers.
        cfmakeraw(&raw);
        tcsetattr(tty, TCSANOW, &raw);
    }
    // A copy would close the same two descriptors a second time.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty()
    {
        close(terminal);
        close(tty);
    }
};

// Reads until the line has been quiet for the given time. The wait starts anew after each piece,
// so the whole call can last longer than that.
std::string read_for(int fd, int milliseconds)
{
    std::string bytes;
    pollfd in{fd, POLLIN, 0};
    char buffer[256];
    while (poll(&in, 1, milliseconds) > 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A closed other end keeps poll returning at once, so the loop has to end here on end of
        // file or an error.
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace

// The answer comes in two pieces, the second 100 ms after the first; the
// queries arrive as one text.
TEST(ViewerTerminal, AsksAndReadsTheAnswerInPieces)
{
    const Pty pty;
    ASSERT_GE(pty.tty, 0);
    std::string asked;
    // ask blocks the test's own thread, so the far end needs another. The check of tty comes
    // before it, because leaving the test with a thread not yet joined would end the program.
    std::thread terminal([&] {
        asked = read_for(pty.terminal, 200);
        // The cut falls inside the attributes reply, before its 4 and its final "c". Had ask
        // stopped at the first piece, the choice could not be sixel.
        const std::string first = "\x1b[6;13;6t\x1b[?63;1;";
        const std::string second = "4;6c";
        EXPECT_EQ(static_cast<ssize_t>(first.size()), write(pty.terminal, first.data(), first.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(static_cast<ssize_t>(second.size()), write(pty.terminal, second.data(), second.size()));
    });
    // The answer is whole after about 300 ms, 200 of silence and 100 between the pieces, well
    // within the 2000 allowed.
    const Answers answers = outputs::ask(pty.tty, {"xterm", "", "", "", false, ""}, 2000);
    // The thread writes asked, so it may be read only after the join.
    terminal.join();
    EXPECT_EQ(std::string("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[c"), asked);
    EXPECT_TRUE(answers.answered);
    EXPECT_EQ(std::string("\x1b[6;13;6t\x1b[?63;1;4;6c"), answers.bytes);
    EXPECT_EQ(Output::sixel, outputs::choose(answers, {"xterm", "", "", "", false, ""}).output);
}

// A terminal that keeps silent: ask gives up after the time given.
TEST(ViewerTerminal, GivesUpOnASilentTerminal)
{
    const Pty pty;
    ASSERT_GE(pty.tty, 0);
    const auto start = std::chrono::steady_clock::now();
    const Answers answers = outputs::ask(pty.tty, {"xterm", "", "", "", false, ""}, 200);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(answers.terminal);
    EXPECT_TRUE(answers.asked);
    EXPECT_FALSE(answers.answered);
    // The lower bound leaves 10 ms for rounding of the timeout, the upper one room for a busy
    // machine.
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

// A pseudo-terminal whose far end is closed takes no queries: nothing is
// asked, and nothing waited for.
TEST(ViewerTerminal, CannotAskAClosedTerminal)
{
    Pty pty;
    ASSERT_GE(pty.tty, 0);
    close(pty.terminal);
    // The destructor then closes -1, which does nothing, instead of a descriptor number that may
    // since belong to something else.
    pty.terminal = -1;
    const auto start = std::chrono::steady_clock::now();
    const Answers answers = outputs::ask(pty.tty, {"xterm", "", "", "", false, ""}, 2000);
    // Half the timeout of 2000 ms: a call that waited for an answer would go past it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(answers.asked);
    EXPECT_FALSE(answers.answered);
    // This reason also shows that the descriptor still counted as a terminal, since one that is
    // not has a reason of its own.
    EXPECT_NE(std::string::npos, outputs::choose(answers, {}).why.find("could not be asked"));
}
