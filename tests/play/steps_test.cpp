// The steps file, written and read, and the reader that takes a show's steps
// from a file as the show goes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "steps.hpp"

using play::Next;
using play::sleep_of;
using play::StepReader;
using play::Steps;
using play::write_of;

namespace {

// What a reader makes of `text` as the whole of a file.
struct Read {
    Steps steps;
    StepReader::Format format;
    bool malformed;
};

Read read_all(std::string_view text)
{
    StepReader reader(-1);
    reader.buffer = text;
    Read read{};
    for (play::Step step; play::next_step(reader, step) == Next::step;)
        read.steps.push_back(step);
    read.format = reader.format;
    read.malformed = reader.malformed;
    return read;
}

}  // namespace

TEST(StepsFile, WrittenAsTheFormatSays)
{
    const Steps steps{write_of("\x1bP1p"), sleep_of(100'000'000), write_of("a\nS 1\n"), write_of("")};
    const std::string text = "tubeshow steps 1\nW 4\n\x1bP1pS 100000000\nW 6\na\nS 1\nW 0\n";
    EXPECT_EQ(text, play::steps_text(steps));
    const Read read = read_all(text);
    EXPECT_EQ(StepReader::steps, read.format);
    EXPECT_FALSE(read.malformed);
    EXPECT_EQ(steps, read.steps);
    EXPECT_EQ(Steps{}, read_all("tubeshow steps 1\n").steps);
}

// A file that does not begin with the header is bytes, one write of it all;
// a steps file that breaks off or holds what is no step is said to, with the
// steps before the fault read.
TEST(StepsFile, AnythingElseIsBytesOrAFault)
{
    for (const std::string_view text : {
             "W 1\na",                   // raw bytes that look like a step
             "tubeshow steps 2\nS 1\n",  // another version
             "tubeshow steps 1",         // the header without its line feed
         }) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        const Read read = read_all(text);
        EXPECT_EQ(StepReader::bytes, read.format);
        EXPECT_EQ(Steps{write_of(std::string(text))}, read.steps);
    }
    EXPECT_EQ(Steps{}, read_all("").steps);
    // What came before the fault is read, the bytes of a write cut short too.
    const struct {
        std::string_view text;
        Steps before;
    } faults[] = {
        {"tubeshow steps 1\nS 1\nW 5\nabc", {sleep_of(1), write_of("abc")}},    // a write cut short
        {"tubeshow steps 1\nS 1\nS 1", {sleep_of(1)}},                          // a step line without its line feed
        {"tubeshow steps 1\nS 1\nS x\n", {sleep_of(1)}},                        // not a number
        {"tubeshow steps 1\nS 1\nS -1\n", {sleep_of(1)}},                       // not a number of nanoseconds
        {"tubeshow steps 1\nS 1\nX 1\n", {sleep_of(1)}},                        // no such step
        {"tubeshow steps 1\nS 1\nS 99999999999999999999\n", {sleep_of(1)}},     // too large
        {"tubeshow steps 1\nS 1\nS 1000000000000000000000000", {sleep_of(1)}},  // far too long for a step line
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(testing::PrintToString(std::string(fault.text)));
        const Read read = read_all(fault.text);
        EXPECT_EQ(StepReader::steps, read.format);
        EXPECT_TRUE(read.malformed);
        EXPECT_EQ(fault.before, read.steps);
    }
}

// A sleep of up to a day is read; a longer one, which no recording could
// hold, ends the reading as the file's fault, named by the line of the file
// it stands on (a write's line feeds count), with the steps before it read.
TEST(StepsFile, APauseLongerThanADayIsTheFilesFault)
{
    const Read day = read_all("tubeshow steps 1\nS 86400000000000\n");
    EXPECT_FALSE(day.malformed);
    EXPECT_EQ(Steps{sleep_of(86'400'000'000'000)}, day.steps);
    const struct {
        std::string_view text;
        Steps before;
        std::string fault;
    } cases[] = {
        {"tubeshow steps 1\nS 86400000000001\n", {}, "line 2: a pause of 86400.000000001 s is longer than a day"},
        {"tubeshow steps 1\nS 1\nW 3\na\nbS 9223372036854775808\nW 1\nc",
         {sleep_of(1), write_of("a\nb")},
         "line 5: a pause of 9223372036.854775808 s is longer than a day"},
        {"tubeshow steps 1\nW 2\n\n\nS 700000000000\nS 18446744073709551615\n",
         {write_of("\n\n"), sleep_of(700'000'000'000)},
         "line 6: a pause of 18446744073.709551615 s is longer than a day"},
        {"tubeshow steps 1\nW 0\nS 90000000000000\n",
         {write_of("")},
         "line 3: a pause of 90000 s is longer than a day"},
        {"tubeshow steps 1\nS 86400500000000\n", {}, "line 2: a pause of 86400.5 s is longer than a day"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        StepReader reader(-1);
        reader.buffer = c.text;
        Steps steps;
        for (play::Step step; play::next_step(reader, step) == Next::step;)
            steps.push_back(step);
        EXPECT_EQ(c.before, steps);
        EXPECT_EQ(c.fault, play::fault_of(reader));
    }
}

// What a reader says of the reading: nothing for a whole file, of bytes or
// of steps; the file's fault; the read's error.
TEST(StepsFile, FaultOfTheReading)
{
    for (const std::string_view text : {"", "abc", "tubeshow steps 1\nS 1\nW 1\nx"}) {
        StepReader reader(-1);
        reader.buffer = text;
        for (play::Step step; play::next_step(reader, step) == Next::step;)
            ;
        EXPECT_EQ("", play::fault_of(reader)) << text;
    }
    StepReader cut(-1);
    cut.buffer = "tubeshow steps 1\nW 5\nab";
    for (play::Step step; play::next_step(cut, step) == Next::step;)
        ;
    EXPECT_EQ("not a whole steps file", play::fault_of(cut));
    const int folder = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    StepReader unreadable(folder);
    play::Step step;
    EXPECT_EQ(Next::end, play::next_step(unreadable, step));
    close(folder);
    EXPECT_EQ("Is a directory", play::fault_of(unreadable));
}

// From a pipe, a reader that does not wait says "not yet" while the writer
// has not written (even in the middle of the header) and goes on when it
// has; a write of 200,000 bytes comes in pieces of at most 64 KiB, so that
// the reader holds no more than a piece or two however large the write.
TEST(StepsFile, ReadAsItComesInPieces)
{
    int pipe_fds[2];
    ASSERT_EQ(0, pipe(pipe_fds));
    StepReader reader(pipe_fds[0], false);
    play::Step step;
    const auto put = [&](std::string_view bytes) {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(pipe_fds[1], bytes.data(), bytes.size()));
    };
    EXPECT_EQ(Next::not_yet, play::next_step(reader, step));
    put("tubeshow st");
    EXPECT_EQ(Next::not_yet, play::next_step(reader, step));
    put("eps 1\nS 7\nW 200000\n");
    ASSERT_EQ(Next::step, play::next_step(reader, step));
    EXPECT_EQ(sleep_of(7), step);
    EXPECT_EQ(Next::not_yet, play::next_step(reader, step));
    const std::string bytes(200'000, 'x');
    std::string got;
    for (std::size_t put_so_far = 0; got.size() < bytes.size();) {
        if (put_so_far < bytes.size()) {
            const std::size_t n = std::min<std::size_t>(30'000, bytes.size() - put_so_far);
            put(std::string_view(bytes).substr(put_so_far, n));
            put_so_far += n;
        }
        for (Next next; (next = play::next_step(reader, step)) == Next::step;) {
            EXPECT_EQ(play::Step::write, step.kind);
            EXPECT_LE(step.bytes.size(), 65'536u);
            got += step.bytes;
        }
        EXPECT_LE(reader.buffer.capacity(), 4u * 65'536) << "the reader holds what it has not given out, no more";
    }
    EXPECT_EQ(bytes, got);
    close(pipe_fds[1]);
    EXPECT_EQ(Next::end, play::next_step(reader, step));
    EXPECT_FALSE(reader.malformed);
    EXPECT_EQ(0, reader.error);
    close(pipe_fds[0]);
}
