// The player against the real clock, on made-up shows of a fraction of a
// second.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "player.hpp"
#include "pty.hpp"
#include "thrown.hpp"

using play::sleep_of;
using play::write_of;

// Bytes that come after the line has been idle cross it at its rate, not all
// at once as if they had waited in it all the while.
TEST(Player, BytesAfterAnIdleLineCrossAtItsRate)
{
    const play::Steps steps{write_of("a"), sleep_of(300'000'000), write_of(std::string(100, 'b'))};
    play::StepsSource source(steps);
    const play::Played played = play::play(source, {1000, {}, {}}, play::Pace::real);
    ASSERT_EQ(101u, played.crossed.size());
    EXPECT_NEAR(0.3, played.crossed[1], 0.05) << "the second write comes after the pause";
    EXPECT_NEAR(0.099, played.crossed[100] - played.crossed[1], 0.02);
}

// A file plays whole, however much larger than the driver's and the
// terminal's buffers and the reader's pieces, and what the sink is given is
// every byte, in order: here a line and a terminal a thousand times a
// VT340's.
TEST(Player, AFilePlaysWholeThroughTheSink)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    std::string bytes;
    for (int i = 0; i < 300'000; ++i)
        bytes += static_cast<char>('a' + i % 26);
    ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), file));
    ASSERT_EQ(0, std::fseek(file, 0, SEEK_SET));
    play::StepReader reader(fileno(file), false);
    play::StepsSource source([&reader](play::Step& step) { return play::next_step(reader, step); }, fileno(file));
    std::string drawn;
    play::Sink sink;
    sink.processed = [&drawn](std::string_view processed, double) { drawn += processed; };
    const play::Line fast{1'920'000, {1024, 64, 0, 940'000}, play::usb_serial_driver};
    play::play(source, fast, play::Pace::real, sink);
    std::fclose(file);
    EXPECT_EQ(0, reader.error);
    EXPECT_TRUE(drawn == bytes) << drawn.size() << " bytes of " << bytes.size();
}

// While the sink holds the show, its clock stands still: a pause of 200 ms
// held for 300 ms of it ends 300 ms late by the wall clock, and on the
// show's own clock it is 200 ms still.
TEST(Player, AHeldShowStandsStill)
{
    const play::Steps steps{write_of("a"), sleep_of(200'000'000), write_of("b")};
    play::StepsSource source(steps);
    const auto start = std::chrono::steady_clock::now();
    play::Sink sink;
    sink.longest_wait = 0.005;  // the hold is seen within 5 ms; a key would end the wait at once
    sink.held = [start] {
        const auto since = std::chrono::steady_clock::now() - start;
        return since > std::chrono::milliseconds(50) && since < std::chrono::milliseconds(350);
    };
    std::vector<std::chrono::steady_clock::time_point> drawn;
    sink.processed = [&drawn](std::string_view bytes, double) {
        drawn.insert(drawn.end(), bytes.size(), std::chrono::steady_clock::now());
    };
    const play::Played played = play::play(source, play::no_line, play::Pace::real, sink);
    EXPECT_EQ("ab", played.bytes);
    ASSERT_EQ(2u, drawn.size());
    EXPECT_NEAR(0.5, std::chrono::duration<double>(drawn[1] - drawn[0]).count(), 0.05);
    EXPECT_NEAR(0.2, played.crossed[1] - played.crossed[0], 0.05);
}

namespace {

std::size_t open_descriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

}  // namespace

// A program that cannot be run is said, "cannot run PATH: cause", and what
// was opened for it, the pseudo-terminal and the pipe for its errors, is
// closed with it: a missing path, and a file that is not executable.
TEST(Player, AProgramThatCannotRunIsSaidAndLeavesNoDescriptor)
{
    char plain[] = "/tmp/tubeshow-not-executable.XXXXXX";
    const int fd = mkstemp(plain);
    ASSERT_GE(fd, 0);
    close(fd);
    struct Case {
        std::string path;
        std::string says;
    };
    const Case cases[] = {
        {"/nonexistent/tubeshow", "cannot run /nonexistent/tubeshow: No such file or directory"},
        {plain, "cannot run " + std::string(plain) + ": Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::size_t before = open_descriptors();
        for (const bool keep_errors : {false, true}) {
            {
                play::Program program;
                EXPECT_EQ(c.says, test::thrown_by([&] { play::start_program(program, c.path, keep_errors); }));
                EXPECT_EQ(-1, program.pid);
            }
            EXPECT_EQ(before, open_descriptors()) << "keeping its errors: " << keep_errors;
        }
        EXPECT_EQ(c.says, test::thrown_by([&] { play::play_on_line(c.path, play::no_line); }));
    }
    unlink(plain);
}
